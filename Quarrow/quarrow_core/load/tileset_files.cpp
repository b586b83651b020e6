// Decoding of tileset files kept apart from their maps (Tiled's .tsj/.json and
// .tsx forms) into tileset records shaped like embedded ones. Leans on the
// platform JSON reader and pugixml.
#include "Quarrow/quarrow_core/load/tileset_files.hpp"

#include <charconv>
#include <pugixml.hpp>
#include <string>

#include "json/Json.hpp"

namespace quarrow::tileset_files {

using platform::Value;

namespace {

// Property tables nest (class properties hold properties); deeper files are refused.
constexpr int kMaxPropertyDepth = 64;

// A number when the whole text is one, else the text itself, so that a later
// check can say the field is not a number.
Value numberOrText(std::string_view text) {
  double number = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (!text.empty() && ec == std::errc() && ptr == end) return Value(number);
  return Value(text);
}

void copyNumber(const pugi::xml_node& node, const char* attribute, const Value& out, const char* field) {
  pugi::xml_attribute a = node.attribute(attribute);
  if (a) out.set(field, numberOrText(a.value()));
}

// <properties> to a name -> value table, typed as the map reader types the
// property lists of JSON files: bool, int and float become booleans and numbers,
// class properties tables of their members, everything else stays a text.
bool readProperties(const pugi::xml_node& properties, int depth, Value& out, std::string& why) {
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
      if (!readProperties(property.child("properties"), depth + 1, value, why)) return false;
    } else {
      // Texts with line breaks are written as the element's content instead of `value`.
      pugi::xml_attribute attribute = property.attribute("value");
      const std::string_view raw = attribute ? attribute.value() : property.text().get();
      if (type == "bool")
        value = Value(raw == "true");
      else if (type == "int" || type == "float")
        value = numberOrText(raw);
      else
        value = Value(raw);
    }
    out.set(Value(name.value()), value);
  }
  return true;
}

}  // namespace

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
  Value record = Value::table();
  if (pugi::xml_attribute name = tileset.attribute("name")) record.set("name", Value(name.value()));
  for (const char* field : {"tilewidth", "tileheight", "spacing", "margin", "tilecount", "columns"})
    copyNumber(tileset, field, record, field);
  for (const char* field : {"spacing", "margin"})
    if (record.get(field).isAbsent()) record.set(field, 0);

  if (pugi::xml_node image = tileset.child("image")) {
    if (pugi::xml_attribute source = image.attribute("source")) record.set("image", Value(source.value()));
    copyNumber(image, "width", record, "imagewidth");
    copyNumber(image, "height", record, "imageheight");
  }
  if (pugi::xml_node properties = tileset.child("properties")) {
    Value table;
    if (!readProperties(properties, 0, table, why)) return Value();
    record.set("properties", table);
  }

  Value tiles = Value::table();
  for (const pugi::xml_node& tile : tileset.children("tile")) {
    Value entry = Value::table();
    copyNumber(tile, "id", entry, "id");
    if (pugi::xml_node properties = tile.child("properties")) {
      Value table;
      if (!readProperties(properties, 0, table, why)) {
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
    tiles.asTable()->append(entry);
  }
  if (tiles.length() > 0) record.set("tiles", tiles);
  return record;
}

}  // namespace quarrow::tileset_files
