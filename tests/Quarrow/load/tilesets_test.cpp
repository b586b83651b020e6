// Tilesets: global ids counted over the tilesets, frame grids with margin and
// spacing, tile property sets by frame, image paths against the map's directory,
// the errors of missing images and fields, and tilesets kept in .tsj and .tsx files.
#include "Quarrow/quarrow_core/load/tilesets.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../picture_files.hpp"
#include "../engine_test_support.hpp"
#include "Quarrow/quarrow_core/core.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "load_fixture.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/testing/Harness.hpp"

using loadtest::coded;
using loadtest::errorLine;
using platform::Value;
using quarrow::tilesets::Tilesets;
namespace fs = std::filesystem;

namespace {

using enginetest::names;
using enginetest::writePicture;

// A tileset record with no margin or spacing unless changed afterwards.
Value tileset(const std::string& image, int imageWidth, int imageHeight, int tileWidth = 32, int tileHeight = 32) {
  // Text and whole numbers go in as plain values, so a case can spoil or drop one field with
  // `set`. The frame count follows from the declared sizes: 256 x 128 pixels with 32 x 32 tiles
  // gives 8 x 4 = 32 frames.
  return platform::makeTable({{"name", "set"},
                              {"image", image},
                              {"imagewidth", imageWidth},
                              {"imageheight", imageHeight},
                              {"tilewidth", tileWidth},
                              {"tileheight", tileHeight},
                              {"margin", 0},
                              {"spacing", 0}});
}

// Wraps the tilesets in a map record that holds nothing but the `tilesets` list, counted from 1 in
// the order given.
Value mapWith(std::initializer_list<Value> tilesets) {
  Value list = Value::table();
  // The list holds the same table as the caller's variable, not a copy. Tests rely on this: they
  // keep `entry` or `without`, run the loader on the record, and then read the merged fields
  // through their own variable.
  for (const Value& t : tilesets) list.asTable()->append(t);
  return platform::makeTable({{"tilesets", list}});
}

// Gives each test its own scratch directory, set as the resource root, and a headless harness
// whose console lines can be read back. Tests write pictures and tileset files under `scratch`,
// run the tileset code on a record, then check the result and the console.
struct TilesetTest : ::testing::Test {
  void SetUp() override {
    scratch = enginetest::scratchDirectory("quarrow_tilesets");
    platform::testing::HarnessOptions options;
    // The root has to be in the options before the harness is made from them, since the paths in
    // the tests are looked up against this directory.
    options.resources = scratch;
    harness = std::make_unique<platform::testing::Harness>(options);
  }
  void TearDown() override {
    // The harness goes first, while the files still exist. The image cache is process-wide, not
    // part of the fixture, so it is emptied here to keep pictures of one test from staying around
    // for the next.
    harness.reset();
    platform::images::clearCache();
    fs::remove_all(scratch);
  }

  void png(const std::string& relative, int w, int h) {
    // A failed ASSERT leaves this helper but not the test that called it. The test then goes on
    // without the picture, so the first failure in the output, the one with the file name, is the
    // one to look at.
    ASSERT_TRUE(writePicture(scratch / relative, w, h)) << relative;
  }
  void write(const std::string& relative, const std::string& text) {
    ASSERT_TRUE(platform::files::writeTextAtomic(scratch / relative, text)) << relative;
  }
  // Works on the text of the path alone: "maps/../a.png" becomes "a.png" without looking at the
  // disk, and symbolic links are not followed. Tests with links compare against `weakly_canonical`
  // instead.
  std::string resolved(const std::string& relative) const { return (scratch / relative).lexically_normal().string(); }
  // The end of the message for a picture outside the resources: it names them and how to set them.
  std::string outsideTheRoot() const {
    // Asks the platform for the directory rather than using `scratch`, so the expected text has
    // the path in the form the engine holds it. It therefore has to be called while the harness is
    // set up.
    return " is outside the resource directory (" + platform::files::resourceDirectory().string() +
           "), where maps and their files are read from; a game sets it with "
           "platform::files::setResourceDirectory(), the programs with --resources DIR.";
  }

  // Runs `fn`, which must stop with the engine error `message` as its last console line.
  void expectError(const std::function<void()>& fn, const std::string& message) {
    // Lines from an earlier step are dropped first, or an old error could pass for the one
    // expected now.
    harness->clearConsole();
    EXPECT_THROW(fn(), quarrow::EngineError) << message;
    // Stops here when nothing was printed, because `back()` on an empty list is undefined.
    ASSERT_FALSE(harness->consoleLines().empty()) << message;
    // The whole line is compared, colours and wording included, so a change to an engine message
    // must be made in these tests as well. Lines printed before it are not looked at here; tests
    // that care check the number of lines themselves.
    EXPECT_EQ(harness->consoleLines().back(), errorLine(coded(message)));
  }

