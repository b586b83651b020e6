// Object templates read once per file and merged into the objects made from
// them. Leans on the TMX reader for .tx, the platform JSON reader for .tj,
// tiled_compat for the newer record forms, paths, and tellwick.
#include "Quarrow/quarrow_core/load/templates.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/groups.hpp"
#include "Quarrow/quarrow_core/load/tiled_compat.hpp"
#include "Quarrow/quarrow_core/load/tileset_files.hpp"
#include "Quarrow/quarrow_core/load/tmx_files.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/json/Json.hpp"

namespace quarrow::templates {

namespace fs = std::filesystem;
using platform::Table;
using platform::Value;

namespace {

// The flip flags stay as the template sets them; the id below them is moved.
constexpr std::uint32_t kFlags = 0xE0000000u;
constexpr std::uint32_t kId = 0x0FFFFFFFu;

struct Template {
  Value object;
  fs::path tilesetFile;     // empty when the object shows no tile
  std::string tilesetName;  // that file's tileset name, for maps that embed the tileset
  double firstgid = 1;
};

void allObjectLayers(const Value& owner, std::vector<Value>& out) {
  // Deeper maps than the walk goes are refused before this.
  groups::walk(owner.get("layers"), [&](const Value& layer, std::span<const Value>) {
    if (layer.isTable() && layer.get("type").asText() == "objectgroup") out.push_back(layer);
  });
}

std::string lowerExtension(const fs::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

Template read(const paths::Place& place, const paths::Named& named) {
  std::string why;
  const std::string extension = lowerExtension(*named.file);
  if (extension != ".tx" && extension != ".tj" && extension != ".json")
    tellwick::error("Object template '" + named.shown + "' is neither XML (.tx) nor JSON (.tj, .json).");
  std::optional<platform::files::MappedFile> text = paths::open(*named.file, why);
  if (!text)
    tellwick::error("Object template '" + named.shown + "' could not be read" + (why.empty() ? "." : ": " + why + "."));
  Value decoded;
  if (extension == ".tx") {
    decoded = tmx_files::decodeTemplate(text->text(), why);
  } else {
    // Read as a tileset file is, within the tree budget; only the record's form differs.
    decoded = tileset_files::decodeJson(text->text(), why);
    const bool overBudget = !decoded.isTable() && why.rfind("its decoded tree", 0) == 0;
    if (!overBudget && !decoded.get("object").isTable()) {
      why = "not a JSON template record";
      decoded = Value();
    }
  }
  if (const std::string changed = paths::rewritten(*text); !changed.empty()) {
    why = changed;
    decoded = Value();
  }
  if (!decoded.isTable()) tellwick::error("Object template '" + named.shown + "' could not be decoded (" + why + ").");

  Template t;
  t.object = decoded.get("object");
  // The template's object takes the record form the map's objects have.
  std::string problem;
  Value holder = platform::makeTable(
      {{"layers",
        Value::list({platform::makeTable({{"type", "objectgroup"}, {"objects", Value::list({t.object})}})})}});
  if (!tiled_compat::normalise(holder, &problem))
    tellwick::error("Object template '" + named.shown + "' could not be decoded (" + problem + ").");
  const Value tileset = decoded.get("tileset");
  if (tileset.isTable() && tileset.get("source").isText()) {
    const paths::Place templatePlace{place.root, named.file->parent_path()};
    const paths::Named set = paths::locate(templatePlace, tileset.get("source").asText());
    if (set.file) {
      t.tilesetFile = *set.file;
      // Its name, for a map whose export embedded the tileset and so lost its file.
      std::string setWhy;
      std::optional<platform::files::MappedFile> setText = paths::open(*set.file, setWhy);
      Value setRecord;
      if (setText)
        setRecord = lowerExtension(*set.file) == ".tsx" ? tileset_files::decodeXml(setText->text(), setWhy)
                                                        : tileset_files::decodeJson(setText->text(), setWhy);
      if (setRecord.get("name").isText()) t.tilesetName = std::string(setRecord.get("name").asText());
    }
    t.firstgid = tileset.get("firstgid").asNumber(1);
  }
  return t;
}

// The first global id of the map's tileset kept in the template's tileset file;
// failing that, of the one embedded tileset of that file's name.
std::optional<double> firstgidOf(const Value& mapData, const paths::Place& place, const Template& t) {
  const Table* tilesets = mapData.get("tilesets").asTable();
  if (tilesets == nullptr) return std::nullopt;
  std::optional<double> byName;
  int named = 0;
  for (const Value& tileset : tilesets->positional()) {
    const Value source = tileset.get("source");
    if (source.isText()) {
      const paths::Named found = paths::locate(place, source.asText());
      if (found.file && *found.file == t.tilesetFile) return tileset.get("firstgid").asNumber(1);
    } else if (!t.tilesetName.empty() && tileset.get("name") == Value(t.tilesetName)) {
      byName = tileset.get("firstgid").asNumber(1);
      ++named;
    }
  }
  return named == 1 ? byName : std::nullopt;
}

}  // namespace

void resolve(const Value& mapData, const paths::Place& place) {
  std::vector<Value> layers;
  allObjectLayers(mapData, layers);
  // By the file a name leads to, so that two spellings of one file read it once.
  std::map<fs::path, Template> read_;
  // Entries of templates' properties copied into objects that add properties of their own.
  const double setting = settings::get("maxTemplateCopies").asNumber(0);
  const std::size_t copyBudget = setting >= 0 && setting < 1.8e19 ? static_cast<std::size_t>(setting) : 0;
  std::size_t copied = 0;
  for (const Value& layer : layers) {
    const Table* objects = layer.get("objects").asTable();
    if (objects == nullptr) continue;
    const Value templateKey("template");  // one key text for all the objects
    for (const Value& object : objects->positional()) {
      const Value name = object.get(templateKey);
      if (!object.isTable() || !name.isText()) continue;
      const std::string key(name.asText());
      const paths::Named named = paths::locate(place, key);
      if (!named.file) tellwick::error("Object template '" + key + "' is outside the directory the map is read from.");
      auto found = read_.find(*named.file);
      if (found == read_.end()) found = read_.emplace(*named.file, read(place, named)).first;
      const Template& t = found->second;

      t.object.asTable()->forEach([&](const Value& field, const Value& value) {
        if (field == Value("properties") || !object.get(field).isAbsent()) return;
        if (field == Value("gid") && value.isNumber()) {
          const auto bits = static_cast<std::uint32_t>(value.asNumber());
          const std::optional<double> first = t.tilesetFile.empty() ? std::nullopt : firstgidOf(mapData, place, t);
          if (!first) {
            tellwick::alert(Value("Warning: object template '" + key +
                                  "' shows a tile of a tileset the map does "
                                  "not use; the object is made without it."));
            return;
          }
          const double local = static_cast<double>(bits & kId) - t.firstgid;
          object.set(field, static_cast<double>(bits & kFlags) + *first + local);
          return;
        }
        object.set(field, value);
      });
      // What neither sets takes the value every other object is written with.
      const std::pair<const char*, Value> defaults[] = {{"name", Value("")},    {"type", Value("")},
                                                        {"width", Value(0)},    {"height", Value(0)},
                                                        {"rotation", Value(0)}, {"visible", Value(true)}};
      for (const auto& [field, value] : defaults)
        if (object.get(field).isAbsent()) object.set(field, value);
      // The template's properties, then the object's own over them.
      const Value own = object.get("properties");
      const Value inherited = t.object.get("properties");
      // An object without properties of its own shares the template's table (nothing
      // writes into an object's properties); one with its own gets a merged copy, and
      // what such copies hold is counted.
      if (inherited.isTable() && (!own.isTable() || own.asTable()->empty())) {
        object.set("properties", inherited);
      } else if (inherited.isTable()) {
        copied += inherited.asTable()->size();
        if (copied > copyBudget)
          tellwick::error("Map is over budget: objects made from templates would copy more than " +
                          std::to_string(copyBudget) +
                          " template properties (setting `maxTemplateCopies`); object template '" + named.shown +
                          "' has " + std::to_string(inherited.asTable()->size()));
        Value merged = Value::table();
        inherited.asTable()->forEach([&](const Value& k, const Value& v) { merged.set(k, v); });
        own.asTable()->forEach([&](const Value& k, const Value& v) { merged.set(k, v); });
        object.set("properties", merged);
      }
    }
  }
}

}  // namespace quarrow::templates
