// Settings table with its defaults, created on first use. The shape callbacks
// style a display object through its fields (strokeWidth, strokeColor, fillColor).
#include "Quarrow/quarrow_core/misc/settings.hpp"

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"

namespace quarrow::settings {

namespace {

// Holds one process-wide settings table that makeDefaults() fills on first access and reset()
// replaces whole. The table doubles as the list of valid names: set() accepts a key only if a
// value is already stored under it. get() reads the same table but turns a stored false into an
// absent value, so callers can test a setting for presence alone. The math variables sit in a
// nested table with its own setters, which take names set() would refuse.
Value colour(double r, double g, double b, double a) { return Value::list({r, g, b, a}); }

// A callback taking one display object; `style` sets its fields.
template <class Fn>
Value objectCallback(Fn style) {
  // The lambda keeps its own copy of `style`, as it outlives this call; with no arguments it does
  // nothing.
  return Value(platform::Function([style](std::span<const Value> args) -> Value {
    if (!args.empty()) style(args[0]);
    return {};
  }));
}

Value makeDefaults() {
  Value t = Value::table();
  t.set("displayBackgroundRectangle", false);
  t.set("dotImpliesTable", true);
  t.set("detectMapPath", true);
  t.set("spaceAfterEscapedPrefix", false);
  t.set("autoGenerateObjectShapes", true);
  t.set("ellipseRadiusMode", "min");
  t.set("objTypeRectPointSquare", true);
  t.set("virtualObjectsVisible", true);
  t.set("enableCamera", true);
  t.set("defaultCameraTrackingLevel", 1);
  t.set("scaleCameraBoundsToScreen", true);
  t.set("enableTileCulling", true);
  t.set("onPointBased", objectCallback([](const Value& line) {
          line.set("strokeWidth", 5);
          line.set("strokeColor", colour(1, 1, 1, 0.5));
        }));
  auto filledShape = [](const Value& shape) {
    shape.set("fillColor", colour(0, 0, 0, 0));
    shape.set("strokeWidth", 5);
    shape.set("strokeColor", colour(1, 1, 1, 0.5));
  };
  t.set("onEllipse", objectCallback(filledShape));
  t.set("onImageObj", objectCallback([](const Value&) {}));
  t.set("onRect", objectCallback(filledShape));
  t.set("onObj", objectCallback([](const Value&) {}));
  t.set("redrawOnTileExistent", false);
  t.set("enableRotatedMapCulling", false);
  // Tiles the tile layers of one map may hold drawn at once, each counted with the
  // tables its dotted property names make: about 800 MB of tiles.
  t.set("maxDrawnTiles", 1048576);
  // What one map file may make as it is read (a map is outside input): the bytes of
  // the file and of each file it names, the decoded tree of a JSON map (as a Lua
  // map's), the cells of all its tile layers in every form (two 4096 x 4096 layers,
  // 128 MB), and the template properties copied into objects that add their own.
  t.set("maxMapFileBytes", 1073741824);
  t.set("maxJsonTreeBytes", 268435456);
  t.set("maxMapCells", 33554432);
  t.set("maxTemplateCopies", 1048576);
  Value math = Value::table();
  math.set("screenWidth", screen::current().width);
  math.set("screenHeight", screen::current().height);
  t.set("mathVariables", math);
  return t;
}

Value& table() {
  static Value settings = makeDefaults();
  return settings;
}

}  // namespace

const std::vector<std::string>& keys() {
  static const std::vector<std::string> names = {"displayBackgroundRectangle",
                                                 "dotImpliesTable",
                                                 "detectMapPath",
                                                 "spaceAfterEscapedPrefix",
                                                 "autoGenerateObjectShapes",
                                                 "ellipseRadiusMode",
                                                 "objTypeRectPointSquare",
                                                 "virtualObjectsVisible",
                                                 "enableCamera",
                                                 "defaultCameraTrackingLevel",
                                                 "scaleCameraBoundsToScreen",
                                                 "enableTileCulling",
                                                 "onPointBased",
                                                 "onEllipse",
                                                 "onImageObj",
                                                 "onRect",
                                                 "onObj",
                                                 "redrawOnTileExistent",
                                                 "enableRotatedMapCulling",
                                                 "maxDrawnTiles",
                                                 "maxMapFileBytes",
                                                 "maxJsonTreeBytes",
                                                 "maxMapCells",
                                                 "maxTemplateCopies",
                                                 "mathVariables"};
  return names;
}

void set(const Value& key, const Value& value) {
  // Only an absent value is refused, so false can be stored to switch a setting off.
  if (!key.truthy() || value.isAbsent())
    tellwick::error("Missing one or more arguments to `settings.set()` (`quarrow.setPreference()`)");
  // Looks at the raw table, not through get(): a setting stored as false would read as absent
  // there and could never be switched on again.
  if (table().get(key).isAbsent()) tellwick::error("Unrecognized setting \"" + key.toString() + "\".");
  table().set(key, value);
}

Value get(const Value& key) {
  if (key.isAbsent()) tellwick::error("No argument passed to `settings.get()` (`quarrow.getPreference()`)");
  Value v = table().get(key);
  // Only boolean false is hidden: after set("enableCamera", false) this gives absent, while a
  // stored 0 comes back as 0.
  if (v.isBoolean() && !v.asBoolean()) return {};
  return v;
}

// Relies on get() handing back the stored nested table itself, so the write lands in the settings.
void setMathVariable(const Value& name, const Value& value) { table().get("mathVariables").set(name, value); }

void removeMathVariable(const Value& name) { table().get("mathVariables").set(name, Value()); }

// Also drops math variables added since the last build.
void reset() { table() = makeDefaults(); }

}  // namespace quarrow::settings
