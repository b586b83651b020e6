// quarrow: the engine's command-line tool for map authors. It loads and builds maps
// and reads property texts exactly as a game build would, prints the results as JSON,
// and renders a built map (its view or the whole map) into a PNG. Standard output
// holds only the result; every console line, the engine's included, goes to standard
// error. Leans on CLI11 for the command line, the engine's front, load and property
// modules, and the platform's console, headless runtime and renderer.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Quarrow/Quarrow.hpp"
#include "Quarrow/quarrow_core/assembly.hpp"
#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/load/data.hpp"
#include "Quarrow/quarrow_core/load/lua_loader.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/files/SmallFile.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

using platform::Value;
using quarrow::Ref;

namespace {

constexpr int kEngineError = 1;
constexpr int kUsage = 2;
// A property table as a map's tile or object holds it; thousands of names fit in
// far less.
constexpr std::size_t kMaxPropertyFileBytes = 16u << 20;

// Console lines go to standard error, coloured only on a terminal without NO_COLOR.
void useStandardError() {
  const char* noColor = std::getenv("NO_COLOR");
  const bool colour = isatty(STDERR_FILENO) && (noColor == nullptr || *noColor == '\0');
  platform::console::setSink([colour](std::string_view line) {
    std::string text = colour ? std::string(line) : quarrow::tellwick::withoutStyles(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });
}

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

// The root a map on the command line is read from: the base when given, else
// the resource directory (--resources, default the current directory). A
// relative map path is taken from the root, or from the current directory when
// no file is there. A map that lies outside the root brings its own directory's
// parent as the root, so that its tilesets in sibling folders are found; the map
// path then becomes its absolute path.
void chooseRoot(std::string& mapPath, std::optional<std::string>& base) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root =
      fs::weakly_canonical(fs::absolute(base ? fs::path(*base) : platform::files::resourceDirectory(), ec), ec);
  if (ec) return;
  fs::path map{mapPath};
  if (map.is_relative()) {
    if (!fs::exists(root / map, ec) && fs::exists(fs::absolute(map, ec), ec))
      mapPath = (map = fs::absolute(map, ec)).string();
    else
      map = root / map;
  }
  if (platform::files::resolveWithin(root, "", map.string())) return;
  const fs::path file = fs::weakly_canonical(map, ec);
  if (ec || !fs::exists(file, ec)) return;  // the reader says it is not there
  const fs::path parent = file.parent_path().has_parent_path() ? file.parent_path().parent_path() : file.parent_path();
  if (base)
    base = parent.string();
  else
    platform::files::setResourceDirectory(parent);
  mapPath = file.string();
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
    if (layer.get("_group").isTable()) entry.field("group", jsonList(layer.get("_group")));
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

#if !defined(QUARROW_TOOL_READER)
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
  for (const quarrow::TileLayer& layer : map.layersOf<quarrow::TileLayer>())
    n += layer.drawnCount() + layer.paintedCount();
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
    if (layer.field("_group").isTable()) entry.field("group", jsonList(layer.field("_group")));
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
#endif

struct RenderOptions {
  std::string out;
  std::optional<std::string> viewpoint;  // "X,Y"
  std::optional<double> scale;
  // Output pixels of a view: the 480 x 320 content area is stretched to them.
  std::optional<int> width, height;
  std::optional<int> size;  // the whole map, fitted into size x size pixels
  std::vector<std::string> hideLayers, showLayers;
  // A whole map drawn as a view is: a display object per tile (else its orthogonal
  // tile layers are painted straight from their cells).
  bool tileObjects = false;
  // Scaled pictures sampled nearest, as Tiled's rasterizer draws with --no-smoothing.
  bool noSmoothing = false;
  // Without a viewpoint or an output size the picture is the whole map.
  bool wholeMap() const { return !viewpoint && !width && !height; }
};

constexpr int kMaxPictureSide = 16384;

#if !defined(QUARROW_TOOL_READER)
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

// The names a built layer answers to in --hide-layer and --show-layer: its own and
// those of the groups it was in.
std::vector<std::string> layerNames(const quarrow::Layer& layer) {
  std::vector<std::string> names{layer.field("_name").toString()};
  if (const platform::Table* groups = layer.field("_group").asTable())
    for (const Value& name : groups->positional()) names.push_back(name.toString());
  return names;
}

// Hides the layers named in --hide-layer and, when --show-layer is given, every
// layer it does not name. False, with a usage message, for a name no layer has.
bool chooseLayers(quarrow::Map& map, const RenderOptions& options) {
  auto named = [&](const std::vector<std::string>& list, const quarrow::Layer& layer) {
    for (const std::string& name : layerNames(layer))
      if (std::find(list.begin(), list.end(), name) != list.end()) return true;
    return false;
  };
  for (const auto* list : {&options.hideLayers, &options.showLayers}) {
    for (const std::string& name : *list) {
      bool found = false;
      for (int index = 1; index <= map.numLayers() && !found; ++index) found = named({name}, *map.layer(index));
      if (!found) {
        std::cerr << "quarrow render: the map has no layer or group named '" << name << "'\n";
        return false;
      }
    }
  }
  for (int index = 1; index <= map.numLayers(); ++index) {
    quarrow::Layer& layer = *map.layer(index);
    if (named(options.hideLayers, layer)) layer.setVisible(false);
    if (!options.showLayers.empty() && !named(options.showLayers, layer)) layer.setVisible(false);
  }
  return true;
}

// The output of a whole-map picture: the map's pixels at the scale (or fitted
// into --size), at least one pixel a side.
struct WholePicture {
  double mapWidth = 0, mapHeight = 0, scale = 1;
  int width = 1, height = 1;
};

std::optional<WholePicture> wholePicture(const Value& stats, const RenderOptions& options) {
  WholePicture p;
  p.mapWidth = stats.get("width").asNumber(0);
  p.mapHeight = stats.get("height").asNumber(0);
  const double longest = std::max(p.mapWidth, p.mapHeight);
  if (options.size)
    p.scale = longest > 0 ? *options.size / longest : 1;
  else if (options.scale)
    p.scale = *options.scale;
  const double w = std::round(p.mapWidth * p.scale), h = std::round(p.mapHeight * p.scale);
  if (!(w <= kMaxPictureSide && h <= kMaxPictureSide)) {
    std::cerr << "quarrow render: the whole map at scale " << platform::formatNumber(p.scale) << " is "
              << platform::formatNumber(w) << " x " << platform::formatNumber(h) << " pixels, more than "
              << kMaxPictureSide << " a side; give --size, a smaller --scale or a view (--width, --height)\n";
    return std::nullopt;
  }
  p.width = std::max(1, static_cast<int>(w));
  p.height = std::max(1, static_cast<int>(h));
  return p;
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
  if (options.size && !options.wholeMap()) {
    std::cerr << "quarrow render: --size fits the whole map; it does not go with --viewpoint, --width or --height\n";
    return kUsage;
  }
  platform::RuntimeOptions runtimeOptions;
  runtimeOptions.outputWidth = options.width.value_or(480);
  runtimeOptions.outputHeight = options.height.value_or(320);
  std::optional<WholePicture> whole;
  std::optional<quarrow::core::LoadedMap> loaded;
  if (options.wholeMap()) {
    // The screen is the whole map: the content area is the map's pixels, the
    // picture those pixels at the scale. Nothing is culled away.
    if (!applySettings("render", settings)) return kUsage;
    // A picture of the whole map holds every tile: no drawing budget, unless one is
    // asked for, and then a tile it leaves out fails the render below.
    const bool budgetGiven = std::any_of(settings.begin(), settings.end(),
                                         [](const std::string& s) { return s.rfind("maxDrawnTiles=", 0) == 0; });
    if (!budgetGiven) quarrow::setPreference("maxDrawnTiles", Value(9.0e15));
    loaded = quarrow::loadMap(mapPath, baseDirectory(base));
    whole = wholePicture(loaded->stats, options);
    if (!whole) return kUsage;
    runtimeOptions.contentWidth = std::max(whole->mapWidth, 1.0);
    runtimeOptions.contentHeight = std::max(whole->mapHeight, 1.0);
    runtimeOptions.outputWidth = whole->width;
    runtimeOptions.outputHeight = whole->height;
    quarrow::screen::Metrics screen;
    screen.right = screen.width = runtimeOptions.contentWidth;
    screen.bottom = screen.height = runtimeOptions.contentHeight;
    screen.centerX = screen.width / 2;
    screen.centerY = screen.height / 2;
    quarrow::screen::set(screen);
  }
  Headless headless(runtimeOptions);
  if (!whole && !applySettings("render", settings)) return kUsage;
  // A whole orthogonal map: its tile layers paint their cells, with no display
  // object per tile. Other orientations are drawn through the display tree.
  const Value orientation = loaded ? loaded->mapData.get("orientation") : Value();
  const bool orthogonal = orientation.isAbsent() || orientation.asText() == "orthogonal";
  struct Painting {
    explicit Painting(bool on) { quarrow::TileLayer::setPaintingWholeLayers(on); }
    ~Painting() { quarrow::TileLayer::setPaintingWholeLayers(false); }
  } painting(whole && !options.tileObjects && orthogonal);
  Ref<quarrow::Map> map = headless.map =
      loaded ? quarrow::buildMap(*loaded) : quarrow::buildMap(Value(mapPath), baseDirectory(base));
  if (!chooseLayers(*map, options)) return kUsage;
  if (options.scale && !whole) {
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
  // Tiles the drawing budget kept out: the picture is written, for a look, but the
  // render failed.
  const bool incomplete = map->_drawBudgetWarned;

  auto renderer = platform::Renderer::headless(runtimeOptions.outputWidth, runtimeOptions.outputHeight);
  if (!renderer) return kEngineError;
  // A whole map is drawn over nothing, blended as Tiled blends; a view over the black
  // screen, as the game draws it.
  if (whole) {
    renderer->setBackground({0, 0, 0, 0});
    renderer->setExactBlending(true);
  }
  if (options.noSmoothing) renderer->setSmoothing(false);
  renderer->render(platform::Stage::current());
  std::error_code ec;
  std::filesystem::path out(options.out);
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
  if (!renderer->savePng(out)) return kEngineError;

  JsonObject summary;
  summary.field("out", Value(options.out))
      .field("width", Value(runtimeOptions.outputWidth))
      .field("height", Value(runtimeOptions.outputHeight));
  if (map->getViewpoint) {
    auto [vx, vy] = map->getViewpoint();
    Value point = Value::table();
    point.asTable()->append(vx);
    point.asTable()->append(vy);
    summary.field("viewpoint", point);
  }
  summary.field("scale", Value(whole ? whole->scale : map->xScale()))
      .field("drawnTiles", Value(static_cast<double>(drawnTiles(*map))));
  if (incomplete) {
    std::cerr << "quarrow render: the drawing budget (setting maxDrawnTiles) left tiles out; " << options.out
              << " is incomplete (" << drawnTiles(*map) << " tiles drawn)\n";
    return kEngineError;
  }
  if (whole) {
    std::size_t painted = 0;
    for (const quarrow::TileLayer& layer : map->layersOf<quarrow::TileLayer>()) painted += layer.paintedCount();
    summary.field("paintedTiles", Value(static_cast<double>(painted))).field("wholeMap", Value(true));
  }
  std::cout << summary.str() << '\n';
  return 0;
}

// The engine's console says only that a Lua map did not load. For a map author the
// reason matters (a syntax error and its line, a limit, a refused require), so the tool
// runs the map once more to fetch it and writes it to standard error.
void explainLuaFailure(const std::string& mapPath, const std::optional<std::string>& base) {
  const std::string why = quarrow::data::luaProblem(mapPath, baseDirectory(base));
  if (!why.empty()) std::cerr << "quarrow: " << mapPath << ": " << why << '\n';
}
#endif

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
  // Checked and capped before it is read: /dev/zero or a FIFO named here would
  // otherwise read until memory runs out, or wait for ever.
  std::optional<std::string> text;
  std::string why;
  if (file == "-") {
    text = platform::files::readSmallStream(STDIN_FILENO, kMaxPropertyFileBytes, &why);
  } else {
    text = platform::files::readSmallFile(file, kMaxPropertyFileBytes, &why);
  }
  if (!text) {
    std::cerr << "quarrow props: cannot read '" << file << "': " << why << '\n';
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

namespace {

constexpr const char* kCommands[] = {"inspect", "value", "props", "build", "render"};

#if defined(QUARROW_TOOL_READER)
// This program only reads: it loads no window, fonts, sound, picture codecs or Lua.
// Building, rendering and Lua maps are the work of quarrow-full, beside it, which
// is run in its place with the same command line.
int handOn(char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path full = (ec ? std::filesystem::path(argv[0]) : self).parent_path() / "quarrow-full";
  ::execv(full.c_str(), argv);
  std::cerr << "quarrow: " << full.string() << " could not be run (" << std::strerror(errno)
            << "); it builds, renders and reads Lua maps\n";
  return kEngineError;
}
#endif

// The first word that is not an option (nor the value of the tool's own
// --resources) must be a command; CLI11 alone would only say that it was not expected.
bool commandIsKnown(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--resources") {
      ++i;
      continue;
    }
    if (!arg.empty() && arg[0] == '-') continue;
    for (const char* command : kCommands)
      if (arg == command) return true;
    std::cerr << "quarrow: '" << arg << "' is not a command; the commands are";
    for (const char* command : kCommands) std::cerr << ' ' << command;
    std::cerr << " (quarrow --help)\n";
    return false;
  }
  return true;
}

}  // namespace

static int run(int argc, char** argv) {
  useStandardError();
  CLI::App app{"quarrow: inspect, build and render tile maps and read property texts as the engine does"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("quarrow ") + QUARROW_VERSION);
  std::string resources;
  app.add_option("--resources", resources,
                 "Resource root: the map and every file it names lie inside it (default: current directory)");

  std::string mapPath;
  std::optional<std::string> base;
  CLI::App* inspectCmd = app.add_subcommand("inspect", "Print a map's statistics, directories and layer tile bounds");
  inspectCmd->add_option("MAP", mapPath, "Map file (.json or .lua), relative to the base directory")->required();
  inspectCmd->add_option("--base", base, "Directory the map path is relative to (default: resource directory)");
  inspectCmd->add_option("--resources", resources, "Resource root: the map and every file it names lie inside it");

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
  buildCmd->add_option("--resources", resources, "Resource root: the map and every file it names lie inside it");
  buildCmd->add_option("--set", settings, "Engine setting KEY=VALUE, changed before the build (repeatable)");

  RenderOptions renderOptions;
  CLI::App* renderCmd = app.add_subcommand(
      "render",
      "Build a map headless and write it as a PNG: the whole map, or a view with --viewpoint/--width/--height");
  renderCmd->add_option("MAP", mapPath, "Map file (.json or .lua), relative to the base directory")->required();
  renderCmd->add_option("--out", renderOptions.out, "PNG file to write")->required();
  renderCmd->add_option("--base", base, "Directory the map path is relative to (default: resource directory)");
  renderCmd->add_option("--resources", resources, "Resource root: the map and every file it names lie inside it");
  renderCmd->add_option("--set", settings, "Engine setting KEY=VALUE, changed before the build (repeatable)");
  renderCmd->add_option("--viewpoint", renderOptions.viewpoint, "Map point X,Y to show at the screen centre");
  renderCmd->add_option("--scale", renderOptions.scale, "The map's scale (output pixels per map pixel)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            double d = 0;
            if (readNumber(text, d) != Reading::Number || !(d > 0)) return "a finite number above 0 is needed";
            return {};
          },
          "POSITIVE"));
  renderCmd->add_option("--width", renderOptions.width, "A view: output width in pixels (default 480)")
      ->check(CLI::Range(1, kMaxPictureSide));
  renderCmd->add_option("--height", renderOptions.height, "A view: output height in pixels (default 320)")
      ->check(CLI::Range(1, kMaxPictureSide));
  renderCmd->add_option("--size", renderOptions.size, "The whole map, fitted into SIZE x SIZE pixels")
      ->check(CLI::Range(1, kMaxPictureSide))
      ->excludes("--scale");
  renderCmd->add_option("--hide-layer", renderOptions.hideLayers, "A layer (or group) not to draw (repeatable)");
  renderCmd->add_option("--show-layer", renderOptions.showLayers,
                        "Draw only the layers (or groups) named so (repeatable)");
  renderCmd->add_flag("--tile-objects", renderOptions.tileObjects,
                      "The whole map: make a display object per tile, as a view does, rather than painting the "
                      "tiles of an orthogonal map straight from the cells");
  renderCmd->add_flag("--no-smoothing", renderOptions.noSmoothing,
                      "Sample scaled pictures (image layers, scaled objects) nearest rather than smoothly");

  if (!commandIsKnown(argc, argv)) return kUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version: printed as the result
    std::cerr << "quarrow: " << e.what() << "\n(quarrow --help, quarrow COMMAND --help)\n";
    return kUsage;
  }

#if defined(QUARROW_TOOL_READER)
  if (*buildCmd || *renderCmd || (*inspectCmd && std::filesystem::path(mapPath).extension() == ".lua"))
    return handOn(argv);
#endif
  if (!resources.empty()) platform::files::setResourceDirectory(resources);
  try {
    if (*inspectCmd || *buildCmd || *renderCmd) {
      chooseRoot(mapPath, base);
      try {
#if !defined(QUARROW_TOOL_READER)
        if (*buildCmd) return build(mapPath, base, settings);
        if (*renderCmd) return render(mapPath, base, settings, renderOptions);
#endif
        return inspect(mapPath, base);
      } catch (const quarrow::EngineError&) {
#if !defined(QUARROW_TOOL_READER)
        explainLuaFailure(mapPath, base);
#endif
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
