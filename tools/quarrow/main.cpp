// quarrow: the engine's command-line tool for map authors. It loads and builds maps
// and reads property texts exactly as a game build would, prints the results as JSON,
// and renders a built map's view into a PNG. Leans on CLI11 for the command line, the
// engine's front, load and property modules, and the platform's headless runtime and renderer.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/load/lua_loader.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "files/Files.hpp"
#include "json/Json.hpp"
#include "physics/Physics.hpp"
#include "render/Renderer.hpp"
#include "runtime/Runtime.hpp"

using platform::Value;
using quarrow::Ref;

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

// What a command-line text reads as: a finite number, a text, or a number that is
// not finite ("inf", "nan", "1e999"), which no option takes.
enum class Reading { Number, Text, NotFinite };

Reading readNumber(const std::string& text, double& out) {
  if (text.empty()) return Reading::Text;
  try {
    std::size_t used = 0;
    out = std::stod(text, &used);
    if (used != text.size()) return Reading::Text;
    return std::isfinite(out) ? Reading::Number : Reading::NotFinite;
  } catch (const std::out_of_range&) {
    return Reading::NotFinite;  // beyond a double's range
  } catch (const std::exception&) {
    return Reading::Text;
  }
}

// A number when the whole text reads as a finite one, else the text; absent (with
// a usage message naming `option`) when it reads as a number that is not finite.
Value numberOrText(const std::string& text, const char* option) {
  double d = 0;
  switch (readNumber(text, d)) {
    case Reading::Number: return d;
    case Reading::Text: return text;
    case Reading::NotFinite: break;
  }
  std::cerr << "quarrow: " << option << " takes finite numbers only, got '" << text << "'\n";
  return Value();
}

std::optional<std::filesystem::path> baseDirectory(const std::optional<std::string>& base) {
  if (base) return std::filesystem::path(*base);
  return std::nullopt;
}

// What `inspect` prints of a loaded map: its stats, directories and the file's layers
// with their tile bounds. `build` prints the same and adds what the build made.
JsonObject mapSummary(const quarrow::core::LoadedMap& loaded) {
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
  return out;
}

int inspect(const std::string& mapPath, const std::optional<std::string>& base) {
  quarrow::core::LoadedMap loaded = quarrow::core::loadMap(mapPath, baseDirectory(base));
  std::cout << mapSummary(loaded).str() << '\n';
  return 0;
}

// A setting's value as written on the command line: true, false, a number, else the text.
Value settingValue(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return numberOrText(text, "--set");
}

// Changes the engine settings given as KEY=VALUE. False, with a usage message, for a
// malformed one; an unknown key is the engine's own error.
bool applySettings(const std::string& command, const std::vector<std::string>& settings) {
  for (const auto& setting : settings) {
    auto eq = setting.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "quarrow " << command << ": --set needs KEY=VALUE, got '" << setting << "'\n";
      return false;
    }
    const Value value = settingValue(setting.substr(eq + 1));
    if (value.isAbsent()) return false;
    quarrow::setPreference(setting.substr(0, eq), value);
  }
  return true;
}

// The headless runtime a map is built in: a virtual clock, the stage and a started
// physics world, so that sprites, images and bodies are made as in a game.
struct Headless {
  explicit Headless(platform::RuntimeOptions options = {}) : runtime(std::move(options)) {
    platform::PhysicsWorld::current().start();
  }
  ~Headless() {
    if (map) map->destroy();
    platform::PhysicsWorld::current().stop();
  }
  platform::Runtime runtime;
  Ref<quarrow::Map> map;
};

std::size_t drawnTiles(const quarrow::Map& map) {
  std::size_t n = 0;
  for (int index : map.tileLayerIndexes) n += static_cast<const quarrow::TileLayer*>(map.layer(index))->drawnCount();
  return n;
}

// One entry per index of the built map's layer list, top layer first.
std::string builtLayers(const quarrow::Map& map) {
  std::string list = "[";
  for (int index = 1; index <= map.numLayers(); ++index) {
    const quarrow::Layer& layer = *map.layer(index);
    const std::string type = layer.layerType();
    JsonObject entry;
    entry.field("index", Value(index))
        .field("_name", layer.field("_name"))
        .field("_type", Value(type))
        .field("visible", Value(layer.isVisible()));
    if (type == "tile")
      entry.field("drawnTiles", Value(static_cast<double>(static_cast<const quarrow::TileLayer&>(layer).drawnCount())));
    if (type == "object")
      entry.field("objects",
                  Value(static_cast<double>(static_cast<const quarrow::ObjectLayer&>(layer).objectList.size())));
    entry.field("bodies", Value(static_cast<double>(quarrow::countBodies(layer))));
    list += (index > 1 ? "," : "") + entry.str();
  }
  return list + "]";
}

int build(const std::string& mapPath, const std::optional<std::string>& base,
          const std::vector<std::string>& settings) {
  Headless headless;
  if (!applySettings("build", settings)) return kUsage;
  quarrow::core::LoadedMap loaded = quarrow::loadMap(mapPath, baseDirectory(base));
  headless.map = quarrow::buildMap(loaded);
  JsonObject out = mapSummary(loaded);
  out.field("highestGID", loaded.mapData.get("highestGID"))
      .field("numLayers", Value(headless.map->numLayers()))
      .field("builtLayers", builtLayers(*headless.map));
  std::cout << out.str() << '\n';
  return 0;
}

struct RenderOptions {
  std::string out;
  std::optional<std::string> viewpoint;  // "X,Y"
  std::optional<double> scale;
  int width = 480, height = 320;  // output pixels; the 480 x 320 content area is stretched to them
};

