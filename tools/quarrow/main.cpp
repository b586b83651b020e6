// quarrow: the engine's command-line tool for map authors. It loads maps and
// reads property texts exactly as a game build would, and prints the results as JSON.
// Leans on CLI11 for the command line and on the engine's load and property modules.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/lua_loader.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "files/Files.hpp"
#include "json/Json.hpp"

using platform::Value;

namespace {

constexpr int kEngineError = 1;
constexpr int kUsage = 2;

void printJson(const Value& v, bool sortKeys) { std::cout << platform::json::encode(v, sortKeys) << '\n'; }

// A JSON object written field by field, in order, from ready JSON texts.
class JsonObject {
 public:
  JsonObject& field(std::string_view key, std::string json) {
    text_ += text_.size() > 1 ? "," : "";
    text_ += platform::json::encode(Value(key)) + ":" + std::move(json);
    return *this;
  }
  JsonObject& field(std::string_view key, const Value& v) { return field(key, platform::json::encode(v, false)); }
  std::string str() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

// A list written as a JSON array, also when it is empty.
std::string jsonList(const Value& list) {
  return list.length() == 0 ? std::string("[]") : platform::json::encode(list, false);
}

// A number when the whole text reads as one, else the text.
Value numberOrText(const std::string& text) {
  if (!text.empty()) {
    try {
      std::size_t used = 0;
      double d = std::stod(text, &used);
      if (used == text.size()) return d;
    } catch (const std::exception&) {
    }
  }
  return text;
}

int inspect(const std::string& mapPath, const std::optional<std::string>& base) {
  std::optional<std::filesystem::path> baseDir;
  if (base) baseDir = *base;
  quarrow::core::LoadedMap loaded = quarrow::core::loadMap(mapPath, baseDir);
  const Value& stats = loaded.stats;
  JsonObject out;
  for (const char* key : {"mapWidth", "mapHeight", "rawTileWidth", "rawTileHeight", "tileWidth", "tileHeight", "width",
                          "height", "numTiledLayers", "tilesetCount", "orientation"})
    out.field(key, stats.get(key));
  Value quarrowPart = loaded.mapData.get("_quarrow");
  out.field("dirTree", jsonList(quarrowPart.get("dirTree")));
  Value fileLayers = loaded.mapData.get("layers");
  Value bounds = quarrowPart.get("layers");
  std::string layers = "[";
  for (std::size_t i = 1; i <= fileLayers.length(); ++i) {
    Value layer = fileLayers.get(i);
    JsonObject entry;
    entry.field("name", layer.get("name")).field("type", layer.get("type"));
    if (layer.get("type") == Value("tilelayer")) {
      Value b = bounds.get(i);
      for (const char* key : {"leftTile", "rightTile", "topTile", "bottomTile"}) entry.field(key, b.get(key));
    }
    layers += (i > 1 ? "," : "") + entry.str();
  }
  out.field("layers", layers + "]");
  std::cout << out.str() << '\n';
  return 0;
}

// The engine's console says only that a Lua map did not load. For a map author the
// reason matters (a syntax error and its line, a limit, a refused require), so the tool
// runs the module once more to fetch it and writes it to standard error.
void explainLuaFailure(const std::string& mapPath) {
  const std::string suffix = ".lua";
  if (mapPath.size() <= suffix.size() || mapPath.compare(mapPath.size() - suffix.size(), suffix.size(), suffix) != 0)
    return;
  std::string module = mapPath.substr(0, mapPath.size() - suffix.size());
  std::replace(module.begin(), module.end(), '/', '.');
  std::string why;
  if (quarrow::lua_loader::loadModule(module, &why).isAbsent() && !why.empty())
    std::cerr << "quarrow: " << mapPath << ": " << why << '\n';
}

int value(const std::string& text, const std::vector<std::string>& vars) {
  for (const auto& var : vars) {
    auto eq = var.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "quarrow value: --var needs NAME=VALUE, got '" << var << "'\n";
      return kUsage;
    }
    quarrow::settings::setMathVariable(var.substr(0, eq), numberOrText(var.substr(eq + 1)));
  }
  printJson(quarrow::functions::stringToValue(text), true);
  return 0;
}

// The property set as printed: nodot/usedot as sorted lists of names.
std::string printableSet(const Value& set) {
  Value srcOptions = set.get("options");
  JsonObject options;
  for (const char* mark : {"nodot", "usedot"}) {
    std::vector<std::string> names;
    if (platform::Table* t = srcOptions.get(mark).asTable())
      t->forEach([&](const Value& k, const Value&) { names.push_back(k.toString()); });
    std::sort(names.begin(), names.end());
    Value list = Value::table();
    for (const auto& n : names) list.asTable()->append(n);
    options.field(mark, jsonList(list));
  }
  options.field("physicsExistent", srcOptions.get("physicsExistent"));
  options.field("physicsBodyCount", srcOptions.get("physicsBodyCount"));
  JsonObject out;
  out.field("options", options.str());
  for (const char* part : {"physics", "object", "layer", "props", "anim"}) {
    Value v = set.get(part);
    if (part == std::string_view("layer") && v.isAbsent()) continue;  // only layer tables have it
    out.field(part, platform::json::encode(v, true));
  }
  return out.str();
}

int props(const std::string& file, const std::string& prefix, bool layerFlag, const std::optional<std::string>& apply) {
  std::optional<std::string> text;
  if (file == "-") {
    text = std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    text = platform::files::readText(file);
  }
  if (!text) {
    std::cerr << "quarrow props: cannot read '" << file << "'\n";
    return kEngineError;
  }
  Value table = platform::json::decode(*text);
  if (!table.isTable() || (table.length() > 0)) {
    std::cerr << "quarrow props: '" << file << "' is not a JSON object of property names to texts\n";
    return kEngineError;
  }
  Value set = quarrow::functions::getProperties(table, prefix, layerFlag);
  if (apply) {
    Value target = Value::table();
    quarrow::functions::addProperties(set, *apply, target);
    printJson(target, true);
  } else {
    std::cout << printableSet(set) << '\n';
  }
  return 0;
}

}  // namespace

