// The typed front over a small built map: layer kinds and names, checked access
// by kind (null for the wrong kind), range-for over all layers and over each kind
// in the layer list's order, numbers for coordinates, the edit modes, and the
// camera object (null when the camera is off, moving the layers when on).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Quarrow/Quarrow.hpp"
#include "engine_test_support.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using quarrow::LayerKind;

// Four layers in the file, bottom first: an image, two tile layers, objects.
// The layer list counts from the top, so it is things, walls, ground, back.
constexpr const char* kMap = R"({"width": 20, "height": 15, "tilewidth": 32, "tileheight": 32,
  "orientation": "orthogonal", "layers": [
  {"type": "imagelayer", "name": "back", "image": "back.png", "visible": true},
  {"type": "tilelayer", "name": "ground", "width": 20, "height": 15, "visible": true, "data": [%GROUND%]},
  {"type": "tilelayer", "name": "walls", "width": 20, "height": 15, "visible": true, "data": [%WALLS%]},
  {"type": "objectgroup", "name": "things", "visible": true, "objects": [
    {"name": "start", "point": true, "x": 48, "y": 48, "width": 0, "height": 0}]}],
  "tilesets": [{"name": "t", "firstgid": 1, "image": "tiles.png", "imagewidth": 64, "imageheight": 32,
    "tilewidth": 32, "tileheight": 32, "margin": 0, "spacing": 0}]})";

// Each test gets its own scratch folder holding two pictures and the map file, and a harness that
// reads its resources from there. The map is not built here but by build(), so that a test can
// first change a preference the map has to be built with, as the camera-off test does.
class TypedFront : public ::testing::Test {
 protected:
  // The order matters: the engine state is reset first, and the pictures and the map text are on
  // disk before the harness is made on the folder.
  void SetUp() override {
    enginetest::resetEngineState();
    dir_ = enginetest::scratchDirectory("quarrow_typed");
    ASSERT_TRUE(enginetest::writePicture(dir_ / "tiles.png", 64, 32));
    ASSERT_TRUE(enginetest::writePicture(dir_ / "back.png", 64, 32));
    std::string ground, walls;
    // Cells run row by row, 20 to a row, so i = 0, 20, 40 and so on up to 280 start the 15 rows.
    // The 64 x 32 picture holds two 32 x 32 tiles, which with a firstgid of 1 makes 1 and 2 the
    // valid ids; 0 is an empty cell.
    for (int i = 0; i < 20 * 15; ++i) {
      ground += std::string(i ? ", " : "") + "1";
      walls += std::string(i ? ", " : "") + (i % 20 == 0 ? "2" : "0");  // the first column
    }
    std::string text = kMap;
    // The counts 8 and 7 are the lengths of the two marks, percent signs included. They must
    // change with the marks, or stray characters would stay in the JSON.
    text.replace(text.find("%GROUND%"), 8, ground);
    text.replace(text.find("%WALLS%"), 7, walls);
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(dir_ / "typed.json") << text;
    platform::testing::HarnessOptions options;
    options.resources = dir_;
    harness_ = std::make_unique<platform::testing::Harness>(options);
  }
  // The map is destroyed while the harness still runs. A test that destroys the map itself must
  // set map_ to null, or it would be destroyed a second time here.
  void TearDown() override {
    if (map_) map_->destroy();
    harness_.reset();
    quarrow::settings::reset();
    fs::remove_all(dir_);
  }
  // The reference stays good as long as map_ holds the map. The file name is looked up in the
  // harness's resources, which is the scratch folder.
  quarrow::Map& build() {
    map_ = quarrow::buildMap(Value("typed.json"));
    return *map_;
  }

  fs::path dir_;
  std::unique_ptr<platform::testing::Harness> harness_;
  quarrow::Ref<quarrow::Map> map_;
};