// "X,Y" as two finite numbers.
std::optional<std::pair<double, double>> parsePoint(const std::string& text) {
  auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  double x = 0, y = 0;
  if (readNumber(text.substr(0, comma), x) != Reading::Number ||
      readNumber(text.substr(comma + 1), y) != Reading::Number)
    return std::nullopt;
  return std::make_pair(x, y);
}

int render(const std::string& mapPath, const std::optional<std::string>& base, const std::vector<std::string>& settings,
           const RenderOptions& options) {
  std::optional<std::pair<double, double>> viewpoint;
  if (options.viewpoint) {
    viewpoint = parsePoint(*options.viewpoint);
    if (!viewpoint) {
      std::cerr << "quarrow render: --viewpoint needs X,Y (finite numbers), got '" << *options.viewpoint << "'\n";
      return kUsage;
    }
  }
  platform::RuntimeOptions runtimeOptions;
  runtimeOptions.outputWidth = options.width;
  runtimeOptions.outputHeight = options.height;
  Headless headless(runtimeOptions);
  if (!applySettings("render", settings)) return kUsage;
  Ref<quarrow::Map> map = headless.map = quarrow::buildMap(Value(mapPath), baseDirectory(base));
  if (options.scale) {
    map->setScale(*options.scale, *options.scale);
    // The camera notices a new scale only while it tracks a focus. With the focus
    // left at the viewpoint itself, tracking keeps the viewpoint where it is and
    // lets the camera centre it at this scale.
    if (map->enableFocusTracking) map->enableFocusTracking(true);
  }
  if (viewpoint) {
    if (map->setViewpoint)
      map->setViewpoint(viewpoint->first, viewpoint->second);
    else
      std::cerr << "quarrow render: the camera is off (enableCamera), so --viewpoint is not used\n";
  }
  map->updateView();
  // Within one view update a layer's culling may run before the camera has moved that
  // layer (the two are stepped by different numberings), so after a jump of the
  // viewpoint the culled cells lag one update behind. Bring culling up to where the
  // layers stand, without moving the camera or the animation again.
  for (int index : map->tileLayerIndexes) {
    auto* layer = static_cast<quarrow::TileLayer*>(map->layer(index));
    if (layer->_updateTileCulling) layer->_updateTileCulling();
  }

  auto renderer = platform::Renderer::headless(options.width, options.height);
  if (!renderer) return kEngineError;
  renderer->render(platform::Stage::current());
  std::error_code ec;
  std::filesystem::path out(options.out);
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
  if (!renderer->savePng(out)) return kEngineError;

  JsonObject summary;
  summary.field("out", Value(options.out)).field("width", Value(options.width)).field("height", Value(options.height));
  if (map->getViewpoint) {
    auto [vx, vy] = map->getViewpoint();
    Value point = Value::table();
    point.asTable()->append(vx);
    point.asTable()->append(vy);
    summary.field("viewpoint", point);
  }
  summary.field("scale", Value(map->xScale())).field("drawnTiles", Value(static_cast<double>(drawnTiles(*map))));
  std::cout << summary.str() << '\n';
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
    const Value v = numberOrText(var.substr(eq + 1), "--var");
    if (v.isAbsent()) return kUsage;
    quarrow::settings::setMathVariable(var.substr(0, eq), v);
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
  CLI::App app{"quarrow: inspect, build and render tile maps and read property texts as the engine does"};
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

  std::vector<std::string> settings;
  CLI::App* buildCmd = app.add_subcommand("build", "Build a map headless and print what each layer made, as JSON");
  buildCmd->add_option("MAP", mapPath, "Map file (.json or .lua), relative to the base directory")->required();
  buildCmd->add_option("--base", base, "Directory the map path is relative to (default: resource directory)");
  buildCmd->add_option("--resources", resources, "Resource directory for Lua map modules");
  buildCmd->add_option("--set", settings, "Engine setting KEY=VALUE, changed before the build (repeatable)");

  RenderOptions renderOptions;
  CLI::App* renderCmd = app.add_subcommand("render", "Build a map headless and write its view as a PNG");
  renderCmd->add_option("MAP", mapPath, "Map file (.json or .lua), relative to the base directory")->required();
  renderCmd->add_option("--out", renderOptions.out, "PNG file to write")->required();
  renderCmd->add_option("--base", base, "Directory the map path is relative to (default: resource directory)");
  renderCmd->add_option("--resources", resources, "Resource directory for Lua map modules");
  renderCmd->add_option("--set", settings, "Engine setting KEY=VALUE, changed before the build (repeatable)");
  renderCmd->add_option("--viewpoint", renderOptions.viewpoint, "Map point X,Y to show at the screen centre");
  renderCmd->add_option("--scale", renderOptions.scale, "The map's scale")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            double d = 0;
            if (readNumber(text, d) != Reading::Number || !(d > 0)) return "a finite number above 0 is needed";
            return {};
          },
          "POSITIVE"));
  renderCmd->add_option("--width", renderOptions.width, "Output width in pixels (default 480)")
      ->check(CLI::Range(1, 16384));
  renderCmd->add_option("--height", renderOptions.height, "Output height in pixels (default 320)")
      ->check(CLI::Range(1, 16384));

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
    if (*inspectCmd || *buildCmd || *renderCmd) {
      try {
        if (*buildCmd) return build(mapPath, base, settings);
        if (*renderCmd) return render(mapPath, base, settings, renderOptions);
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
