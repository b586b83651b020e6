// Tiled's XML map and template forms read into the JSON form's records. Numbers
// are converted where the JSON form has numbers; layer data stays as Tiled saved
// it (base64 or csv text, or a cell list) for tiled_compat to decode with the
// JSON form's. Leans on pugixml and the XML pieces shared with tileset files.
#include "Quarrow/quarrow_core/load/tmx_files.hpp"

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "Quarrow/quarrow_core/load/groups.hpp"
#include "Quarrow/quarrow_core/load/xml_forms.hpp"

namespace quarrow::xml_forms {

using platform::Value;

namespace {

// Only a missing attribute leaves the field alone: one that is there overwrites whatever `out`
// already holds, which is how defaults set earlier give way. Text that is no number is stored as
// text rather than dropped. The two names differ where the record form does, as for an image
// layer's `width`, stored as `imagewidth`.
void copyNumber(const pugi::xml_node& node, const char* attribute, const Value& out, const char* field) {
  if (pugi::xml_attribute a = node.attribute(attribute)) out.set(field, numberOrText(a.value()));
}

// An attribute that is present but empty still sets the field, to an empty text, so a later reader
// can tell it from a missing one.
void copyText(const pugi::xml_node& node, const char* attribute, const Value& out, const char* field) {
  if (pugi::xml_attribute a = node.attribute(attribute)) out.set(field, Value(a.value()));
}

// "1"/"0" flags as booleans (Tiled writes 1 and 0; "true" is taken too).
void copyFlag(const pugi::xml_node& node, const char* attribute, const Value& out, const char* field) {
  // A missing attribute sets nothing, so the caller's default stands. Any other text, such as "0"
  // or "yes", counts as false.
  if (pugi::xml_attribute a = node.attribute(attribute)) {
    const std::string_view text = a.value();
    out.set(field, Value(text == "1" || text == "true"));
  }
}

// "x1,y1 x2,y2 ..." as a list of {x, y}.
Value pointList(std::string_view text) {
  // Example: "0,0 32,-16" gives {x = 0, y = 0} and {x = 32, y = -16}. Empty or blank text gives an
  // empty list.
  Value list = Value::table();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    // Trailing blanks bring `i` to the end here. Without the break, "1,2 " would gain a second
    // point made from an empty pair.
    if (i >= text.size()) break;
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view pair = text.substr(i, end - i);
    // With no comma the search gives npos, so the whole pair becomes x and y is 0: "5" reads as
    // (5, 0).
    const std::size_t comma = pair.find(',');
    Value point = Value::table();
    point.set("x", numberOrText(pair.substr(0, comma)));
    point.set("y", comma == std::string_view::npos ? Value(0) : numberOrText(pair.substr(comma + 1)));
    list.asTable()->append(point);
    // `end` is past `i`, since text[i] was not a blank, so each round moves forward and the loop
    // ends.
    i = end;
  }
  return list;
}

}  // namespace

