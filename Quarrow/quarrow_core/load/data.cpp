// The map file reader: picks the format by extension, decodes JSON or TMX or runs
// a Lua map in the sandbox, all read from inside one root; normalises newer Tiled
// forms, reads the tileset files and templates the map names, completes picture
// sizes and checks the fields later steps rely on. Leans on platform files and
// JSON, the Lua loader, the TMX reader, tiled_compat (the one rule for tile
// properties, whatever the form), tilesets, templates and tellwick for errors.
#include "Quarrow/quarrow_core/load/data.hpp"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/groups.hpp"
#include "Quarrow/quarrow_core/load/lua_loader.hpp"
#include "Quarrow/quarrow_core/load/paths.hpp"
#include "Quarrow/quarrow_core/load/templates.hpp"
#include "Quarrow/quarrow_core/load/tiled_compat.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"
#include "Quarrow/quarrow_core/load/tmx_files.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/json/Json.hpp"

namespace quarrow::data {

using platform::Value;

namespace {

// Where a JSON text stops being JSON, for the message of a map that does not
// parse: a plain syntax walk (no values are made), run only after the reader
// has refused the text. Gives "line L, column C: what", or "" when the text is
// well formed (the reader refused it for another reason).
class JsonSyntax {
 public:
  explicit JsonSyntax(std::string_view text) : t_(text) {}
  std::string problem() {
    space();
    if (at_ == t_.size()) return where("the text is empty");
    if (!value(0)) return where(what_);
    space();
    if (at_ != t_.size()) return where("more text after the end of the JSON value");
    return "";
  }

 private:
  std::string where(const std::string& what) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at_ && i < t_.size(); ++i) {
      if (t_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
  }
  bool fail(const char* what) {
    what_ = what;
    return false;
  }
  void space() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\n' || t_[at_] == '\r')) ++at_;
  }
  bool word(std::string_view w) {
    if (t_.substr(at_, w.size()) != w) return fail("not a JSON value");
    at_ += w.size();
    return true;
  }
  bool text() {
    ++at_;
    while (at_ < t_.size() && t_[at_] != '"') {
      if (static_cast<unsigned char>(t_[at_]) < 0x20) return fail("a control character inside a text");
      at_ += t_[at_] == '\\' ? 2 : 1;
    }
    if (at_ >= t_.size()) return fail("a text that does not end");
    ++at_;
    return true;
  }
  bool number() {
    const std::size_t start = at_;
    if (t_[at_] == '-') ++at_;
    while (at_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[at_])) || t_[at_] == '.' || t_[at_] == 'e' ||
                               t_[at_] == 'E' || t_[at_] == '+' || t_[at_] == '-'))
      ++at_;
    return at_ > start + (t_[start] == '-' ? 1 : 0) || fail("not a JSON value");
  }
  bool value(int depth) {
    if (depth > 1000) return fail("nested too deep");
    space();
    if (at_ >= t_.size()) return fail("the text ends where a value should be");
    const char c = t_[at_];
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at_;
      space();
      if (at_ < t_.size() && t_[at_] == close) {
        ++at_;
        return true;
      }
      for (;;) {
        if (c == '{') {
          space();
          if (at_ >= t_.size() || t_[at_] != '"') return fail("a member name (in double quotes) was expected");
          if (!text()) return false;
          space();
          if (at_ >= t_.size() || t_[at_] != ':') return fail("a ':' was expected after the member name");
          ++at_;
        }
        if (!value(depth + 1)) return false;
        space();
        if (at_ >= t_.size()) return fail(c == '{' ? "the object does not end" : "the list does not end");
        if (t_[at_] == close) {
          ++at_;
          return true;
        }
        if (t_[at_] != ',') return fail(c == '{' ? "a ',' or '}' was expected" : "a ',' or ']' was expected");
        ++at_;
      }
    }
    if (c == '"') return text();
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    if (c == 'n') return word("null");
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return number();
    return fail("not a JSON value");
  }

  std::string_view t_;
  std::size_t at_ = 0;
  std::string what_;
};

constexpr double kMaxCell = 4294967295.0;  // 32 bits: a global id with its flip flags
// Tile sizes in pixels: smaller ones put thousands of cells on one screen pixel.
constexpr double kMinTileSize = 1.0 / 64;

bool wholeNumber(const Value& v, double limit) {
  if (!v.isNumber()) return false;
  double d = v.asNumber();
  // In range first, so the conversion is defined; it avoids a floor() call per cell.
  return d >= 0 && d <= limit && static_cast<double>(static_cast<std::uint64_t>(d)) == d;
}

}  // namespace