TEST_F(TypedFront, KindsNamesAndCheckedAccess) {
  quarrow::Map& map = build();
  struct Case {
    const char* name;
    int index;
    LayerKind kind;
  };
  const Case cases[] = {
      {"things", 1, LayerKind::Object},
      {"walls", 2, LayerKind::Tile},
      {"ground", 3, LayerKind::Tile},
      {"back", 4, LayerKind::Image},
  };
  ASSERT_EQ(map.numLayers(), 4);
  for (const Case& c : cases) {
    quarrow::Layer* layer = map.layer(c.name);
    ASSERT_NE(layer, nullptr) << c.name;
    // Compares addresses: name and index must lead to the same layer object, not just to equal
    // ones.
    EXPECT_EQ(layer, map.layer(c.index)) << c.name;
    EXPECT_EQ(layer->name(), c.name);
    EXPECT_EQ(layer->layerKind(), c.kind) << c.name;
    // Each kind's accessor gives the layer for its own kind only, and so does as<>().
    EXPECT_EQ(map.tileLayer(c.name) != nullptr, c.kind == LayerKind::Tile) << c.name;
    EXPECT_EQ(map.objectLayer(c.name) != nullptr, c.kind == LayerKind::Object) << c.name;
    EXPECT_EQ(map.imageLayer(c.name) != nullptr, c.kind == LayerKind::Image) << c.name;
    EXPECT_EQ(layer->as<quarrow::TileLayer>() != nullptr, c.kind == LayerKind::Tile) << c.name;
    EXPECT_EQ(layer->as<quarrow::ObjectLayer>() != nullptr, c.kind == LayerKind::Object) << c.name;
    EXPECT_EQ(layer->as<quarrow::ImageLayer>() != nullptr, c.kind == LayerKind::Image) << c.name;
    // The checks above only tell null from non-null; this one shows that the typed accessor
    // returns the very layer that the plain lookup found.
    if (c.kind == LayerKind::Tile) {
      EXPECT_EQ(map.tileLayer(c.name), layer) << c.name;
    }
  }
  // A name that no layer has gives null, the same answer as a layer of the wrong kind.
  EXPECT_EQ(map.tileLayer("nothing"), nullptr);
  EXPECT_EQ(map.objectLayer("nothing"), nullptr);
  EXPECT_NE(map.objectLayer("things")->object("start"), nullptr);
}

TEST_F(TypedFront, IterationFollowsTheLayerList) {
  quarrow::Map& map = build();
  // The parameter is generic because the range for each layer class may have its own type; the
  // loop only needs elements with a name().
  auto names = [](auto range) {
    std::vector<std::string> out;
    for (auto& layer : range) out.push_back(layer.name());
    return out;
  };
  std::vector<std::string> listed;
  for (const auto& layer : map.layerList()) listed.push_back(layer->name());
  EXPECT_EQ(listed, (std::vector<std::string>{"things", "walls", "ground", "back"}));
  EXPECT_EQ(names(map.allLayers()), listed);
  // Asking for the base class filters nothing out, so the result equals the whole list.
  EXPECT_EQ(names(map.layersOf<quarrow::Layer>()), listed);
  EXPECT_EQ(names(map.layersOf<quarrow::TileLayer>()), (std::vector<std::string>{"walls", "ground"}));
  EXPECT_EQ(names(map.layersOf<quarrow::ObjectLayer>()), (std::vector<std::string>{"things"}));
  EXPECT_EQ(names(map.layersOf<quarrow::ImageLayer>()), (std::vector<std::string>{"back"}));
  // The same order as the kind lists of the dynamic side.
  std::vector<int> tileIndexes;
  // The range yields layers without their indexes, so each index is found again by comparing
  // addresses with map.layer(i). Walls and ground give 2 and 3.
  for (quarrow::TileLayer& layer : map.layersOf<quarrow::TileLayer>())
    for (int i = 1; i <= map.numLayers(); ++i)
      if (map.layer(i) == &layer) tileIndexes.push_back(i);
  EXPECT_EQ(tileIndexes, map._getTileLayers());
}

