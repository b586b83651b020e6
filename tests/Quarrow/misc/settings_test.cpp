// The settings table: defaults, set/get rules and errors, the live math variables.
#include "Quarrow/quarrow_core/misc/settings.hpp"

#include <gtest/gtest.h>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "quarrow_platform/console/Console.hpp"

namespace settings = quarrow::settings;
using platform::Value;

namespace {
// The settings are shared by all tests, so the table is rebuilt before and after each one;
// otherwise a value set in one test would show up in the next.
struct SettingsTest : ::testing::Test {
  void SetUp() override { settings::reset(); }
  void TearDown() override { settings::reset(); }
  // The text of the single error line written by `run`, which must throw.
  template <class Fn>
  std::string errorOf(Fn run) {
    // The capture has to exist before `run` is called and still be alive when its lines are read.
    platform::console::Capture console;
    EXPECT_THROW(run(), quarrow::EngineError);
    // With nothing written the result is an empty string, so the caller's comparison fails instead
    // of indexing an empty list.
    return console.lines().empty() ? "" : console.lines()[0];
  }
};
}  // namespace

TEST_F(SettingsTest, Defaults) {
  struct Case {
    const char* key;
    Value value;
  };
  // A row with `Value()` expects an absent reading, which is also how a stored false reads.
  const Case cases[] = {
      {"displayBackgroundRectangle", Value()},
      {"dotImpliesTable", true},
      {"detectMapPath", true},
      {"spaceAfterEscapedPrefix", Value()},
      {"autoGenerateObjectShapes", true},
      {"ellipseRadiusMode", "min"},
      {"objTypeRectPointSquare", true},
      {"virtualObjectsVisible", true},
      {"enableCamera", true},
      {"defaultCameraTrackingLevel", 1},
      {"scaleCameraBoundsToScreen", true},
      {"enableTileCulling", true},
      {"redrawOnTileExistent", Value()},
      {"enableRotatedMapCulling", Value()},
      {"maxDrawnTiles", 1048576},
      {"maxMapFileBytes", 1073741824},
      {"maxJsonTreeBytes", 268435456},
      {"maxMapCells", 33554432},
      {"maxTemplateCopies", 1048576},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::get(c.key), c.value) << c.key;
  // The 19 rows above plus 6 more keys, among them `mathVariables`, `onRect` and `onPointBased`;
  // adding a setting changes this count.
  EXPECT_EQ(settings::keys().size(), 25u);
  // Each default must be accepted when written back. `set` rejects an absent value, so false
  // stands in for it.
  for (const auto& key : settings::keys())
    EXPECT_NO_THROW(settings::set(key, settings::get(key).isAbsent() ? Value(false) : settings::get(key)));
  Value math = settings::get("mathVariables");
  EXPECT_EQ(math.get("screenWidth"), Value(480));
  EXPECT_EQ(math.get("screenHeight"), Value(320));
}

TEST_F(SettingsTest, ShapeCallbacksStyleTheObject) {
  Value rect = Value::table();
  // The callback styles the table it is handed in place, so the results are read from `rect`
  // itself.
  settings::get("onRect")({rect});
  EXPECT_EQ(rect.get("strokeWidth"), Value(5));
  EXPECT_EQ(rect.get("fillColor").get(4), Value(0));
  EXPECT_EQ(rect.get("strokeColor").get(4), Value(0.5));
  Value line = Value::table();
  settings::get("onPointBased")({line});
  EXPECT_EQ(line.get("strokeWidth"), Value(5));
  EXPECT_TRUE(line.get("fillColor").isAbsent());
}

TEST_F(SettingsTest, FalseIsStoredButReadsAsAbsent) {
  // `get` gives the same absent value for a stored false and for an unknown key; only `set`
  // reports the unknown key.
  settings::set("enableCamera", false);
  EXPECT_TRUE(settings::get("enableCamera").isAbsent());
  EXPECT_TRUE(settings::get("noSuchSetting").isAbsent());
}

TEST_F(SettingsTest, Errors) {
  const std::string red = "\x1b[31m\x1b[1m", code = "\x1b[35m", tail = "\n(aborting)\x1b[30m\x1b[0m";
  EXPECT_EQ(errorOf([] { settings::set("noSuchSetting", 1); }),
            red + "Error: Unrecognized setting \"noSuchSetting\"." + tail);
  EXPECT_EQ(errorOf([] { settings::set("enableCamera", Value()); }), red + "Error: Missing one or more arguments to " +
                                                                         code + "settings.set()" + red + " (" + code +
                                                                         "quarrow.setPreference()" + red + ")" + tail);
  // A false key counts as a missing argument. The 30 characters compared are the 9 of the two
  // colour codes and the 21 of "Error: Missing one or".
  EXPECT_EQ(errorOf([] { settings::set(false, 1); }).substr(0, 30), (red + "Error: Missing one or").substr(0, 30));
  EXPECT_EQ(errorOf([] { settings::get(Value()); }), red + "Error: No argument passed to " + code + "settings.get()" +
                                                         red + " (" + code + "quarrow.getPreference()" + red + ")" +
                                                         tail);
  EXPECT_EQ(settings::get("enableCamera"), Value(true));  // unchanged by the failed calls
}

TEST_F(SettingsTest, MathVariablesAreTheLiveTable) {
  settings::setMathVariable("speed", 3);
  EXPECT_EQ(settings::get("mathVariables").get("speed"), Value(3));
  settings::removeMathVariable("speed");
  // Removing a name that was never set must pass quietly.
  settings::removeMathVariable("neverThere");
  EXPECT_TRUE(settings::get("mathVariables").get("speed").isAbsent());

  Value replacement = Value::table();
  // The given table itself becomes the live one, with no copy and no merge: `k` appears in
  // `replacement`, while `screenWidth` does not.
  settings::set("mathVariables", replacement);
  settings::setMathVariable("k", 1);
  EXPECT_EQ(replacement.get("k"), Value(1));
  EXPECT_TRUE(replacement.get("screenWidth").isAbsent());
}

TEST_F(SettingsTest, ScreenEntriesComeFromTheMetricsAtLoad) {
  // The width is read during `reset`, so it must be changed first.
  quarrow::screen::current().width = 1024;
  settings::reset();
  EXPECT_EQ(settings::get("mathVariables").get("screenWidth"), Value(1024));
  // The fixture restores only the settings. Putting the metrics back here lets the reset in
  // `TearDown` read the normal width again.
  quarrow::screen::reset();
}