static int run(int argc, char** argv) {
  CLI::App app{"quarrow: inspect tile maps and property texts as the engine reads them"};
  app.require_subcommand(1);
  std::string resources;
  app.add_option("--resources", resources, "Resource directory for Lua map modules (default: current directory)");

  std::string mapPath;
  std::optional<std::string> base;
  CLI::App* inspectCmd = app.add_subcommand("inspect", "Print a map's statistics, directories and layer tile bounds");
  inspectCmd->add_option("MAP", mapPath, "Map file (.json or .lua), relative to the base directory")->required();
  inspectCmd->add_option("--base", base, "Directory the map path is relative to (default: resource directory)");
  inspectCmd->add_option("--resources", resources, "Resource directory for Lua map modules");

  std::string valueText;
  std::vector<std::string> vars;
  CLI::App* valueCmd = app.add_subcommand("value", "Print the value a property text stands for");
  valueCmd->add_option("TEXT", valueText, "The property text")->required();
  valueCmd->add_option("--var", vars, "Math variable NAME=VALUE (repeatable)");

  std::string propsFile;
  std::string prefix = "tiles";
  bool layerFlag = false;
  std::optional<std::string> apply;
  CLI::App* propsCmd = app.add_subcommand("props", "Print the property set of a property table (JSON object)");
  propsCmd->add_option("FILE", propsFile, "JSON file of property names to texts, or - for standard input")->required();
  propsCmd->add_option("--prefix", prefix, "Object prefix (default: tiles)");
  propsCmd->add_flag("--layer", layerFlag, "The table belongs to a layer");
  propsCmd->add_option("--apply", apply, "Print an empty table after applying this part (object, props or layer)")
      ->check(CLI::IsMember({"object", "props", "layer"}));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << e.what() << "\n\n" << app.help();
    return kUsage;
  }

  if (!resources.empty()) platform::files::setResourceDirectory(resources);
  try {
    if (*inspectCmd) {
      try {
        return inspect(mapPath, base);
      } catch (const quarrow::EngineError&) {
        explainLuaFailure(mapPath);
        throw;
      }
    }
    if (*valueCmd) return value(valueText, vars);
    if (*propsCmd) return props(propsFile, prefix, layerFlag, apply);
  } catch (const quarrow::EngineError&) {
    return kEngineError;  // the console lines already said what went wrong
  }
  return kUsage;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "quarrow: " << e.what() << '\n';
    return kEngineError;
  }
}
