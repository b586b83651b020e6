// Decoding of tileset files kept apart from their maps (Tiled's .tsj/.json and
// .tsx forms) into tileset records shaped like embedded ones, and the XML pieces
// that tileset files and XML maps share. Leans on the platform JSON reader and pugixml.
#include "Quarrow/quarrow_core/load/tileset_files.hpp"

#include <charconv>
#include <pugixml.hpp>
#include <string>

#include "Quarrow/quarrow_core/load/xml_forms.hpp"
#include "json/Json.hpp"

namespace quarrow::xml_forms {

using platform::Value;

namespace {

// Property tables nest (class properties hold properties); deeper files are refused.
constexpr int kMaxPropertyDepth = 64;

void copyNumber(const pugi::xml_node& node, const char* attribute, const Value& out, const char* field) {
  pugi::xml_attribute a = node.attribute(attribute);
  if (a) out.set(field, numberOrText(a.value()));
}

void copyText(const pugi::xml_node& node, const char* attribute, const Value& out, const char* field) {
  pugi::xml_attribute a = node.attribute(attribute);
  if (a) out.set(field, Value(a.value()));
}

bool readPropertiesAt(const pugi::xml_node& properties, int depth, Value& out, std::string& why) {
  if (depth > kMaxPropertyDepth) {
    why = "properties nested more than " + std::to_string(kMaxPropertyDepth) + " deep";
    return false;
  }
  out = Value::table();
  for (const pugi::xml_node& property : properties.children("property")) {
    pugi::xml_attribute name = property.attribute("name");
    if (!name) {
      why = "a <property> without a name";
      return false;
    }
    const std::string_view type = property.attribute("type").value();
    Value value;
    if (type == "class") {
      if (!readPropertiesAt(property.child("properties"), depth + 1, value, why)) return false;
    } else {
      // Texts with line breaks are written as the element's content instead of `value`.
      pugi::xml_attribute attribute = property.attribute("value");
      const std::string_view raw = attribute ? attribute.value() : property.text().get();
      if (type == "bool")
        value = Value(raw == "true");
      else if (type == "int" || type == "float" || type == "object")
        value = numberOrText(raw);
      else
        value = Value(raw);
    }
    out.set(Value(name.value()), value);
  }
  return true;
}

// Tiled's XML writes a colour without its "#" in some places (a tileset's
// transparent colour); the JSON form always has it.
std::string hashColour(std::string_view text) {
  if (!text.empty() && text[0] != '#') return "#" + std::string(text);
  return std::string(text);
}

}  // namespace

Value numberOrText(std::string_view text) {
  double number = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (!text.empty() && ec == std::errc() && ptr == end) return Value(number);
  return Value(text);
}

bool readProperties(const pugi::xml_node& properties, Value& out, std::string& why) {
  return readPropertiesAt(properties, 0, out, why);
}

Value tileset(const pugi::xml_node& element, std::string& why) {
  Value record = Value::table();
  copyText(element, "name", record, "name");
  copyText(element, "class", record, "class");
  for (const char* field : {"firstgid", "tilewidth", "tileheight", "spacing", "margin", "tilecount", "columns"})
    copyNumber(element, field, record, field);
  for (const char* field : {"spacing", "margin"})
    if (record.get(field).isAbsent()) record.set(field, 0);
  copyText(element, "objectalignment", record, "objectalignment");

  if (pugi::xml_node image = element.child("image")) {
    copyText(image, "source", record, "image");
    copyNumber(image, "width", record, "imagewidth");
    copyNumber(image, "height", record, "imageheight");
    if (pugi::xml_attribute trans = image.attribute("trans"))
      record.set("transparentcolor", Value(hashColour(trans.value())));
  }
  if (pugi::xml_node offset = element.child("tileoffset")) {
    Value table = Value::table();
    table.set("x", numberOrText(offset.attribute("x").as_string("0")));
    table.set("y", numberOrText(offset.attribute("y").as_string("0")));
    record.set("tileoffset", table);
  }
  if (pugi::xml_node properties = element.child("properties")) {
    Value table;
    if (!readProperties(properties, table, why)) return Value();
    record.set("properties", table);
  }

  Value tiles = Value::table();
  for (const pugi::xml_node& tile : element.children("tile")) {
    Value entry = Value::table();
    copyNumber(tile, "id", entry, "id");
    // Tiled 1.8 writes `type`, later versions `class`.
    copyText(tile, "type", entry, "type");
    copyText(tile, "class", entry, "type");
    if (pugi::xml_node image = tile.child("image")) {
      copyText(image, "source", entry, "image");
      copyNumber(image, "width", entry, "imagewidth");
      copyNumber(image, "height", entry, "imageheight");
    }
    if (pugi::xml_node properties = tile.child("properties")) {
      Value table;
      if (!readProperties(properties, table, why)) {
        why = "tile " + std::string(tile.attribute("id").value()) + ": " + why;
        return Value();
      }
      entry.set("properties", table);
    }
    if (pugi::xml_node animation = tile.child("animation")) {
      Value frames = Value::table();
      for (const pugi::xml_node& frame : animation.children("frame")) {
        Value f = Value::table();
        copyNumber(frame, "tileid", f, "tileid");
        copyNumber(frame, "duration", f, "duration");
        frames.asTable()->append(f);
      }
      entry.set("animation", frames);
    }
    // The tile's collision shapes, drawn in Tiled's collision editor: the same
    // record as an object layer's, as the JSON form writes it.
    if (pugi::xml_node group = tile.child("objectgroup")) {
      Value objects = Value::table();
      for (const pugi::xml_node& o : group.children("object")) {
        Value record = object(o, why);
        if (!record.isTable()) {
          why = "tile " + std::string(tile.attribute("id").value()) + " collision shape: " + why;
          return Value();
        }
        objects.asTable()->append(record);
      }
      entry.set("objectgroup", platform::makeTable({{"type", "objectgroup"}, {"objects", objects}}));
    }
    tiles.asTable()->append(entry);
  }
  if (tiles.length() > 0) record.set("tiles", tiles);
  return record;
}

}  // namespace quarrow::xml_forms

namespace quarrow::tileset_files {

using platform::Value;

Value decodeJson(std::string_view text, std::string& why) {
  Value record = platform::json::decode(text);
  // A JSON array decodes to a table too, but only an object is a record.
  if (!record.isTable() || record.length() > 0) {
    why = "not a JSON tileset record";
    return Value();
  }
  return record;
}

Value decodeXml(std::string_view text, std::string& why) {
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) {
    why = std::string("XML: ") + parsed.description() + " at offset " + std::to_string(parsed.offset);
    return Value();
  }
  pugi::xml_node tileset = document.child("tileset");
  if (!tileset) {
    why = "no <tileset> element";
    return Value();
  }
  Value record = xml_forms::tileset(tileset, why);
  // A file's tileset has no first id of its own: the map that uses it gives one.
  if (record.isTable()) record.set("firstgid", Value());
  return record;
}

}  // namespace quarrow::tileset_files
