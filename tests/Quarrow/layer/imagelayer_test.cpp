// Image layers: the picture's path against the map's directory, its top-left
// corner at the layer's position, props and layer fields from the properties, a
// missing picture, and destroy.
#include "Quarrow/quarrow_core/layer/imagelayer.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../../picture_files.hpp"
#include "../engine_test_support.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/testing/Harness.hpp"

using platform::Value;
using quarrow::ImageLayer;
namespace fs = std::filesystem;

namespace {

using enginetest::names;
using enginetest::writePicture;

// Each test runs against its own resource root, so a relative picture path resolves inside the
// scratch folder. The harness has to exist before the map, since display objects are made within a
// running platform.
struct ImageLayerTest : ::testing::Test {
  void SetUp() override {
    scratch = enginetest::scratchDirectory("quarrow_imagelayer");
    platform::testing::HarnessOptions options;
    options.resources = scratch;
    harness = std::make_unique<platform::testing::Harness>(options);
    map = quarrow::Map::create();
  }
  // The map reference goes first, while the platform it belongs to still stands. Several tests
  // write a pic.png of different size, so the picture cache is emptied too, or a later test could
  // be handed an earlier test's pixels.
  void TearDown() override {
    map = nullptr;
    harness.reset();
    platform::images::clearCache();
    fs::remove_all(scratch);
  }

  // A failed ASSERT in a helper leaves just the helper: the test itself runs on, and the streamed
  // file name tells which picture could not be written.
  void png(const std::string& relative, int w, int h) {
    ASSERT_TRUE(writePicture(scratch / relative, w, h)) << relative;
  }
  // Normalises by text alone and does not ask the disk, so it also gives the expected path of a
  // picture that does not exist, as the missing-picture test needs.
  std::string resolved(const std::string& relative) const { return (scratch / relative).lexically_normal().string(); }