bool fitsTheMap(const Value& layer, double mapWidth, double mapHeight) {
  const double width = layer.get("width").asNumber(-1), height = layer.get("height").asNumber(-1);
  const Value startx = layer.get("_startx"), starty = layer.get("_starty");
  if (startx.isAbsent() && starty.isAbsent()) return width == mapWidth && height == mapHeight;
  return wholeNumber(startx, kMaxCell) && wholeNumber(starty, kMaxCell) && startx.asNumber() + width <= mapWidth &&
         starty.asNumber() + height <= mapHeight;
}

void checkTileLayer(const Value& layer, const std::string& who, const std::string& invalid, double mapWidth,
                    double mapHeight) {
  const Value width = layer.get("width"), height = layer.get("height");
  if (!wholeNumber(width, kMaxCell) || !wholeNumber(height, kMaxCell))
    tellwick::error(invalid + who + " needs a whole-number `width` and `height`");
  if (!fitsTheMap(layer, mapWidth, mapHeight))
    tellwick::error(invalid + who + " is " + platform::formatNumber(width.asNumber()) + " x " +
                    platform::formatNumber(height.asNumber()) + " tiles, the map " + platform::formatNumber(mapWidth) +
                    " x " + platform::formatNumber(mapHeight));
  const platform::Table* data = layer.get("data").asTable();
  if (data == nullptr || !data->keyed().empty()) tellwick::error(invalid + who + " has no `data` list of cells");
  const double expected = width.asNumber() * height.asNumber();
  if (static_cast<double>(data->length()) != expected)
    tellwick::error(invalid + who + " has " + std::to_string(data->length()) + " cells, expected " +
                    platform::formatNumber(expected));
  // A list held as cells holds nothing else; a list of values is read item by item.
  const std::span<const Value> values = data->positional().values();
  for (std::size_t cell = 0; cell < values.size(); ++cell) {
    if (!wholeNumber(values[cell], kMaxCell))
      tellwick::error(invalid + who + " cell " + std::to_string(cell + 1) +
                      " is not a whole number from 0 to 4294967295");
  }
}

namespace {

// The fields every later step reads without looking: the map's size and tile size,
// the layer list, and each tile layer's size and cells.
void check(const Value& record, std::string_view path) {
  const std::string invalid = "Invalid map '" + std::string(path) + "': ";
  if (!record.isTable()) tellwick::error(invalid + "the file does not hold a map record");
  for (const char* field : {"width", "height"}) {
    if (!wholeNumber(record.get(field), kMaxCell)) tellwick::error(invalid + "`" + field + "` must be a whole number");
  }
  for (const char* field : {"tilewidth", "tileheight"}) {
    Value v = record.get(field);
    // Every cell and culling rectangle divides by the tile size.
    if (!v.isNumber() || !std::isfinite(v.asNumber()) || !(v.asNumber() >= kMinTileSize))
      tellwick::error(invalid + "`" + field + "` must be a number of at least " + platform::formatNumber(kMinTileSize));
  }
  const platform::Table* layers = record.get("layers").asTable();
  if (layers == nullptr || !layers->keyed().empty()) tellwick::error(invalid + "`layers` must be a list");
  const double mapWidth = record.get("width").asNumber();
  const double mapHeight = record.get("height").asNumber();
  std::size_t position = 0;
  for (const Value& layer : layers->positional()) {
    ++position;
    if (!layer.isTable()) tellwick::error(invalid + "layer " + std::to_string(position) + " is not a record");
    if (layer.get("type") != Value("tilelayer")) continue;
    Value name = layer.get("name");
    const std::string who =
        "tile layer " + (name.isText() ? "'" + std::string(name.asText()) + "'" : std::to_string(position));
    checkTileLayer(layer, who, invalid, mapWidth, mapHeight);
  }
}

void normalise(const Value& record, std::string_view path) {
  std::string problem;
  if (!tiled_compat::normalise(record, &problem))
    tellwick::error("Failed to decode map '" + std::string(path) + "': " + problem);
}

// A budget setting as a byte or cell count; 0 (none) for anything but a number.
std::size_t budgetSetting(const char* name) {
  const double setting = settings::get(name).asNumber(0);
  return setting >= 1 && setting < 1.8e19 ? static_cast<std::size_t>(setting) : 0;
}

std::string extensionOf(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? "[no extension]" : std::string(path.substr(dot));
}

}  // namespace