// Builds the record in layers: defaults first, then the element's attributes over them, then its
// shape, text and properties. Only malformed properties make it fail; the result is then absent
// and `why` names the object, so callers pass the reason on as it is.
Value object(const pugi::xml_node& element, std::string& why) {
  Value record = Value::table();
  const bool fromTemplate = static_cast<bool>(element.attribute("template"));
  // The JSON form writes these for every object not made from a template.
  if (!fromTemplate && element.parent().name() != std::string_view("template")) {
    // These must come before the copies below, which overwrite them. `<object id="3" x="16"/>` in
    // an object group ends with x = 16, width = 0 and visible = true. With a `template` attribute,
    // or inside a <template>, it would hold only id and x, so a field that was never written stays
    // distinguishable from one written as 0.
    record.set("name", "");
    record.set("type", "");
    record.set("x", 0);
    record.set("y", 0);
    record.set("width", 0);
    record.set("height", 0);
    record.set("rotation", 0);
    record.set("visible", true);
  }
  copyNumber(element, "id", record, "id");
  copyText(element, "name", record, "name");
  copyText(element, "type", record, "type");
  // Both attributes land in `type`. `class` is copied second, so it wins when an element carries
  // both.
  copyText(element, "class", record, "type");
  copyText(element, "template", record, "template");
  for (const char* field : {"x", "y", "width", "height", "rotation", "gid"}) copyNumber(element, field, record, field);
  copyFlag(element, "visible", record, "visible");
  // The child element's presence is the whole mark; without it the field stays absent rather than
  // false.
  if (element.child("ellipse")) record.set("ellipse", true);
  if (element.child("point")) record.set("point", true);
  if (pugi::xml_node polygon = element.child("polygon"))
    record.set("polygon", pointList(polygon.attribute("points").value()));
  if (pugi::xml_node polyline = element.child("polyline"))
    record.set("polyline", pointList(polyline.attribute("points").value()));
  if (pugi::xml_node text = element.child("text")) {
    Value t = Value::table();
    t.set("text", Value(text.text().get()));
    copyText(text, "fontfamily", t, "fontfamily");
    copyNumber(text, "pixelsize", t, "pixelsize");
    copyText(text, "color", t, "color");
    copyText(text, "halign", t, "halign");
    copyText(text, "valign", t, "valign");
    for (const char* flag : {"wrap", "bold", "italic", "underline", "strikeout", "kerning"})
      copyFlag(text, flag, t, flag);
    record.set("text", t);
  }
  if (pugi::xml_node properties = element.child("properties")) {
    Value table;
    if (!readProperties(properties, table, why)) {
      // The id is put in front because the reason from readProperties does not say whose
      // properties failed, and neither objectGroup nor decodeTemplate adds it.
      why = "object " + std::string(element.attribute("id").value()) + ": " + why;
      return Value();
    }
    record.set("properties", table);
  }
  return record;
}

}  // namespace quarrow::xml_forms

