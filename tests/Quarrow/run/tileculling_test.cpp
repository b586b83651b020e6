// Tile culling on real tile layers whose single-cell draw and erase are
// replaced by a recorder: which layers cull, the visible rectangle in the
// layer's coordinates, the strips each kind of move queues (draws before
// erases), the bound tests at both ends of a strip, and a random walk with
// jumps that keeps exactly the rectangle drawn.
#include "Quarrow/quarrow_core/run/tileculling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

using platform::makeTable;
using platform::Value;
using quarrow::Layer;
using quarrow::Map;
using quarrow::Ref;
using quarrow::TileLayer;
using quarrow::tileculling::Rect;

// One single-cell operation as the layer ran it: 'd' or 'e', column, row.
using Op = std::tuple<char, int, int>;

// Tiles occupy columns left..right and rows top..bottom; blank has none.
struct TileBounds {
  int left = 1, right = 40, top = 1, bottom = 30;
  bool blank = false;
};

// A queued strip as the rules give it: x1, x2, y1, y2 and the mode.
struct Strip {
  double x1, x2, y1, y2;
  char mode;
};

class TileCulling : public ::testing::Test {
 protected:
  static constexpr int kWidth = 40, kHeight = 30;

  void SetUp() override {
    harness_ = std::make_unique<platform::testing::Harness>();
    fresh();
  }

  // A new empty map of 40 x 30 cells of 32 pixels, with the default settings
  // and screen; earlier maps of a table of cases stay on the stage, unused.
  void fresh() {
    quarrow::settings::reset();
    quarrow::screen::reset();
    record_.reset();
    ops_.clear();
    drawn_.clear();
    map_ = Map::create();
    map_->setField(Value("data"),
                   makeTable({{"mapWidth", kWidth}, {"mapHeight", kHeight}, {"tileWidth", 32}, {"tileHeight", 32}}));
  }
  void TearDown() override {
    record_.reset();
    map_ = nullptr;
    harness_.reset();
    quarrow::settings::reset();
    quarrow::screen::reset();
  }

  // Adds a tile layer at the end of the map's layer list (and of its tile
  // layers) and records every cell it draws or erases.
  TileLayer& addTileLayer(const TileBounds& b = {}, bool culling = true) {
    const int position = static_cast<int>(map_->_getTileLayers().size()) + 1;
    Value data = Value::table();
    for (int i = 0; i < kWidth * kHeight; ++i) data.asTable()->append(b.blank ? 0 : 1);
    Value tileBounds =
        b.blank
            ? Value::table()
            : makeTable({{"leftTile", b.left}, {"rightTile", b.right}, {"topTile", b.top}, {"bottomTile", b.bottom}});
    Value layersBounds = Value::table();
    layersBounds.set(position, tileBounds);
    Value mapData = makeTable({{"width", kWidth},
                               {"height", kHeight},
                               {"stats", map_->data()},
                               {"_quarrow", makeTable({{"layers", layersBounds}})}});
    Ref<TileLayer> layer =
        TileLayer::createLayer(*map_, mapData, makeTable({{"type", "tilelayer"}, {"data", data}}), position, nullptr);
    layer->setFieldValue("tileCullingEnabled", culling);
    map_->insert(layer);
    map_->_appendLayer(layer, quarrow::LayerKind::Tile);
    TileLayer* raw = layer.get();
    raw->_drawTile = [this](int x, int y) {
      ops_.emplace_back('d', x, y);
      drawn_.insert({x, y});
    };
    raw->_eraseTile = [this](int x, int y) {
      ops_.emplace_back('e', x, y);
      drawn_.erase({x, y});
    };
    return *raw;
  }

  void cull() { record_ = quarrow::tileculling::addTileCulling(*map_); }
  quarrow::tileculling::LayerRecord& at(int position) { return *record_->layer.at(position); }