  fs::path scratch;
  std::unique_ptr<platform::testing::Harness> harness;
  platform::Ref<quarrow::Map> map;
};

// Builds a fresh table on each call, so cases do not share state. The given fields are set after
// the defaults and therefore replace them; the name "bg" is the one the repeat warning is later
// expected to quote.
Value layerRecord(std::initializer_list<std::pair<Value, Value>> fields) {
  Value record = platform::makeTable({{"type", "imagelayer"}, {"name", "bg"}, {"visible", true}});
  for (const auto& [k, v] : fields) record.set(k, v);
  return record;
}

TEST_F(ImageLayerTest, PicturePathFollowsTheMapDirectory) {
  struct Case {
    std::initializer_list<const char*> dirs;
    const char* image;
    const char* shown;
  };
  // A leading ".." takes back one of the map's directories: from maps/levels, "../art/sky.png"
  // gives maps/art/sky.png. The last case has one ".." more than there are directories, and the
  // picture is still looked for at the resource root, as far.png.
  const Case cases[] = {
      {{"maps"}, "bg.png", "maps/bg.png"},  // a map loaded from maps/frog1.json
      {{}, "bg.png", "bg.png"},             // a map at the top level
      {{"maps", "levels"}, "../art/sky.png", "maps/art/sky.png"},
      {{"maps"}, "../../far.png", "far.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    png(c.shown, 8, 8);
    auto layer = ImageLayer::createLayer(*map, layerRecord({{"image", c.image}}), names(c.dirs));
    ASSERT_TRUE(layer->image);
    auto* picture = static_cast<platform::Image*>(layer->image.get());
    ASSERT_TRUE(picture->image());
    EXPECT_EQ(picture->image()->path, resolved(c.shown));
    EXPECT_EQ(picture->parent(), layer.get());
    // The picture is reachable from scripts as the layer's `image` field, and must be the same
    // object as the C++ member, not a second one.
    EXPECT_EQ(layer->field("image"), layer->image.value());
  }
  EXPECT_TRUE(harness->consoleLines().empty());
}

TEST_F(ImageLayerTest, TopLeftCornerAtTheLayerPosition) {
  png("pic.png", 100, 50);
  struct Case {
    const char* what;
    Value record;
    double centreX, centreY;
  };
  // A picture is positioned by its centre, so the expected values are the corner plus half of 100
  // x 50: x 10 gives 10 + 50 = 60 and y 20 gives 20 + 25 = 45. In the third case offsetx 50 adds
  // nothing: 1 + 50 = 51.
  const Case cases[] = {
      {"x and y", layerRecord({{"image", "pic.png"}, {"x", 10}, {"y", 20}}), 60, 45},
      // Offsets place the layer, not the picture in it: the map build moves the layer.
      {"offsets only", layerRecord({{"image", "pic.png"}, {"offsetx", 5}, {"offsety", 7}}), 50, 25},
      {"x and y with offsets", layerRecord({{"image", "pic.png"}, {"x", 1}, {"y", 2}, {"offsetx", 50}}), 51, 27},
      {"no position", layerRecord({{"image", "pic.png"}}), 50, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto layer = ImageLayer::createLayer(*map, c.record, Value());
    ASSERT_TRUE(layer->image);
    EXPECT_EQ(layer->image->width(), 100);  // natural size, no zoom
    EXPECT_EQ(layer->image->height(), 50);
    EXPECT_DOUBLE_EQ(layer->image->x(), c.centreX);
    EXPECT_DOUBLE_EQ(layer->image->y(), c.centreY);
    // The record's x and y move the picture inside the group, and the group itself stays at the
    // origin. Were both moved, the position would count twice.
    EXPECT_EQ(layer->x(), 0);
    EXPECT_EQ(layer->y(), 0);
  }
}

TEST_F(ImageLayerTest, PropertiesGiveLayerFieldsAndProps) {
  png("pic.png", 4, 4);
  // The prefix picks the target: "props:" fills the props table, while "layer:" and unprefixed
  // names become fields of the layer. The texts are converted on the way, so "0.5" arrives as a
  // number and "\"deep\"" as the text between its inner quotes.
  Value properties = platform::makeTable({{"props:kind", "sky"},
                                          {"xParallax", "0.5"},
                                          {"layer:speed", "12"},
                                          {"image:name", "ignored"},
                                          {"physics:radius", "16"},
                                          {"nested.key", "\"deep\""}});
  auto layer = ImageLayer::createLayer(*map, layerRecord({{"image", "pic.png"}, {"properties", properties}}), Value());
  ASSERT_TRUE(layer->props().isTable());
  EXPECT_EQ(layer->props().get("kind"), Value("sky"));
  // A size of one shows that none of the other five entries leaked into props.
  EXPECT_EQ(layer->props().asTable()->size(), 1u);
  EXPECT_EQ(layer->field("xParallax"), Value(0.5));
  EXPECT_EQ(layer->field("speed"), Value(12));
  EXPECT_EQ(layer->field("nested").get("key"), Value("deep"));  // dotted names build tables by default
  // Entries for the picture itself and physics entries have no effect.
  EXPECT_TRUE(layer->field("name").isAbsent());
  EXPECT_TRUE(layer->field("image:name").isAbsent());
  EXPECT_TRUE(layer->image->getField(Value("name")).isAbsent());
  EXPECT_TRUE(layer->field("radius").isAbsent());
  EXPECT_EQ(layer->image->body(), nullptr);

  // Without properties: an empty props table.
  auto plain = ImageLayer::createLayer(*map, layerRecord({{"image", "pic.png"}}), Value());
  ASSERT_TRUE(plain->props().isTable());
  EXPECT_TRUE(plain->props().asTable()->empty());
}

TEST_F(ImageLayerTest, MissingPictureShowsThePlaceholder) {
  auto layer = ImageLayer::createLayer(*map, layerRecord({{"image", "gone.png"}, {"x", 0}, {"y", 0}}), names({"maps"}));
  ASSERT_TRUE(layer->image);
  EXPECT_FALSE(static_cast<platform::Image*>(layer->image.get())->image());
  // The console has to name the full path that was tried, map directory included, so that a wrong
  // directory can be told from a wrong file name.
  EXPECT_TRUE(harness->consoleHas(resolved("maps/gone.png")));
  // Still placed by its top-left corner.
  EXPECT_DOUBLE_EQ(layer->image->x(), layer->image->width() * 0.5);

  // A layer whose picture was never chosen shows nothing and says nothing.
  harness->clearConsole();
  auto empty = ImageLayer::createLayer(*map, layerRecord({{"image", ""}}), Value());
  EXPECT_FALSE(empty->image);
  EXPECT_EQ(empty->numChildren(), 0u);
  EXPECT_TRUE(harness->consoleLines().empty());
}

// A picture past the platform's limits is refused from its header, before anything
// of it is decoded.
TEST_F(ImageLayerTest, PicturesPastThePictureLimitsAreRefused) {
  // One pixel too long on a side while the total of 16385 pixels is far below the area limit, so
  // this case exercises the side limit alone. The 20000 x 20000 picture, at 400000000 pixels,
  // breaks both.
  png("maps/long.png", 16385, 1);
  ASSERT_TRUE(picturefiles::writeBytes(scratch / "maps/huge.png", picturefiles::forgedPng(20000, 20000)));
  struct Case {
    const char* image;
    const char* size;
  };
  for (const Case& c : {Case{"long.png", "16385 x 1"}, Case{"huge.png", "20000 x 20000"}}) {
    SCOPED_TRACE(c.image);
    // Cleared per case, so the message found below must come from this picture and not from the
    // one before.
    harness->clearConsole();
    EXPECT_THROW(ImageLayer::createLayer(*map, layerRecord({{"image", c.image}}), names({"maps"})),
                 quarrow::EngineError);
    EXPECT_TRUE(harness->consoleHas("Image layer picture (\"maps/" + std::string(c.image) + "\") is " + c.size +
                                    " pixels; a picture may have at most 16384 a side and 67108864 in all."))
        << ::testing::PrintToString(harness->consoleLines());
  }
}

// The picture is checked where its path leads once links are followed: outside the
// resource directory it is an engine error, and nothing is read.
TEST_F(ImageLayerTest, PicturesOutsideTheResourceDirectoryAreRefused) {
  // A sibling of the scratch folder, one step above the resource root. TearDown does not remove
  // it, so the test clears leftovers of an interrupted run here and deletes the folder again at
  // its end.
  const fs::path outside = scratch.parent_path() / (scratch.filename().string() + "_outside");
  fs::remove_all(outside);
  ASSERT_TRUE(writePicture(outside / "secret.png", 4, 4));
  // Creating a symbolic link does not create its parent folder, so maps has to be there first.
  fs::create_directories(scratch / "maps");
  fs::create_symlink(outside / "secret.png", scratch / "maps/link.png");
  fs::create_symlink(outside, scratch / "maps/away");
  const std::string absolute = (outside / "secret.png").string();
  struct Case {
    std::string image;
    std::initializer_list<const char*> dirs;
    std::string shown;
  };
  // Four ways out: a link to a file, a linked folder within the path, a climb by "..", and an
  // absolute path. In the third, "x/.." cancels itself and the next ".." steps from the root to
  // its parent, where the outside folder lies.
  const Case cases[] = {
      {"link.png", {"maps"}, "maps/link.png"},
      {"away/secret.png", {"maps"}, "maps/away/secret.png"},
      {"x/../../" + outside.filename().string() + "/secret.png",
       {},
       "x/../../" + outside.filename().string() + "/secret.png"},
      {absolute, {}, absolute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    harness->clearConsole();
    EXPECT_THROW(ImageLayer::createLayer(*map, layerRecord({{"image", c.image}}), names(c.dirs)), quarrow::EngineError);
    // The message quotes the path as joined from the map's directories and the record, not the
    // link's target, so it can be matched with what the map says.
    EXPECT_TRUE(harness->consoleHas("Image layer picture (\"" + c.shown + "\") is outside the resource directory (" +
                                    platform::files::resourceDirectory().string() +
                                    "), where maps and their files are read from; a game sets it with "
                                    "platform::files::setResourceDirectory(), the programs with --resources DIR."));
  }
  fs::remove_all(outside);
}

TEST_F(ImageLayerTest, DestroyRemovesTheGroupAndPicture) {
  png("pic.png", 4, 4);
  auto layer = ImageLayer::createLayer(*map, layerRecord({{"image", "pic.png"}}), Value());
  map->insert(layer);
  // Counted after the insert, so the difference below is the group and its picture. The local
  // references still hold both objects, which is why they can be asked whether they were removed.
  const std::size_t live = harness->liveObjects();
  layer->destroy();
  EXPECT_TRUE(layer->removed());
  EXPECT_TRUE(layer->image->removed());
  EXPECT_EQ(map->numChildren(), 0u);
  EXPECT_EQ(harness->liveObjects(), live - 2);
}

}  // namespace

// A repeated picture is drawn from where it stands over the map and one screen
// more on every side (so the view finds it wherever the camera takes it), tinted
// like the picture itself; a picture repeated past the copies it may have warns.
TEST_F(ImageLayerTest, RepeatedPicturesCoverTheMapAndAScreenAround) {
  png("pic.png", 100, 50);
  // The map's extent in pixels comes from stats; without it there would be no map size to cover.
  const Value mapData = platform::makeTable({{"stats", platform::makeTable({{"width", 300}, {"height", 200}})}});
  struct Case {
    const char* what;
    Value record;
    double firstX, lastX, firstY, lastY;  // centres of the outermost copies
  };
  // The copies keep to the grid of the picture's own place: in the first case its centre is 10 +
  // 50 = 60, and -440 and 860 lie five steps of 100 before it and eight after.
  const Case cases[] = {
      {"across", layerRecord({{"image", "pic.png"}, {"x", 10}, {"y", 20}, {"repeatx", true}}), -440, 860, 45, 45},
      {"down", layerRecord({{"image", "pic.png"}, {"repeaty", true}}), 50, 50, -325, 575},
      {"both", layerRecord({{"image", "pic.png"}, {"repeatx", true}, {"repeaty", true}}), -450, 850, -325, 575},
      {"neither", layerRecord({{"image", "pic.png"}}), 50, 50, 25, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Alpha comes first in the colour text: 80 is 128 of 255, followed by full red. The record can
    // be changed through a const case because the Value refers to its table.
    c.record.set("tintcolor", "#80ff0000");
    auto layer = ImageLayer::createLayer(*map, c.record, Value(), mapData);
    // Outermost centres to a count: (860 + 440) / 100 + 1 = 14 columns. With 19 rows, from (575 +
    // 325) / 50 + 1, the "both" case needs 266 children, well under the limit on copies.
    const double columns = (c.lastX - c.firstX) / 100 + 1, rows = (c.lastY - c.firstY) / 50 + 1;
    ASSERT_EQ(static_cast<double>(layer->numChildren()), columns * rows);
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (const auto& child : layer->children()) {
      minX = std::min(minX, child->x()), maxX = std::max(maxX, child->x());
      minY = std::min(minY, child->y()), maxY = std::max(maxY, child->y());
      EXPECT_EQ(static_cast<const platform::Image&>(*child).tint(), (platform::Color{1, 0, 0, 128.0 / 255}));
    }
    EXPECT_DOUBLE_EQ(minX, c.firstX);
    EXPECT_DOUBLE_EQ(maxX, c.lastX);
    EXPECT_DOUBLE_EQ(minY, c.firstY);
    EXPECT_DOUBLE_EQ(maxY, c.lastY);
  }
  EXPECT_TRUE(harness->consoleLines().empty());
  // One-pixel copies would need 300 x 200 = 60000 for the map alone, so this picture is sure to
  // run into the limit of 4096.
  png("dot.png", 1, 1);
  auto many = ImageLayer::createLayer(*map, layerRecord({{"image", "dot.png"}, {"repeatx", true}, {"repeaty", true}}),
                                      Value(), mapData);
  EXPECT_LE(many->numChildren(), 4096u);
  EXPECT_TRUE(harness->consoleHas("Warning: the picture of image layer 'bg' would be repeated more than 4096 times"));
}