namespace quarrow::tmx_files {

using platform::Value;
using xml_forms::numberOrText;

namespace {

// Groups nest; the reader refuses a map whose groups nest deeper than the
// engine reads, naming them, so past that depth a group is kept without its
// layers rather than read further.
constexpr int kMaxGroupDepth = groups::kMaxDepth;

// Does the same as the helper of this name in xml_forms above. Change both together, or objects
// and layers will read the same kind of attribute differently.
void copyNumber(const pugi::xml_node& node, const char* attribute, const Value& out, const char* field) {
  if (pugi::xml_attribute a = node.attribute(attribute)) out.set(field, numberOrText(a.value()));
}

void copyText(const pugi::xml_node& node, const char* attribute, const Value& out, const char* field) {
  if (pugi::xml_attribute a = node.attribute(attribute)) out.set(field, Value(a.value()));
}

// The text of a <data> or <chunk> element, or its <tile> elements as a list of cells.
Value cells(const pugi::xml_node& element, bool encoded) {
  // `encoded` comes from the caller, as a <chunk> is read by the encoding of the <data> around it.
  if (encoded) return Value(element.text().get());
  std::vector<Value> items;
  // A <tile> without a gid is an empty cell and must still add a 0: skipping it would shift every
  // later cell of the layer.
  for (const pugi::xml_node& tile : element.children("tile"))
    items.push_back(numberOrText(tile.attribute("gid").as_string("0")));
  Value list = Value::table();
  list.asTable()->assignPositional(std::move(items));  // as cells when every gid is one
  return list;
}

// What every kind of layer has, as the JSON form writes it.
bool commonFields(const pugi::xml_node& element, const char* type, const Value& layer, std::string& why) {
  // Runs before the part of each layer kind, on the same record. Name, position, opacity and
  // visibility are written even when the element lacks them; the offsets, parallax factors, tint
  // and lock stay absent.
  layer.set("type", type);
  copyNumber(element, "id", layer, "id");
  layer.set("name", Value(element.attribute("name").value()));
  copyText(element, "class", layer, "class");
  layer.set("x", numberOrText(element.attribute("x").as_string("0")));
  layer.set("y", numberOrText(element.attribute("y").as_string("0")));
  layer.set("opacity", numberOrText(element.attribute("opacity").as_string("1")));
  const std::string_view visible = element.attribute("visible").as_string("1");
  layer.set("visible", Value(visible == "1" || visible == "true"));
  for (const char* field : {"offsetx", "offsety", "parallaxx", "parallaxy"}) copyNumber(element, field, layer, field);
  copyText(element, "tintcolor", layer, "tintcolor");
  if (pugi::xml_attribute locked = element.attribute("locked"))
    layer.set("locked", Value(std::string_view(locked.value()) == "1"));
  if (pugi::xml_node properties = element.child("properties")) {
    Value table;
    if (!xml_forms::readProperties(properties, table, why)) {
      // Names the innermost layer only: the groups around it pass the reason up unchanged.
      why = "layer '" + std::string(element.attribute("name").value()) + "': " + why;
      return false;
    }
    layer.set("properties", table);
  }
  return true;
}

bool tileLayer(const pugi::xml_node& element, const Value& layer, std::string& why) {
  copyNumber(element, "width", layer, "width");
  copyNumber(element, "height", layer, "height");
  const pugi::xml_node data = element.child("data");
  // A layer without <data> fails the whole map, while an empty <data> is accepted.
  if (!data) {
    why = "layer '" + std::string(element.attribute("name").value()) + "' has no <data>";
    return false;
  }
  const bool encoded = static_cast<bool>(data.attribute("encoding"));
  copyText(data, "encoding", layer, "encoding");
  copyText(data, "compression", layer, "compression");
  // The record gets either `chunks` or `data`, not both. The choice goes by whether a <chunk> is
  // there, not by the map's `infinite` flag.
  if (data.child("chunk")) {
    Value chunks = Value::table();
    for (const pugi::xml_node& chunk : data.children("chunk")) {
      Value c = Value::table();
      for (const char* field : {"x", "y", "width", "height"}) copyNumber(chunk, field, c, field);
      c.set("data", cells(chunk, encoded));
      chunks.asTable()->append(c);
    }
    layer.set("chunks", chunks);
  } else {
    layer.set("data", cells(data, encoded));
  }
  return true;
}

bool objectGroup(const pugi::xml_node& element, const Value& layer, std::string& why) {
  copyText(element, "color", layer, "color");
  layer.set("draworder", Value(element.attribute("draworder").as_string("topdown")));
  Value objects = Value::table();
  for (const pugi::xml_node& object : element.children("object")) {
    Value record = xml_forms::object(object, why);
    // One bad object ends the group, and through layers() the whole map; `why` already names the
    // object.
    if (!record.isTable()) return false;
    objects.asTable()->append(record);
  }
  layer.set("objects", objects);
  return true;
}

void imageLayer(const pugi::xml_node& element, const Value& layer) {
  // A missing <image> gives a null node, which pugixml reads as having no attributes: `image`
  // becomes an empty text and the sizes stay absent.
  const pugi::xml_node image = element.child("image");
  layer.set("image", Value(image.attribute("source").value()));
  copyNumber(image, "width", layer, "imagewidth");
  copyNumber(image, "height", layer, "imageheight");
  if (pugi::xml_attribute trans = image.attribute("trans")) {
    // "ff00ff" becomes "#ff00ff" and "#ff00ff" stays as it is. The empty check must come first,
    // since colour[0] is read right after it.
    const std::string_view colour = trans.value();
    layer.set("transparentcolor",
              Value(!colour.empty() && colour[0] != '#' ? "#" + std::string(colour) : std::string(colour)));
  }
  for (const char* flag : {"repeatx", "repeaty"})
    if (pugi::xml_attribute a = element.attribute(flag)) layer.set(flag, Value(std::string_view(a.value()) == "1"));
}

// The layers among `parent`'s children, in file order, into `list`.
bool layers(const pugi::xml_node& parent, const Value& list, int depth, std::string& why) {
  // The map's own layers have depth 0 and each group adds one, so this bounds the recursion. With
  // a limit of 2, a group inside two others is still listed, but its contents would be depth 3 and
  // its `layers` stays empty. Returning true keeps the rest of the map readable.
  if (depth > kMaxGroupDepth) return true;
  for (const pugi::xml_node& element : parent.children()) {
    const std::string_view kind = element.name();
    Value layer = Value::table();
    bool ok = true;
    if (kind == "layer") {
      // The && stops at the first failure, so `why` keeps that reason.
      ok = commonFields(element, "tilelayer", layer, why) && tileLayer(element, layer, why);
    } else if (kind == "objectgroup") {
      ok = commonFields(element, "objectgroup", layer, why) && objectGroup(element, layer, why);
    } else if (kind == "imagelayer") {
      ok = commonFields(element, "imagelayer", layer, why);
      if (ok) imageLayer(element, layer);
    } else if (kind == "group") {
      Value children = Value::table();
      ok = commonFields(element, "group", layer, why) && layers(element, children, depth + 1, why);
      layer.set("layers", children);
    } else {
      // Skips the append as well. When `parent` is the map, its <properties> and <tileset>
      // children come past here too; decodeMap reads those itself.
      continue;
    }
    if (!ok) return false;
    list.asTable()->append(layer);
  }
  return true;
}

bool parse(std::string_view text, pugi::xml_document& document, std::string& why) {
  return xml_forms::load(text, document, why);
}

}  // namespace

// All or nothing: any failure returns an absent value with `why` set, and a partly filled record
// never gets out.
Value decodeMap(std::string_view text, std::string& why) {
  pugi::xml_document document;
  if (!parse(text, document, why)) return Value();
  const pugi::xml_node map = document.child("map");
  if (!map) {
    why = "no <map> element";
    return Value();
  }
  Value record = Value::table();
  record.set("type", "map");
  // Versions are kept as text, because a number would lose a trailing zero.
  for (const char* field : {"version", "tiledversion", "class", "orientation", "renderorder", "staggeraxis",
                            "staggerindex", "backgroundcolor"})
    copyText(map, field, record, field);
  for (const char* field : {"width", "height", "tilewidth", "tileheight", "hexsidelength", "nextlayerid",
                            "nextobjectid", "compressionlevel", "parallaxoriginx", "parallaxoriginy"})
    copyNumber(map, field, record, field);
  record.set("infinite", Value(std::string_view(map.attribute("infinite").as_string("0")) == "1"));
  if (pugi::xml_node properties = map.child("properties")) {
    Value table;
    if (!xml_forms::readProperties(properties, table, why)) {
      why = "map: " + why;
      return Value();
    }
    record.set("properties", table);
  }

  // File order must be kept, as the GID table refers to a tileset by its position in this list.
  Value tilesets = Value::table();
  for (const pugi::xml_node& tileset : map.children("tileset")) {
    Value entry;
    // Only the reference is kept here; tilesets::resolveExternal merges the file's contents into
    // the entry. `firstgid` has to come from the map, since it depends on the map's other
    // tilesets.
    if (tileset.attribute("source")) {
      entry = Value::table();
      copyNumber(tileset, "firstgid", entry, "firstgid");
      copyText(tileset, "source", entry, "source");
    } else {
      entry = xml_forms::tileset(tileset, why);
      if (!entry.isTable()) {
        why = "tileset '" + std::string(tileset.attribute("name").value()) + "': " + why;
        return Value();
      }
    }
    tilesets.asTable()->append(entry);
  }
  record.set("tilesets", tilesets);

  Value list = Value::table();
  // No prefix is added, as the reason already names the layer or object.
  if (!layers(map, list, 0, why)) return Value();
  record.set("layers", list);
  return record;
}

Value decodeTemplate(std::string_view text, std::string& why) {
  pugi::xml_document document;
  if (!parse(text, document, why)) return Value();
  const pugi::xml_node root = document.child("template");
  const pugi::xml_node object = root.child("object");
  // Asking a null `root` for a child just gives another null node, so both can be looked up first
  // and checked together.
  if (!root || !object) {
    why = "no <template> element with an <object>";
    return Value();
  }
  Value record = Value::table();
  // The object's parent is <template>, so no defaults are filled in and the record holds only what
  // the template sets.
  Value decoded = xml_forms::object(object, why);
  if (!decoded.isTable()) return Value();
  record.set("object", decoded);
  // The object's gid counts from this `firstgid`: gid 5 with firstgid 1 is the tile with local id
  // 4.
  if (pugi::xml_node tileset = root.child("tileset")) {
    Value entry = Value::table();
    copyNumber(tileset, "firstgid", entry, "firstgid");
    copyText(tileset, "source", entry, "source");
    record.set("tileset", entry);
  }
  return record;
}

}  // namespace quarrow::tmx_files