  fs::path scratch;
  // Held by pointer so that TearDown can end the harness before the scratch directory is deleted.
  std::unique_ptr<platform::testing::Harness> harness;
};

// ---- get -------------------------------------------------------------------------

TEST_F(TilesetTest, GlobalIdsRunOverTheTilesetsInOrder) {
  png("a.png", 256, 128);  // 8 x 4 = 32 frames
  png("b.png", 256, 64);   // 8 x 2 = 16 frames
  Value second = tileset("b.png", 256, 64);
  second.set("firstgid", 500);  // never read: ids are counted here
  Value record = mapWith({tileset("a.png", 256, 128), second});

  auto sets = quarrow::tilesets::get(record, Value::table());
  // 32 frames of the first tileset and 16 of the second.
  ASSERT_EQ(sets->gidTable.size(), 48u);
  for (int g = 1; g <= 48; ++g) {
    const quarrow::tilesets::GidEntry* e = sets->entry(g);
    ASSERT_NE(e, nullptr) << g;
    // Tileset indices and the `gid` within a tileset both count from 1. Global id 32 is the last
    // frame of tileset 1, and 33 becomes tileset 2 with gid 33 - 32 = 1.
    EXPECT_EQ(e->tilesetIndex, g <= 32 ? 1 : 2) << g;
    EXPECT_EQ(e->gid, g <= 32 ? g : g - 32) << g;
  }
  // Both ends are checked: 0 stands before the first id and 49 is one past the last, and each
  // gives a null entry rather than a read outside the table.
  EXPECT_EQ(sets->entry(0), nullptr);
  EXPECT_EQ(sets->entry(49), nullptr);
  // The count is also written into the map record itself, so `get` changes the record it is given.
  EXPECT_EQ(record.get("highestGID"), Value(48));
  EXPECT_EQ(sets->highestGID(), 48);

  ASSERT_EQ(sets->sheets.size(), 2u);
  ASSERT_EQ(sets->layouts.size(), 2u);
  EXPECT_EQ(sets->sheets[0]->frameCount(), 32);
  EXPECT_EQ(sets->sheets[1]->frameCount(), 16);
  EXPECT_EQ(sets->sheets[0]->image()->path, resolved("a.png"));

  // Frame 10 is row 2, column 2.
  const Value layout = sets->layouts[0];
  // Frames run along the rows from 1. With 8 columns, frame 10 has nine frames before it: one full
  // row of 8 and one more, so x = 1 * 32 and y = 1 * 32.
  const Value frame10 = layout.get("frames").get(10);
  EXPECT_EQ(frame10.get("x"), Value(32));
  EXPECT_EQ(frame10.get("y"), Value(32));
  EXPECT_EQ(frame10.get("width"), Value(32));
  EXPECT_EQ(frame10.get("height"), Value(32));
  // The cut sheet and the layout table describe the same grid separately, so both are checked to
  // agree.
  EXPECT_EQ(sets->sheets[0]->frame(10).x, 32);
  EXPECT_EQ(sets->sheets[0]->frame(10).y, 32);
  EXPECT_EQ(layout.get("frames").length(), 32u);
  EXPECT_EQ(layout.get("sheetContentWidth"), Value(256));
  EXPECT_EQ(layout.get("sheetContentHeight"), Value(128));
  EXPECT_EQ(layout.get("width"), Value(32));
  EXPECT_EQ(layout.get("height"), Value(32));
  EXPECT_EQ(layout.get("sequence").get("start"), Value(1));
  EXPECT_EQ(layout.get("sequence").get("count"), Value(32));
  EXPECT_EQ(sets->layouts[1].get("sequence").get("count"), Value(16));

  // Building the same record again counts the same.
  auto again = quarrow::tilesets::get(record, Value::table());
  // If the second call counted on from the `highestGID` of 48 left in the record by the first, the
  // table would end up with 96 ids.
  EXPECT_EQ(again->gidTable.size(), 48u);
  EXPECT_EQ(record.get("highestGID"), Value(48));
  EXPECT_TRUE(harness->consoleLines().empty());
}

TEST_F(TilesetTest, GridsCountPartTilesAndPlaceFramesByMarginAndSpacing) {
  // One picture and its grid. `tile` serves as both width and height, and the expected positions
  // are written out by hand instead of being computed with a formula that could share a mistake
  // with the engine.
  struct Case {
    const char* what;
    int imageWidth, imageHeight, tile, margin, spacing;
    int columns, rows;
    std::vector<int> firstRowX;  // x of every frame of row 1
    int secondRowY;              // y of row 2 (-1: one row only)
  };
  // At 100 px, three tiles cover 96 and the last 4 px still open a fourth column. With margin 1
  // and spacing 2 the step is 32 + 2 = 34, so columns start at 1, 35 and 69. The second row starts
  // at 35 and ends at 67; the 3 px below it are just spacing and margin, so there is no third row.
  const Case cases[] = {
      {"whole tiles", 256, 128, 32, 0, 0, 8, 4, {0, 32, 64, 96, 128, 160, 192, 224}, 32},
      // The last column reaches past the image's edge and is still a frame.
      {"100 px with 32 px tiles", 100, 32, 32, 0, 0, 4, 1, {0, 32, 64, 96}, -1},
      {"margin 1, spacing 2", 102, 70, 32, 1, 2, 3, 2, {1, 35, 69}, 35},
      {"image smaller than a tile", 20, 20, 32, 0, 0, 1, 1, {0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness->clearConsole();
    // The position in the array makes the name, grid_0.png and so on, so no case reuses a picture
    // of another size from an earlier one. `c` has to stay a reference for this subtraction to
    // work.
    const std::string file = std::string("grid_") + std::to_string(&c - cases) + ".png";
    png(file, c.imageWidth, c.imageHeight);
    Value t = tileset(file, c.imageWidth, c.imageHeight, c.tile, c.tile);
    t.set("margin", c.margin);
    t.set("spacing", c.spacing);
    Value record = mapWith({t});
    auto sets = quarrow::tilesets::get(record, Value());
    const Value frames = sets->layouts[0].get("frames");
    // Stops the test on a wrong count, since the checks below index frames by these columns and
    // rows.
    ASSERT_EQ(frames.length(), static_cast<std::size_t>(c.columns * c.rows));
    EXPECT_EQ(record.get("highestGID"), Value(c.columns * c.rows));
    for (int col = 1; col <= c.columns; ++col) {
      // Frames count from 1 while the vector counts from 0, hence `col - 1`.
      EXPECT_EQ(frames.get(col).get("x"), Value(c.firstRowX[col - 1])) << col;
      EXPECT_EQ(frames.get(col).get("y"), Value(c.margin)) << col;
      EXPECT_EQ(frames.get(col).get("width"), Value(c.tile));
      EXPECT_EQ(sets->sheets[0]->frame(col).x, c.firstRowX[col - 1]);
    }
    if (c.secondRowY >= 0) {
      // The frame after the last column opens row 2. With 3 columns that is frame 4, at x 1 and y
      // 35.
      EXPECT_EQ(frames.get(c.columns + 1).get("x"), Value(c.firstRowX[0]));
      EXPECT_EQ(frames.get(c.columns + 1).get("y"), Value(c.secondRowY));
    }
    EXPECT_EQ(sets->sheets[0]->frameCount(), c.columns * c.rows);
    EXPECT_TRUE(harness->consoleLines().empty());
  }
}

TEST_F(TilesetTest, TilePropertySetsByFrameNumber) {
  png("a.png", 256, 128);
  png("b.png", 64, 32);
  Value withProperties = tileset("a.png", 256, 128);
  // The keys are tile ids as text, counted from 0, while frames count from 1: "0" goes to frame 1,
  // "5" to frame 6, and "40" would need frame 41.
  withProperties.set("tileproperties",
                     platform::makeTable({{"0", platform::makeTable({{"name", "wall"}, {"physics:radius", "16"}})},
                                          {"5", platform::makeTable({{"props:kind", "stone"}, {"size", "!math!2*21"}})},
                                          // Beyond the tileset's 32 frames: no frame takes it.
                                          {"40", platform::makeTable({{"name", "lost"}})}}));
  Value without = tileset("b.png", 64, 32);
  Value record = mapWith({withProperties, without});

  auto sets = quarrow::tilesets::get(record, Value());
  const Value first = sets->tileProperties[0];
  ASSERT_TRUE(first.isTable());
  EXPECT_EQ(first.asTable()->size(), 2u);  // frames 1 and 6 only
  ASSERT_TRUE(first.get(1).isTable());
  ASSERT_TRUE(first.get(6).isTable());
  // The values are converted when the set is made, expressions included.
  EXPECT_EQ(first.get(1).get("object").get("name"), Value("wall"));
  // The prefix before the colon picks the group: `physics:` goes into the first entry of the
  // `physics` list, `props:` into `props`, and a plain name into `object`. The text "16" arrives
  // as a number.
  EXPECT_EQ(first.get(1).get("physics").get(1).get("radius"), Value(16));
  EXPECT_EQ(first.get(6).get("props").get("kind"), Value("stone"));
  // The text after `!math!` is worked out, so "2*21" gives 42.
  EXPECT_EQ(first.get(6).get("object").get("size"), Value(42));

  // Without tileproperties: an empty table in the record and no property sets.
  EXPECT_TRUE(without.get("tileproperties").isTable());
  // Read through the test's own variable, which shares its table with the record: `get` put the
  // empty table there.
  EXPECT_TRUE(without.get("tileproperties").asTable()->empty());
  // A tileset without properties still takes its place in the list, which keeps `tileProperties`
  // in step with `sheets` and `layouts`.
  EXPECT_TRUE(sets->tileProperties[1].isTable());
  EXPECT_TRUE(sets->tileProperties[1].asTable()->empty());
}

TEST_F(TilesetTest, ImagePathsResolveAgainstTheMapDirectory) {
  struct Case {
    // The map's directory under the resource root, one name for each level; empty means the map
    // lies at the top.
    std::initializer_list<const char*> dirs;
    const char* image;
    const char* shown;  // the file the sheet is cut from, relative to the resources
  };
  // Each "../" takes away the last directory: from maps/level1, "../tiles/set.png" drops level1
  // and gives maps/tiles/set.png.
  const Case cases[] = {
      {{}, "top.png", "top.png"},  // "/" + path loses its "/"
      {{"maps"}, "tiles.png", "maps/tiles.png"},
      {{"maps"}, "../art/tiles.png", "art/tiles.png"},
      {{"maps", "level1"}, "../tiles/set.png", "maps/tiles/set.png"},
      // More "../" steps than directories: the top level.
      {{"maps"}, "../../../deep.png", "deep.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    // The picture is written just at the expected place, so a path resolved differently finds no
    // file and the build fails.
    png(c.shown, 64, 64);
    Value record = mapWith({tileset(c.image, 64, 64)});
    auto sets = quarrow::tilesets::get(record, names(c.dirs));
    ASSERT_TRUE(sets->sheets[0]);
    EXPECT_EQ(sets->sheets[0]->image()->path, resolved(c.shown));
  }
  EXPECT_TRUE(harness->consoleLines().empty());
}

TEST_F(TilesetTest, MissingImageStopsTheBuildNamingTheResolvedPath) {
  // The first tileset has its picture, so the build gets past it and stops at the second.
  png("maps/here.png", 64, 64);
  Value record = mapWith({tileset("here.png", 64, 64), tileset("gone.png", 64, 64)});
  expectError([&] { quarrow::tilesets::get(record, names({"maps"})); },
              "Tileset image (\"maps/gone.png\") not found (looked in " + resolved("maps") + ").");
  // The platform names the file it looked for, then the engine error follows.
  ASSERT_EQ(harness->consoleLines().size(), 2u);
  EXPECT_THAT(harness->consoleLines()[0], ::testing::HasSubstr(resolved("maps/gone.png")));
  // The stopped build leaves no id count behind in the record.
  EXPECT_FALSE(record.get("highestGID").truthy());

  // A leading "/" of the written path stays one "/" after the top level's own is
  // dropped: the path is absolute, and outside the resource directory.
  Value rooted = mapWith({tileset("/nowhere.png", 64, 64)});
  expectError([&] { quarrow::tilesets::get(rooted, Value()); }, "Tileset image (\"/nowhere.png\")" + outsideTheRoot());
}

// The file text contains NUL bytes, so its length is passed explicitly; without it the string
// would end at the first one. Only part of the message is compared, which is why `expectError` is
// not used.
TEST_F(TilesetTest, APictureOfAKindTheEngineDoesNotReadSaysSo) {
  // Found, but a GIF: not "not found".
  write("maps/walls.gif", std::string("GIF89a\x40\0\x40\0", 10));
  Value record = mapWith({tileset("walls.gif", 64, 64)});
  harness->clearConsole();
  EXPECT_THROW(quarrow::tilesets::get(record, names({"maps"})), quarrow::EngineError);
  ASSERT_FALSE(harness->consoleLines().empty());
  EXPECT_THAT(harness->consoleLines().back(),
              ::testing::HasSubstr("Tileset image (\"maps/walls.gif\") is a GIF picture, a kind the engine does not "
                                   "read: save it as PNG (JPEG and BMP are read too)."));
}

// The picture's header is read before it is decoded: one far larger than the
// tileset says, or past the platform's limits, stops the build.
TEST_F(TilesetTest, PicturesFarLargerThanDeclaredOrPastTheLimitsAreRefused) {
  // For a tileset declaring 256 x 32, twice the size is 512 x 64. "double" sits exactly on that
  // bound and passes, while "wider" and "taller" are one pixel over on one side each. A picture
  // smaller than declared is accepted.
  png("exact.png", 256, 32);
  png("double.png", 512, 64);
  png("wider.png", 513, 32);
  png("taller.png", 256, 65);
  png("smaller.png", 128, 16);
  // One pixel over the side limit but far below the total of 67108864, so the side limit is tested
  // alone. Its case declares the true size, which keeps the 2 times rule out of it.
  png("long.png", 16385, 1);
  ASSERT_TRUE(picturefiles::writeBytes(scratch / "huge.png", picturefiles::forgedPng(20000, 20000)));
  const std::string limits = "; a picture may have at most 16384 a side and 67108864 in all.";
  struct Case {
    const char* image;
    int declaredWidth, declaredHeight, tile;
    std::string message;  // empty: the tileset builds
  };
  // "huge" breaks both rules, since 20000 is over 16384 and also over 512, and is reported for the
  // limits. The expected message thus fixes which of the two checks speaks first.
  const Case cases[] = {
      {"exact.png", 256, 32, 32, ""},
      {"double.png", 256, 32, 32, ""},
      {"smaller.png", 256, 32, 32, ""},
      {"wider.png", 256, 32, 32,
       "Tileset 'set': its image (\"wider.png\") is 513 x 32 pixels, more than 2 times the 256 x 32 the tileset "
       "declares."},
      {"taller.png", 256, 32, 32,
       "Tileset 'set': its image (\"taller.png\") is 256 x 65 pixels, more than 2 times the 256 x 32 the tileset "
       "declares."},
      {"huge.png", 256, 32, 32, "Tileset 'set': its image (\"huge.png\") is 20000 x 20000 pixels" + limits},
      {"long.png", 16385, 1, 1, "Tileset 'set': its image (\"long.png\") is 16385 x 1 pixels" + limits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    harness->clearConsole();
    Value record = mapWith({tileset(c.image, c.declaredWidth, c.declaredHeight, c.tile, c.tile)});
    if (c.message.empty()) {
      auto sets = quarrow::tilesets::get(record, Value::table());
      ASSERT_EQ(sets->sheets.size(), 1u);
      // Eight ids come from the declared 256 x 32, not from the picture: the 512 x 64 file would
      // give 32 frames and the 128 x 16 one 4.
      EXPECT_EQ(sets->gidTable.size(), 8u);
      EXPECT_TRUE(harness->consoleLines().empty());
      continue;
    }
    expectError([&] { quarrow::tilesets::get(record, Value::table()); }, c.message);
    // Refused from the header: the image loader never saw the picture.
    EXPECT_EQ(harness->consoleLines().size(), 1u);
  }
}

TEST_F(TilesetTest, MalformedTilesetsAreReportedByNameAndField) {
  png("a.png", 64, 64);
  struct Case {
    const char* field;
    Value value;  // absent: the field is removed
    std::string message;
  };
  // Some values sit just outside a range: tile sizes start at 1, while spacing and margin may be
  // 0. The text "64" is refused, not converted. A margin of 40 on both sides takes 80 of the 64
  // pixels, so no tile fits.
  const Case cases[] = {
      {"image", Value(), "Tileset 'set' has no `image`."},
      {"image", Value(3), "Tileset 'set': `image` must be a path text."},
      {"imagewidth", Value(), "Tileset 'set' has no `imagewidth`."},
      {"imageheight", Value(), "Tileset 'set' has no `imageheight`."},
      {"tilewidth", Value(), "Tileset 'set' has no `tilewidth`."},
      {"tileheight", Value(), "Tileset 'set' has no `tileheight`."},
      {"margin", Value(), "Tileset 'set' has no `margin`."},
      {"spacing", Value(), "Tileset 'set' has no `spacing`."},
      {"tilewidth", Value(0), "Tileset 'set': `tilewidth` must be a whole number from 1 to 16777216."},
      {"spacing", Value(1.5), "Tileset 'set': `spacing` must be a whole number from 0 to 16777216."},
      {"imagewidth", Value("64"), "Tileset 'set': `imagewidth` must be a whole number from 0 to 16777216."},
      {"margin", Value(40),
       "Tileset 'set' holds no tiles: its image is 64 x 64 pixels with a margin of 40 and a "
       "spacing of 0."},
      {"tileproperties", Value("x"), "Tileset 'set': `tileproperties` must be a table."},
      {"name", Value(), "Tileset 1 has no `image`."},  // with `image` also removed below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Value t = tileset("a.png", 64, 64);
    t.set(c.field, c.value);
    // Without a name the message falls back to the tileset's position, counted from 1. The missing
    // name is no error by itself, so `image` is removed too to make one appear.
    if (std::string(c.field) == "name") t.set("image", Value());
    Value record = mapWith({t});
    expectError([&] { quarrow::tilesets::get(record, Value()); }, c.message);
  }

  // Each field is at its highest allowed value, so the field checks pass and the total has to
  // catch it: 16777216 * 16777216 is 2 to the power 48, about 2.8e14, which does not fit in 32
  // bits.
  Value tooMany = tileset("a.png", 16777216, 16777216, 1, 1);
  Value record = mapWith({tooMany});
  expectError([&] { quarrow::tilesets::get(record, Value()); },
              "Tileset 'set' would make 2.8147497671066e+14 tiles; the tilesets of a map may hold 1048576 in all.");
}

// ---- tilesets in files of their own -------------------------------------------------

const char* kTsj = R"({
  "type": "tileset", "name": "walls", "tilewidth": 32, "tileheight": 32, "spacing": 0, "margin": 0,
  "tilecount": 8, "columns": 4, "image": "walls.png", "imagewidth": 128, "imageheight": 64,
  "properties": [{"name": "material", "type": "string", "value": "stone"}],
  "tiles": [
    {"id": 3, "properties": [{"name": "physics:enabled", "type": "bool", "value": true},
                             {"name": "name", "type": "string", "value": "wall"}]},
    {"id": 5, "animation": [{"tileid": 5, "duration": 100}, {"tileid": 6, "duration": 100}]}
  ]
})";

// Margin and spacing are left out, one property has no type and so is text, `note` keeps its value
// as element text over two lines, and `extra` nests further properties. Tile 6 has an animation
// but no properties.
const char* kTsx = R"(<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" tiledversion="1.10.2" name="holes" tilewidth="16" tileheight="16" tilecount="8" columns="4">
 <image source="img/holes.png" width="64" height="32"/>
 <properties>
  <property name="depth" type="int" value="3"/>
 </properties>
 <tile id="0">
  <properties>
   <property name="name" value="hole"/>
   <property name="physics:isSensor" type="bool" value="true"/>
   <property name="physics:radius" type="float" value="7.5"/>
   <property name="note">two
lines</property>
   <property name="extra" type="class" propertytype="Extra">
    <properties><property name="level" type="int" value="2"/></properties>
   </property>
  </properties>
 </tile>
 <tile id="6">
  <animation><frame tileid="6" duration="250"/><frame tileid="7" duration="250"/></animation>
 </tile>
</tileset>
)";

// A tileset as a map refers to it: an id and a path. It has no `image` or sizes yet, so
// `resolveExternal` has to fill it in before `get` can build from it.
Value externalEntry(const std::string& source, int firstgid = 1) {
  return platform::makeTable({{"firstgid", firstgid}, {"source", source}});
}

TEST_F(TilesetTest, JsonTilesetFileIsMergedWithItsImageRelativeToTheMap) {
  write("tilesets/walls.tsj", kTsj);
  png("tilesets/walls.png", 128, 64);
  Value entry = externalEntry("../tilesets/walls.tsj");
  Value record = mapWith({entry});
  quarrow::tilesets::resolveExternal(record, "maps", std::nullopt);

  EXPECT_EQ(entry.get("name"), Value("walls"));
  // The file says "walls.png", meant from its own directory tilesets. Rewritten from the map's
  // directory maps, it becomes "../tilesets/walls.png", the form that `get` resolves below.
  EXPECT_EQ(entry.get("image"), Value("../tilesets/walls.png"));
  EXPECT_EQ(entry.get("imagewidth"), Value(128));
  EXPECT_EQ(entry.get("tilecount"), Value(8));
  EXPECT_EQ(entry.get("firstgid"), Value(1));
  EXPECT_EQ(entry.get("properties").get("material"), Value("stone"));
  // Tile properties in the same form as an embedded tileset's.
  const Value props = entry.get("tileproperties");
  ASSERT_TRUE(props.isTable());
  // Tile 5 has just an animation, so it adds no property table.
  EXPECT_EQ(props.asTable()->size(), 1u);
  EXPECT_EQ(props.get("3").get("physics:enabled"), Value(true));
  EXPECT_EQ(props.get("3").get("name"), Value("wall"));
  // `tiles` is read by position, not by id: entry 2 is the tile with id 5, and its second
  // animation frame shows tile 6.
  EXPECT_EQ(entry.get("tiles").get(2).get("animation").get(2).get("tileid"), Value(6));

  auto sets = quarrow::tilesets::get(record, names({"maps"}));
  EXPECT_EQ(sets->sheets[0]->image()->path, resolved("tilesets/walls.png"));
  // Tile id 3 is frame 4, and `physics:enabled` ends up in `options` as `physicsExistent`.
  EXPECT_EQ(sets->tileProperties[0].get(4).get("options").get("physicsExistent"), Value(true));
  EXPECT_EQ(sets->tileProperties[0].get(4).get("object").get("name"), Value("wall"));
  EXPECT_TRUE(harness->consoleLines().empty());
}

TEST_F(TilesetTest, XmlTilesetFileIsMergedWithTypedProperties) {
  write("maps/sets/holes.tsx", kTsx);
  png("maps/sets/img/holes.png", 64, 32);
  // The 9 is deliberately not the first id: the table built below still has 8 entries, counted
  // from 1.
  Value entry = externalEntry("sets/holes.tsx", 9);
  Value record = mapWith({entry});
  quarrow::tilesets::resolveExternal(record, "maps", std::nullopt);

  EXPECT_EQ(entry.get("name"), Value("holes"));
  EXPECT_EQ(entry.get("image"), Value("sets/img/holes.png"));
  EXPECT_EQ(entry.get("imagewidth"), Value(64));
  EXPECT_EQ(entry.get("imageheight"), Value(32));
  EXPECT_EQ(entry.get("tilewidth"), Value(16));
  EXPECT_EQ(entry.get("columns"), Value(4));
  EXPECT_EQ(entry.get("margin"), Value(0));  // left out of the file because it is 0
  EXPECT_EQ(entry.get("spacing"), Value(0));
  EXPECT_EQ(entry.get("properties").get("depth"), Value(3));
  const Value tile0 = entry.get("tileproperties").get("0");
  EXPECT_EQ(tile0.get("name"), Value("hole"));
  EXPECT_EQ(tile0.get("physics:isSensor"), Value(true));
  EXPECT_EQ(tile0.get("physics:radius"), Value(7.5));
  EXPECT_EQ(tile0.get("note"), Value("two\nlines"));
  // A property of type class becomes a table of its own, with its members converted by their
  // types.
  EXPECT_EQ(tile0.get("extra").get("level"), Value(2));
  EXPECT_EQ(entry.get("tileproperties").asTable()->size(), 1u);
  const Value animation = entry.get("tiles").get(2).get("animation");
  EXPECT_EQ(entry.get("tiles").get(2).get("id"), Value(6));
  ASSERT_EQ(animation.length(), 2u);
  EXPECT_EQ(animation.get(2).get("tileid"), Value(7));
  EXPECT_EQ(animation.get(2).get("duration"), Value(250));

  auto sets = quarrow::tilesets::get(record, names({"maps"}));
  EXPECT_EQ(sets->sheets[0]->image()->path, resolved("maps/sets/img/holes.png"));
  // 64 x 32 pixels in tiles of 16 make 4 x 2 = 8 frames.
  EXPECT_EQ(sets->gidTable.size(), 8u);
  EXPECT_EQ(sets->tileProperties[0].get(1).get("physics").get(1).get("isSensor"), Value(true));
}

TEST_F(TilesetTest, LoadMapReadsTilesetFilesBesideAMapInABaseDirectory) {
  const fs::path base = scratch / "base";
  ASSERT_TRUE(platform::files::writeTextAtomic(base / "levels/holes.tsx", kTsx));
  ASSERT_TRUE(platform::files::writeTextAtomic(
      base / "levels/m.json",
      R"({"width": 2, "height": 1, "tilewidth": 16, "tileheight": 16, "orientation": "orthogonal",
          "layers": [{"type": "tilelayer", "name": "t", "width": 2, "height": 1, "data": [1, 9]}],
          "tilesets": [{"firstgid": 1, "source": "holes.tsx"}]})"));
  // The map path is taken from `base` instead of the resource root. No picture is written in this
  // test, so loading has to succeed without opening one.
  quarrow::core::LoadedMap loaded = quarrow::core::loadMap("levels/m.json", base);
  const Value entry = loaded.mapData.get("tilesets").get(1);
  EXPECT_EQ(entry.get("name"), Value("holes"));
  // Map and tileset file share the directory levels, so the image path stays as the file has it
  // and does not gain "levels/".
  EXPECT_EQ(entry.get("image"), Value("img/holes.png"));
  EXPECT_EQ(entry.get("tileproperties").get("0").get("name"), Value("hole"));
}

TEST_F(TilesetTest, AbsoluteSourceInsideTheRootIsFollowed) {
  write("tilesets/walls.tsj", kTsj);
  Value entry = externalEntry((scratch / "tilesets/walls.tsj").string());
  Value record = mapWith({entry});
  quarrow::tilesets::resolveExternal(record, "maps/deep", std::nullopt);
  // The map lies two levels down, so the absolute source turns into a path with two "../" steps,
  // and the image is again relative to the map.
  EXPECT_EQ(entry.get("image"), Value("../../tilesets/walls.png"));
}

// Every file a map names is checked where it leads once its links are followed:
// a link inside the resource directory to a file or folder outside it is refused
// like a path that leaves it, and a link that stays inside is followed.
TEST_F(TilesetTest, FilesAreCheckedWhereTheirLinksLead) {
  // A sibling of the scratch directory, so it lies outside the resource root and TearDown does not
  // delete it.
  const fs::path outside = scratch.parent_path() / (scratch.filename().string() + "_outside");
  // Clears what a stopped run may have left under the same name.
  fs::remove_all(outside);
  ASSERT_TRUE(platform::files::writeTextAtomic(outside / "walls.tsj", kTsj));
  ASSERT_TRUE(platform::files::writeTextAtomic(outside / "art/walls.tsj", kTsj));
  png("maps/inside.png", 64, 64);
  // Written directly, since `png` puts its files under `scratch`. The file really exists, so a
  // refusal cannot be mistaken for a missing picture.
  enginetest::writePicture(outside / "secret.png", 64, 64);
  write("maps/far.tsj", R"({"name": "far", "image": "../img/linked/secret.png", "imagewidth": 64,
                            "imageheight": 64, "tilewidth": 32, "tileheight": 32})");
  fs::create_symlink(outside / "walls.tsj", scratch / "maps/linked.tsj");
  // Nothing has been written under img yet, and a link cannot be made in a directory that does not
  // exist. The maps directory came with the files above.
  fs::create_directories(scratch / "img");
  fs::create_symlink(outside / "art", scratch / "maps/art");
  fs::create_symlink(outside, scratch / "img/linked");
  fs::create_symlink(outside / "secret.png", scratch / "maps/secret.png");
  fs::create_symlink(scratch / "maps/inside.png", scratch / "maps/alias.png");
  fs::create_symlink(scratch / "maps/far.tsj", scratch / "maps/alias.tsj");

  const std::string outsideFile = " is outside the directory the map is read from.";
  struct FileCase {
    const char* source;
    std::string message;  // empty: the file is read
  };
  // The first two are refused at the tileset file, through a linked file and a linked folder.
  // "alias.tsj" stays inside and is read, so its error names the file it leads to, maps/far.tsj,
  // and concerns the image that leaves through img/linked.
  const FileCase files[] = {
      {"linked.tsj", "Tileset file 'linked.tsj'" + outsideFile},
      {"art/walls.tsj", "Tileset file 'art/walls.tsj'" + outsideFile},
      {"alias.tsj", "Tileset file 'maps/far.tsj': its image '../img/linked/secret.png'" + outsideFile},
  };
  for (const FileCase& c : files) {
    SCOPED_TRACE(c.source);
    Value record = mapWith({externalEntry(c.source)});
    expectError([&] { quarrow::tilesets::resolveExternal(record, "maps", std::nullopt); }, c.message);
  }

  const std::string outsideImage = "\")" + outsideTheRoot();
  struct ImageCase {
    const char* image;
    std::initializer_list<const char*> dirs;
    std::string message;  // empty: the sheet is cut from `inside.png`
  };
  // The message shows the path after the map's directory is applied, not the link's target:
  // "../img/linked/secret.png" from maps appears as "img/linked/secret.png".
  const ImageCase images[] = {
      {"secret.png", {"maps"}, "Tileset image (\"maps/secret.png" + outsideImage},
      {"../img/linked/secret.png", {"maps"}, "Tileset image (\"img/linked/secret.png" + outsideImage},
      {"x/../../outside/secret.png", {}, "Tileset image (\"x/../../outside/secret.png" + outsideImage},
      {"alias.png", {"maps"}, ""},
  };
  std::string absolute = (outside / "secret.png").string();
  for (const ImageCase& c : images) {
    SCOPED_TRACE(c.image);
    Value record = mapWith({tileset(c.image, 64, 64)});
    if (c.message.empty()) {
      auto sets = quarrow::tilesets::get(record, names(c.dirs));
      ASSERT_TRUE(sets->sheets[0]);
      // The sheet reports the file the link leads to, not alias.png. `weakly_canonical` also
      // follows any links in the path of the scratch directory itself.
      EXPECT_EQ(sets->sheets[0]->image()->path, fs::weakly_canonical(scratch / "maps/inside.png").string());
    } else {
      expectError([&] { quarrow::tilesets::get(record, names(c.dirs)); }, c.message);
    }
  }
  Value record = mapWith({tileset(absolute, 64, 64)});
  expectError([&] { quarrow::tilesets::get(record, Value()); }, "Tileset image (\"" + absolute + outsideImage);
  // An ASSERT that fails earlier skips this line, which the removal at the start makes up for when
  // the name is the same.
  fs::remove_all(outside);
}

TEST_F(TilesetTest, UnreadableOrEscapingTilesetFilesAreErrors) {
  write("maps/bad.tsx", "<tileset name=\"x\"><image source=\"a.png\"</tileset>");
  write("maps/bad.tsj", "{\"name\": ");
  write("maps/list.json", "[1, 2]");
  write("maps/notset.tsx", "<map width=\"2\"/>");
  write("maps/far.tsx",
        "<tileset name=\"far\"><image source=\"../../../x.png\" width=\"32\" height=\"32\"/></tileset>");
  write("maps/set.txt", "");
  write("maps/props.tsj", R"({"name": "p", "properties": [{"type": "string", "value": "no name"}]})");
  // `prefix` is for the broken XML, where the parser's own wording follows the opening bracket and
  // is not pinned down here.
  struct Case {
    std::string source;
    std::string message;  // the whole message, or its start when `prefix`
    bool prefix = false;
  };
  // The extension decides how a file is read, so "set.txt" is refused for its kind. "list.json" is
  // valid JSON but a list, not a record. From maps, "../../outside.tsx" climbs one level above the
  // root and is reported as outside, not as unreadable.
  const Case cases[] = {
      {"none.tsx", "Tileset file 'maps/none.tsx' could not be read."},
      {"bad.tsx", "Tileset file 'maps/bad.tsx' could not be decoded (XML: ", true},
      {"bad.tsj", "Tileset file 'maps/bad.tsj' could not be decoded (not a JSON tileset record)."},
      {"list.json", "Tileset file 'maps/list.json' could not be decoded (not a JSON tileset record)."},
      {"notset.tsx", "Tileset file 'maps/notset.tsx' could not be decoded (no <tileset> element)."},
      {"props.tsj",
       "Tileset file 'maps/props.tsj' could not be decoded (tileset 'p': property 1 of its property "
       "list has no name)."},
      {"set.txt", "Tileset file 'maps/set.txt' is neither JSON (.tsj, .json) nor XML (.tsx)."},
      {"../../outside.tsx", "Tileset file '../../outside.tsx' is outside the directory the map is read from."},
      {"/etc/passwd.tsx", "Tileset file '/etc/passwd.tsx' is outside the directory the map is read from."},
      {"far.tsx",
       "Tileset file 'maps/far.tsx': its image '../../../x.png' is outside the directory the map is "
       "read from."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Value record = mapWith({externalEntry(c.source)});
    harness->clearConsole();
    EXPECT_THROW(quarrow::tilesets::resolveExternal(record, "maps", std::nullopt), quarrow::EngineError);
    // One line and no more: unlike a missing picture, a bad tileset file brings no platform
    // message before the engine error.
    ASSERT_EQ(harness->consoleLines().size(), 1u);
    const std::string& line = harness->consoleLines()[0];
    if (c.prefix)
      EXPECT_THAT(line, ::testing::StartsWith("\x1b[31m\x1b[1mError: " + c.message));
    else
      EXPECT_EQ(line, errorLine(coded(c.message)));
  }

  // A number in place of the path is caught before any file is sought. The entry has no name yet,
  // so the message gives its position.
  Value noSource = mapWith({platform::makeTable({{"firstgid", 1}, {"source", 4}})});
  expectError([&] { quarrow::tilesets::resolveExternal(noSource, "maps", std::nullopt); },
              "Tileset 1: `source` must be a path text.");
}

}  // namespace