  // The cells a strip touches, as the layer's edit visits them: ends put in
  // order, clipped to the map, column by column.
  static std::vector<Op> cellsOf(const std::vector<Strip>& strips) {
    std::vector<Op> out;
    for (const Strip& s : strips) {
      const int x1 = static_cast<int>(std::max(1.0, std::min(s.x1, s.x2)));
      const int x2 = static_cast<int>(std::min<double>(kWidth, std::max(s.x1, s.x2)));
      const int y1 = static_cast<int>(std::max(1.0, std::min(s.y1, s.y2)));
      const int y2 = static_cast<int>(std::min<double>(kHeight, std::max(s.y1, s.y2)));
      for (int x = x1; x <= x2; ++x)
        for (int y = y1; y <= y2; ++y) out.emplace_back(s.mode, x, y);
    }
    return out;
  }

  // The cells within the tile bounds that are drawn now, and those that the
  // rectangle `r` holds: after every update the two are the same.
  std::set<std::pair<int, int>> drawnWithin(const TileBounds& b) const {
    std::set<std::pair<int, int>> out;
    for (const auto& cell : drawn_)
      if (cell.first >= b.left && cell.first <= b.right && cell.second >= b.top && cell.second <= b.bottom)
        out.insert(cell);
    return out;
  }
  static std::set<std::pair<int, int>> cellsIn(const TileBounds& b, const Rect& r) {
    std::set<std::pair<int, int>> out;
    for (int x = b.left; x <= b.right; ++x)
      for (int y = b.top; y <= b.bottom; ++y)
        if (x >= r.l && x <= r.r && y >= r.t && y <= r.b) out.insert({x, y});
    return out;
  }

  std::unique_ptr<platform::testing::Harness> harness_;
  Ref<Map> map_;
  std::shared_ptr<quarrow::tileculling::Record> record_;
  std::vector<Op> ops_;
  std::set<std::pair<int, int>> drawn_;
};

TEST_F(TileCulling, OnlyCullingLayersWithTilesGetRecordsByTileLayerPosition) {
  TileLayer& a = addTileLayer();
  Ref<Layer> objects(new Layer());  // not a tile layer: shifts the list indexes only
  map_->insert(objects);
  map_->_appendLayer(objects);
  TileLayer& off = addTileLayer({}, false);
  TileLayer& blank = addTileLayer({.blank = true});
  TileLayer& d = addTileLayer({5, 9, 5, 9});
  ASSERT_TRUE(blank._isBlank);
  ASSERT_EQ(map_->_getTileLayers(), (std::vector<int>{1, 3, 4, 5}));
  cull();

  std::vector<int> positions;
  for (auto& [position, layer] : record_->layer) positions.push_back(position);
  EXPECT_EQ(positions, (std::vector<int>{1, 4}));
  EXPECT_EQ(at(1).layer, &a);
  EXPECT_EQ(at(4).layer, &d);
  EXPECT_TRUE(a._updateTileCulling && d._updateTileCulling);
  EXPECT_FALSE(off._updateTileCulling || blank._updateTileCulling);
  EXPECT_EQ(at(1).prev, Rect{});
  EXPECT_EQ(at(1).now, Rect{});
}