TEST_F(TypedFront, NumbersAndEditModes) {
  quarrow::Map& map = build();
  // The pixel point is the centre of the cell: (3 - 0.5) * 32 = 80 and (2 - 0.5) * 32 = 48. The
  // next lines check that the dynamic overload agrees and that the way back gives the same tile.
  EXPECT_EQ(map.tilesToPixels(3, 2), std::make_pair(80.0, 48.0));
  EXPECT_EQ(map.tilesToPixels(3, 2), map.tilesToPixels(Value(3), Value(2)));
  EXPECT_EQ(map.pixelsToTiles(80.0, 48.0), std::make_pair(3.0, 2.0));
  // Tiles count from 1, so (20, 15) is the last cell of the map and column 21 is the first one
  // outside.
  EXPECT_TRUE(map.isTileWithinMap(20, 15));
  EXPECT_FALSE(map.isTileWithinMap(21, 1));

  quarrow::TileLayer& walls = *map.tileLayer("walls");
  struct Case {
    quarrow::EditMode mode;
    const char* text;
    bool drawnAfter;  // cell (1, 2), which holds a wall
    char lockAfter;
  };
  // The cases run in order on one cell and build on each other. Unlock expects no tile because the
  // locked erase before it removed the tile, and unlocking alone does not bring it back. A lock of
  // 0 means the cell is not locked.
  const Case cases[] = {
      {quarrow::EditMode::Erase, "e", false, 0},         {quarrow::EditMode::Draw, "d", true, 0},
      {quarrow::EditMode::LockErased, "le", false, 'e'}, {quarrow::EditMode::Unlock, "u", false, 0},
      {quarrow::EditMode::LockDrawn, "ld", true, 'd'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quarrow::editModeText(c.mode), c.text);
    // The arguments are the two columns, then the two rows, so 1, 1, 2, 2 is the single cell (1,
    // 2). In the last check of this test they are columns 30 to 31 of row 1, past the 20 columns,
    // and the edit reports false.
    EXPECT_TRUE(quarrow::edit(walls, c.mode, 1, 1, 2, 2)) << c.text;
    EXPECT_EQ(walls.drawnTile(1, 2) != nullptr, c.drawnAfter) << c.text;
    EXPECT_EQ(walls.lockOf(1, 2), c.lockAfter) << c.text;
  }
  EXPECT_FALSE(quarrow::edit(walls, quarrow::EditMode::Draw, 30, 31, 1, 1)) << "wholly outside the map";
}

TEST_F(TypedFront, CameraIsNullWhenOff) {
  // Set before build(), so that the map is made with the camera already off.
  quarrow::setPreference("enableCamera", false);
  quarrow::Map& map = build();
  EXPECT_EQ(map.camera(), nullptr);
  EXPECT_FALSE(map.setViewpoint);
}

TEST_F(TypedFront, CameraMovesTheLayersWhenOn) {
  quarrow::Map& map = build();
  quarrow::Camera* camera = map.camera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->viewpoint(), std::make_pair(240.0, 160.0));
  quarrow::TileLayer& ground = *map.tileLayer("ground");

  struct Case {
    double x, y;
    double layerX, layerY;  // where the viewpoint puts the layers: screen centre minus the viewpoint
  };
  // The screen centre is (240, 160), so the viewpoint (300, 200) puts the layers at (-60, -40). In
  // the second case 240 - 400.4 is -160.4, yet a whole -160 is expected. The last case brings the
  // layers back to the origin for the steps that follow.
  const Case cases[] = {{300, 200, -60, -40}, {400.4, 160, -160, 0}, {240, 160, 0, 0}};
  for (const Case& c : cases) {
    camera->setViewpoint(c.x, c.y);
    map.updateView();
    EXPECT_EQ(ground.x(), c.layerX) << c.x << "," << c.y;
    EXPECT_EQ(ground.y(), c.layerY) << c.x << "," << c.y;
  }
  // Bounds hold the viewpoint, and following an object snaps to it.
  camera->setBounds(240, 160, 400, 320);
  // The ball lies past the right bound: its x of 500 is held to 400, while its y of 250 is within
  // 160 to 320 and stays. The layers then stand at 240 - 400 = -160 and 160 - 250 = -90, without a
  // call to updateView().
  platform::Ref<platform::Rect> ball = platform::display::newRect(map.objectLayer("things"), 500, 250, 8, 8);
  camera->follow(*ball);
  EXPECT_EQ(camera->viewpoint(), std::make_pair(400.0, 250.0));
  EXPECT_EQ(ground.x(), -160);
  EXPECT_EQ(ground.y(), -90);
  camera->stopFollowing();
  // The new place is inside the bounds and differs from the viewpoint, so a camera still following
  // would visibly move.
  ball->setPosition(300, 200);
  map.updateView();
  EXPECT_EQ(camera->viewpoint(), std::make_pair(400.0, 250.0)) << "no longer followed";

  camera->setTrackingLevel(0.5);
  EXPECT_DOUBLE_EQ(camera->trackingLevel(), 0.5);
  // Damping is the reciprocal of the tracking level here: 1 / 0.5 = 2.
  EXPECT_DOUBLE_EQ(camera->damping(), 2);
  EXPECT_THROW(camera->setTrackingLevel(-1), quarrow::EngineError);

  map.destroy();
  EXPECT_EQ(map.camera(), nullptr) << "a destroyed map has no camera";
  // map_ kept the destroyed map alive for the check above; clearing it now keeps TearDown from
  // destroying the map again.
  map_ = nullptr;
}

}  // namespace