Value get(std::string_view path, const std::optional<std::filesystem::path>& base) {
  const std::string pathText(path);
  const std::string extension = extensionOf(path);
  if (extension != ".json" && extension != ".lua" && extension != ".tmx")
    tellwick::error("Unsupported file extension " + extension + ".");

  // The root and the directories of one map are resolved once for the whole load.
  const platform::files::ResolvingScope resolving;
  // Whatever the form, the file is found the same way: inside the root.
  std::filesystem::path root;
  const std::optional<std::filesystem::path> file = paths::mapFile(path, base, root);
  if (!file)
    tellwick::error("Map file '" + pathText + "' is outside the resource directory (" + root.string() +
                    "), where maps are read from; a game sets it with platform::files::setResourceDirectory(), "
                    "the programs with --resources DIR.");
  if (!platform::files::isRegularFile(*file))
    tellwick::error("No file found at path '" + pathText + "' (looked in " + file->parent_path().string() + ")");

  Value record;
  if (extension == ".lua") {
#if defined(QUARROW_READ_ONLY)
    // Built into a program that reads maps without Lua: it hands Lua maps on.
    tellwick::error("Lua map '" + pathText + "' cannot be read by this program (built without Lua)");
#else
    record = lua_loader::loadFile(*file, root, nullptr, lua_loader::defaultLimits());
    if (!record.isTable()) tellwick::error("Failed to load Lua data from map '" + pathText + "'");
#endif
  } else if (extension == ".json") {
    // Mapped, not copied: the text is read once, front to back.
    std::string why;
    std::optional<platform::files::MappedFile> text = paths::open(*file, why);
    if (!text)
      tellwick::error(why.empty() ? "Failed to parse JSON data of map '" + pathText + "'"
                                  : "Map file '" + pathText + "' could not be read: " + why + ".");
    // The pages the reader has passed go back to the system as it goes, so the text
    // and the cells it becomes are not both held.
    platform::json::DecodeOptions options;
    options.release = [&text](std::size_t offset) { text->release(offset); };
    options.maxTreeBytes = budgetSetting("maxJsonTreeBytes");
    platform::json::DecodeReport report;
    options.report = &report;
    record = platform::json::decode(text->text(), options);
    // A file cut short or written to while it was read is not the map it was.
    if (const std::string changed = paths::rewritten(*text); !changed.empty())
      tellwick::error("Failed to parse JSON data of map '" + pathText + "' (" + changed + ")");
    if (report.overBudget)
      tellwick::error("Map '" + pathText + "' is over budget: its decoded tree would take more than " +
                      std::to_string(options.maxTreeBytes) + " bytes (setting `maxJsonTreeBytes`)");
    if (!record.truthy()) {
      // The mapped text has gone back to the system as it was read: read it again.
      std::string where;
      if (std::optional<std::string> again = platform::files::readText(*file)) where = JsonSyntax(*again).problem();
      tellwick::error("Failed to parse JSON data of map '" + pathText + "'" +
                      (where.empty() ? "" : " (" + where + ")"));
    }
  } else {
    std::string why;
    std::optional<platform::files::MappedFile> text = paths::open(*file, why);
    if (!text)
      tellwick::error(why.empty() ? "Failed to parse TMX data of map '" + pathText + "' (the file could not be read)"
                                  : "Map file '" + pathText + "' could not be read: " + why + ".");
    record = tmx_files::decodeMap(text->text(), why);
    if (const std::string changed = paths::rewritten(*text); !changed.empty()) {
      why = changed;
      record = Value();
    }
    if (!record.isTable()) tellwick::error("Failed to parse TMX data of map '" + pathText + "' (" + why + ")");
  }

  if (record.isTable()) groups::checkDepth(record, path);
  normalise(record, path);
  if (record.isTable()) {
    const paths::Place place{root, file->parent_path()};
    paths::record(record, place);
    tilesets::resolveExternal(record, place.directory.string(), root);
    templates::resolve(record, place);
    tilesets::completePictureSizes(record, place.root, place.directory);
  }
  // After the templates, whose tiles may carry it too.
  const std::size_t turned = tiled_compat::takeTurnFlags(record);
  if (turned > 0)
    tellwick::alert(Value("Warning: " + std::to_string(turned) + " tile" + (turned == 1 ? "" : "s") + " of map '" +
                          pathText +
                          "' carry Tiled's 120-degree turn of hexagonal maps (flag 0x10000000); the flag is taken "
                          "off and the turn is not drawn."));
  check(record, path);
  return record;
}

std::string luaProblem(std::string_view path, const std::optional<std::filesystem::path>& base) {
  if (extensionOf(path) != ".lua") return "";
  std::filesystem::path root;
  const std::optional<std::filesystem::path> file = paths::mapFile(path, base, root);
  std::error_code ec;
  if (!file || !std::filesystem::is_regular_file(*file, ec)) return "";
  std::string why;
#if defined(QUARROW_READ_ONLY)
  why = "built without Lua";
#else
  lua_loader::loadFile(*file, root, &why, lua_loader::defaultLimits());
#endif
  return why;
}

}  // namespace quarrow::data