TEST_F(TileCulling, RectangleHoldsTheScreenEdgesWidenedByOneTile) {
  struct Case {
    const char* what;
    quarrow::screen::Metrics screen;
    double mapX, mapY, scale;
    Rect expected;
  };
  quarrow::screen::Metrics wide;  // a letterboxed screen reaching past the content area
  wide.left = -16;
  wide.right = 496;
  const Case cases[] = {
      {"content area at the origin", {}, 0, 0, 1, {-1, 16, -1, 11}},
      {"map moved", {}, -100, -50, 1, {3, 20, 1, 13}},
      {"edge exactly on a tile border", {}, -32, -64, 1, {0, 17, 1, 13}},
      {"edge just past a tile border", {}, -32.5, -64.5, 1, {1, 18, 2, 14}},
      {"map scaled up: fewer tiles", {}, 0, 0, 2, {-1, 9, -1, 6}},
      {"map scaled down: more tiles", {}, 0, 0, 0.5, {-1, 31, -1, 21}},
      {"screen past the content area", wide, 0, 0, 1, {-1, 17, -1, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    quarrow::screen::set(c.screen);
    addTileLayer();
    map_->setPosition(c.mapX, c.mapY);
    map_->setScale(c.scale, c.scale);
    cull();
    at(1).now = {1, 2, 3, 4};
    EXPECT_EQ(at(1).updatePositions(), c.expected);
    EXPECT_EQ(at(1).prev, (Rect{1, 2, 3, 4}));  // `now` copied into `prev` first
  }
}

TEST_F(TileCulling, TurnedMapsTakeAllFourCornersInEitherVariant) {
  // A quarter turn of the map about (10, 20): the screen's corners land at
  // local (-20, 10), (-20, -470), (300, 10) and (300, -470), none on a tile
  // border. The top-left and bottom-right corners alone would give an inverted
  // rectangle that misses the screen; a half turn about (490, 330) puts the
  // screen's top-left at the map's bottom-right, and its two corners would give
  // a rectangle inside out, whose strips are all erased on the next update. Both
  // variants take the bounding box of the four corners when the map is turned.
  struct Case {
    bool rotatedCulling;
    double x, y, rotation;
    Rect expected;
  };
  const Case cases[] = {
      {false, 10, 20, 90, {-1, 11, -15, 2}},  {true, 10, 20, 90, {-1, 11, -15, 2}},
      {false, 490, 330, 180, {0, 17, 0, 12}}, {true, 490, 330, 180, {0, 17, 0, 12}},
      {false, 0, 0, 0, {-1, 16, -1, 11}},  // upright: the two corners, as before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotation) + (c.rotatedCulling ? " rotated variant" : " plain variant"));
    fresh();
    quarrow::settings::set("enableRotatedMapCulling", c.rotatedCulling);
    addTileLayer();
    map_->setPosition(c.x, c.y);
    map_->setRotation(c.rotation);
    cull();
    EXPECT_EQ(at(1).updatePositions(), c.expected);
    at(1).prev = at(1).now = Rect{0, 0, 0, 0};
    at(1).update();
    at(1).update();  // an unchanged view changes nothing
    EXPECT_FALSE(drawn_.empty()) << "the map stays drawn";
  }
}

TEST_F(TileCulling, EachMoveQueuesItsStripsDrawsFirst) {
  // From (3, 20, 1, 13), one tile in each direction.
  struct Case {
    const char* what;
    double dx, dy;  // view movement in tiles
    std::vector<Strip> strips;
  };
  const Case cases[] = {
      {"right", 1, 0, {{21, 21, 1, 13, 'd'}, {3, 3, 1, 13, 'e'}}},
      {"left", -1, 0, {{2, 2, 1, 13, 'd'}, {20, 20, 1, 13, 'e'}}},
      {"down", 0, 1, {{3, 20, 14, 14, 'd'}, {3, 20, 1, 1, 'e'}}},
      {"up", 0, -1, {{3, 20, 0, 0, 'd'}, {3, 20, 13, 13, 'e'}}},
      // Rules 4 and 8 draw, 1 and 5 erase; the strips of a diagonal move meet at
      // the corners, so none is left behind.
      {"right and down", 1, 1, {{21, 21, 2, 14, 'd'}, {4, 21, 14, 14, 'd'}, {3, 3, 1, 13, 'e'}, {4, 21, 1, 1, 'e'}}},
      {"left and up", -1, -1, {{2, 2, 0, 12, 'd'}, {2, 19, 0, 0, 'd'}, {20, 20, 1, 13, 'e'}, {2, 19, 13, 13, 'e'}}},
      {"right and up", 1, -1, {{21, 21, 0, 12, 'd'}, {4, 21, 0, 0, 'd'}, {3, 3, 1, 13, 'e'}, {4, 21, 13, 13, 'e'}}},
      {"left and down", -1, 1, {{2, 2, 2, 14, 'd'}, {2, 19, 14, 14, 'd'}, {20, 20, 1, 13, 'e'}, {2, 19, 1, 1, 'e'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    TileLayer& layer = addTileLayer();
    cull();
    map_->setPosition(-100, -50);
    layer._updateTileCulling();
    ASSERT_EQ(at(1).now, (Rect{3, 20, 1, 13}));
    ops_.clear();
    map_->setPosition(-100 - 32 * c.dx, -50 - 32 * c.dy);
    layer._updateTileCulling();
    EXPECT_EQ(ops_, cellsOf(c.strips));
    EXPECT_EQ(at(1).now, (Rect{3 + c.dx, 20 + c.dx, 1 + c.dy, 13 + c.dy}));
    EXPECT_EQ(at(1).prev, (Rect{3, 20, 1, 13}));
  }
}

TEST_F(TileCulling, EdgeStripsAreSkippedBeyondTheTileBounds) {
  // From (13, 30, 11, 23) by one tile; the widened bounds lie one beyond the
  // tiles. A rule is skipped when its strip lies wholly beyond them, so that it
  // would have drawn or erased no tile.
  struct Case {
    const char* what;
    TileBounds tiles;
    double dx, dy;
    std::vector<Strip> strips;
  };
  const Case cases[] = {
      {"1 and 4: tiles left of the view, moving right", {1, 11, 1, 30}, 1, 0, {}},
      {"2: tiles right of the left edge, moving left", {15, 40, 1, 30}, -1, 0, {{30, 30, 11, 23, 'e'}}},
      {"3: tiles left of the right edge, moving left", {1, 28, 1, 30}, -1, 0, {{12, 12, 11, 23, 'd'}}},
      {"1 and 4: tiles right of the view, moving right", {32, 40, 1, 30}, 1, 0, {}},
      {"5: tiles below the top edge, moving down", {1, 40, 13, 30}, 0, 1, {{13, 30, 24, 24, 'd'}}},
      {"6 and 7: tiles above the view, moving up", {1, 40, 1, 9}, 0, -1, {}},
      {"7: tiles above the bottom edge, moving up", {1, 40, 1, 21}, 0, -1, {{13, 30, 10, 10, 'd'}}},
      {"5 and 8: tiles below the view, moving down", {1, 40, 25, 30}, 0, 1, {}},
      {"all rows of the moving edge beyond the tiles", {1, 40, 26, 30}, 1, 0, {}},
      {"nothing skipped", {1, 40, 1, 30}, 1, 0, {{31, 31, 11, 23, 'd'}, {13, 13, 11, 23, 'e'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    TileLayer& layer = addTileLayer(c.tiles);
    cull();
    map_->setPosition(-420, -370);
    layer._updateTileCulling();
    ASSERT_EQ(at(1).now, (Rect{13, 30, 11, 23}));
    ops_.clear();
    map_->setPosition(-420 - 32 * c.dx, -370 - 32 * c.dy);
    layer._updateTileCulling();
    EXPECT_EQ(ops_, cellsOf(c.strips));
  }
}

TEST_F(TileCulling, AnUnchangedRectangleQueuesNothing) {
  TileLayer& layer = addTileLayer();
  cull();
  map_->setPosition(-100, -50);
  layer._updateTileCulling();
  ops_.clear();
  map_->setPosition(-110, -60);  // still within the same columns and rows
  layer._updateTileCulling();
  EXPECT_TRUE(ops_.empty());
  EXPECT_EQ(at(1).now, (Rect{3, 20, 1, 13}));
  EXPECT_EQ(at(1).queue.drawCount(), 0u);
  EXPECT_EQ(at(1).queue.eraseCount(), 0u);
}

TEST_F(TileCulling, ADroppedRecordLeavesTheLayerAlone) {
  TileLayer& layer = addTileLayer();
  cull();
  record_.reset();
  map_->setPosition(-100, -50);
  layer._updateTileCulling();
  EXPECT_TRUE(ops_.empty());
}

// Jumps of many tiles, each moving one edge from beyond the tile bounds to
// within them (or past all of them): the strip between holds tiles that must be
// drawn or erased, whatever side of the bounds the edge started from.
TEST_F(TileCulling, LongJumpsLeaveExactlyTheNewRectangleDrawn) {
  struct Case {
    const char* what;
    TileBounds tiles;
    double dx, dy;  // in tiles, from (13, 30, 11, 23)
  };
  const Case cases[] = {
      {"1: left edge into the tiles, moving right", {15, 40, 1, 30}, 10, 0},
      {"2: left edge over the tiles, moving left", {1, 11, 1, 30}, -10, 0},
      {"3: right edge from beyond the tiles into them, moving left", {1, 28, 1, 30}, -10, 0},
      {"4: right edge from before the tiles into them, moving right", {32, 40, 1, 30}, 5, 0},
      {"5: top edge from above the tiles into them, moving down", {1, 40, 13, 30}, 0, 5},
      {"6: top edge from below the tiles into them, moving up", {1, 40, 1, 9}, 0, -5},
      {"7: bottom edge from below the tiles into them, moving up", {1, 40, 1, 21}, 0, -5},
      {"8: bottom edge from above the tiles into them, moving down", {1, 40, 25, 30}, 0, 5},
      {"diagonal, from before the tiles into them", {20, 40, 18, 30}, 8, 6},
      {"past every tile, to the far corner", {1, 40, 1, 30}, 25, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    TileLayer& layer = addTileLayer(c.tiles);
    map_->setPosition(-420, -370);
    cull();
    at(1).firstDraw();
    ASSERT_EQ(at(1).now, (Rect{13, 30, 11, 23}));
    ASSERT_EQ(drawnWithin(c.tiles), cellsIn(c.tiles, at(1).now));
    map_->setPosition(-420 - 32 * c.dx, -370 - 32 * c.dy);
    layer._updateTileCulling();
    const Rect expected{13 + c.dx, 30 + c.dx, 11 + c.dy, 23 + c.dy};
    ASSERT_EQ(at(1).now, expected);
    EXPECT_EQ(drawnWithin(c.tiles), cellsIn(c.tiles, expected));
  }
}

// A random walk of steps of up to one tile and, now and then, jumps of up to
// the whole map and more, across the tile bounds and off the map: after every
// update exactly the cells of the rectangle that hold tiles are drawn.
TEST_F(TileCulling, RandomWalkKeepsExactlyTheRectangleDrawn) {
  for (double scale : {1.0, 0.5, 2.0}) {
    SCOPED_TRACE(scale);
    fresh();
    const TileBounds tiles{8, 30, 6, 22};
    TileLayer& layer = addTileLayer(tiles);
    ASSERT_EQ(layer._leftmostTile, 7);
    ASSERT_EQ(layer._lowestTile, 23);
    map_->setScale(scale, scale);
    const double tile = 32 * scale;  // one tile in content units
    map_->setPosition(-10 * tile, -8 * tile);
    cull();
    at(1).firstDraw();

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> step(-32, 32), jumpX(-(kWidth + 10), 10), jumpY(-(kHeight + 10), 10);
    std::uniform_int_distribution<int> kind(0, 9);
    double x = map_->x(), y = map_->y();
    int jumps = 0;
    for (int i = 0; i < 3000; ++i) {
      if (i > 0) {
        if (kind(random) == 0) {
          x = jumpX(random) * tile + step(random) * scale;
          y = jumpY(random) * tile + step(random) * scale;
          ++jumps;
        } else {
          // Kept within a box that reaches ten tiles beyond the map on each side.
          const double nx = x + step(random) * scale, ny = y + step(random) * scale;
          x = (nx > 10 * tile || nx < -(kWidth + 10) * tile) ? x : nx;
          y = (ny > 10 * tile || ny < -(kHeight + 10) * tile) ? y : ny;
        }
        map_->setPosition(x, y);
      }
      layer._updateTileCulling();
      ASSERT_EQ(drawnWithin(tiles), cellsIn(tiles, at(1).now)) << "step " << i;
    }
    // The walk went both into and out of the tile bounds, and jumped.
    EXPECT_GT(ops_.size(), 1000u);
    EXPECT_GT(jumps, 100);
  }
}

}  // namespace
