// Decoding of tileset files kept apart from their maps (Tiled's .tsj/.json and
// .tsx forms) into tileset records shaped like embedded ones, and the XML pieces
// that tileset files and XML maps share. Leans on the platform JSON reader and pugixml.
#include "Quarrow/quarrow_core/load/tileset_files.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "Quarrow/quarrow_core/load/xml_forms.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/value/NumberChars.hpp"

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
  auto [ptr, ec] = platform::fromChars(text.data(), end, number);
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
  copyText(element, "tilerendersize", record, "tilerendersize");
  copyText(element, "fillmode", record, "fillmode");

  if (pugi::xml_node image = element.child("image")) {
    copyText(image, "source", record, "image");
    copyNumber(image, "width", record, "imagewidth");
    copyNumber(image, "height", record, "imageheight");
    if (pugi::xml_attribute trans = image.attribute("trans"))
      record.set("transparentcolor", Value(hashColour(trans.value())));
  }
  // Files from before Tiled 1.0 leave the count and the columns out. Tiled then
  // counts the whole tiles of the picture, and so ends the ids where the next
  // tileset's begin: a picture 217 pixels high holds nine rows of 24-pixel tiles,
  // not ten; one 106 pixels wide five columns of 18-pixel tiles, not six.
  if (record.get("tilecount").isAbsent() && record.get("image").isText()) {
    const double width = record.get("imagewidth").asNumber(0), height = record.get("imageheight").asNumber(0);
    const double tileWidth = record.get("tilewidth").asNumber(0), tileHeight = record.get("tileheight").asNumber(0);
    const double margin = record.get("margin").asNumber(0), spacing = record.get("spacing").asNumber(0);
    if (width > 0 && height > 0 && tileWidth > 0 && tileHeight > 0) {
      const double columns = std::floor((width - 2 * margin + spacing) / (tileWidth + spacing));
      const double rows = std::floor((height - 2 * margin + spacing) / (tileHeight + spacing));
      if (columns >= 1 && rows >= 1) {
        record.set("tilecount", columns * rows);
        if (record.get("columns").isAbsent()) record.set("columns", columns);
      }
    }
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

// ---- the text of a document ----------------------------------------------------

namespace {

// Stands for a NUL in the text handed to the parser, which keeps its texts as C
// strings and would cut one short at a NUL: a byte no UTF-8 text holds, found and
// named by the check after parsing.
constexpr char kNulMark = '\xFF';

// The code point of a character reference `&#...;` at `at`, or -1 when none is there.
long referenceAt(std::string_view text, std::size_t at, std::size_t& end) {
  std::size_t i = at + 2;
  const bool hex = i < text.size() && (text[i] == 'x');
  if (hex) ++i;
  long value = 0;
  const std::size_t first = i;
  for (; i < text.size() && i - first < 12; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + digit;
  }
  if (i == first || i >= text.size() || text[i] != ';') return -1;
  end = i + 1;
  return value;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;

std::uint64_t eightBytesAt(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// What is wrong with a text, or nothing: bytes that are not UTF-8, a NUL, a surrogate.
const char* textProblem(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Layer data is long runs of ASCII: eight bytes a step through them.
    while (end - p >= 8 && (eightBytesAt(p) & (kEveryByte << 7)) == 0) p += 8;
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    if (c == static_cast<unsigned char>(kNulMark)) return "a NUL character";
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || c > 0xF4 || end - p < length) return "bytes that are not UTF-8";
    for (int k = 1; k < length; ++k)
      if ((p[k] & 0xC0) != 0x80) return "bytes that are not UTF-8";
    if (c == 0xE0 && p[1] < 0xA0) return "bytes that are not UTF-8";  // overlong
    if (c == 0xF0 && p[1] < 0x90) return "bytes that are not UTF-8";
    if (c == 0xF4 && p[1] > 0x8F) return "bytes that are not UTF-8";  // past U+10FFFF
    if (c == 0xED && p[1] >= 0xA0) return "a surrogate";
    p += length;
  }
  return nullptr;
}

bool checkNode(const pugi::xml_node& node, bool marked, std::string& why) {
  const std::string element = node.type() == pugi::node_element ? node.name() : node.parent().name();
  auto said = [marked](const char* problem) {
    return !marked && problem == std::string_view("a NUL character") ? "bytes that are not UTF-8" : problem;
  };
  if (node.type() == pugi::node_element) {
    if (const char* problem = textProblem(node.name())) {
      why = "an element name holds " + std::string(said(problem));
      return false;
    }
    for (const pugi::xml_attribute& a : node.attributes()) {
      const char* problem = textProblem(a.name());
      if (problem != nullptr) {
        why = "an attribute name of <" + element + "> holds " + said(problem);
        return false;
      }
      if ((problem = textProblem(a.value())) != nullptr) {
        why = "attribute '" + std::string(a.name()) + "' of <" + element + "> holds " + said(problem);
        return false;
      }
    }
  } else if (const char* problem = textProblem(node.value())) {
    why = "the text of <" + element + "> holds " + said(problem);
    return false;
  }
  return true;
}

// Every node of the document, in document order, without recursion (elements may nest deep).
bool checkDocument(const pugi::xml_document& document, bool marked, std::string& why) {
  pugi::xml_node node = document.first_child();
  while (node) {
    if (!checkNode(node, marked, why)) return false;
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  return true;
}

}  // namespace

bool load(std::string_view text, pugi::xml_document& document, std::string& why) {
  // NUL characters, raw or as references, become the mark; the text is copied only then.
  std::string marked;
  std::size_t copied = 0;
  const std::size_t n = text.size();
  // The next `c` at or after `from` (n when there is none): the C library's search
  // goes many bytes a step through layer data, which holds neither.
  const auto next = [&text, n](int c, std::size_t from) {
    const void* at = from < n ? std::memchr(text.data() + from, c, n - from) : nullptr;
    return at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : n;
  };
  std::size_t nul = next('\0', 0), amp = next('&', 0);
  for (std::size_t i = std::min(nul, amp); i < n; i = std::min(nul, amp)) {
    std::size_t end = i + 1, after = i + 1;
    if (text[i] == '\0' || (i + 1 < n && text[i + 1] == '#' && referenceAt(text, i, end) == 0)) {
      marked.append(text.substr(copied, i - copied));
      marked += kNulMark;
      copied = after = end;
    }
    if (nul < after) nul = next('\0', after);
    if (amp < after) amp = next('&', after);
  }
  if (copied > 0) marked.append(text.substr(copied));
  const std::string_view parsedText = copied > 0 ? std::string_view(marked) : text;
  pugi::xml_parse_result parsed = document.load_buffer(parsedText.data(), parsedText.size());
  if (!parsed) {
    why = std::string("XML: ") + parsed.description() + " at offset " + std::to_string(parsed.offset);
    return false;
  }
  return checkDocument(document, copied > 0, why);
}

}  // namespace quarrow::xml_forms

namespace quarrow::tileset_files {

using platform::Value;

Value decodeJson(std::string_view text, std::string& why) {
  // Held to the map's tree budget: a tileset file is outside input too.
  platform::json::DecodeOptions options;
  const double budget = settings::get("maxJsonTreeBytes").asNumber(0);
  options.maxTreeBytes = budget >= 1 && budget < 1.8e19 ? static_cast<std::size_t>(budget) : 0;
  platform::json::DecodeReport report;
  options.report = &report;
  Value record = platform::json::decode(text, options);
  if (report.overBudget) {
    why = "its decoded tree would take more than " + std::to_string(options.maxTreeBytes) +
          " bytes (setting `maxJsonTreeBytes`)";
    return Value();
  }
  // A JSON array decodes to a table too, but only an object is a record.
  if (!record.isTable() || record.length() > 0) {
    why = "not a JSON tileset record";
    return Value();
  }
  return record;
}

Value decodeXml(std::string_view text, std::string& why) {
  pugi::xml_document document;
  if (!xml_forms::load(text, document, why)) return Value();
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
