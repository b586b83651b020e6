// The tile layer: drawing cells (images, sprites, animated sprites, flips, bad
// GIDs), the edit rectangle and locks, physics bodies merged from tile and layer
// property sets, fields and marks, queries and conversions, erase and destroy.
// Each test builds its tileset (one 4 x 2 sheet of 32-pixel frames written here
// as a PNG) and a small map data record by hand, in a headless harness.
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../engine_test_support.hpp"
#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace fs = std::filesystem;
using platform::DisplayObject;
using platform::Value;
using quarrow::TileLayer;

namespace {

const std::string E = "\x1b";

// The expected console line is rebuilt whole: red and bold switched on, the message passed through
// the engine's own tag styling, the closing "(aborting)" line, then the colour codes that end it.
// The message must go through `applyCodeTags` here too, because expected texts with backquoted
// parts, such as `anim:options`, are compared with the line character for character.
std::string errorLine(const std::string& message) {
  return E + "[31m" + E + "[1m" +
         "Error: " + quarrow::tellwick::applyCodeTags(message, quarrow::tellwick::ERROR_STYLE) + "\n(aborting)" + E +
         "[30m" + E + "[0m";
}

// Keys sorted, texts quoted: {"bounce"=0.5,"radius"=12}.
std::string show(const Value& v) {
  // Quoting texts keeps the number 12 apart from the text "12", so an expected {"radius"=12} also
  // proves that a property text was converted to a number. Keys go through the same function,
  // which is why list keys appear bare, as in {1=-8,2=-8}.
  if (v.isText()) return "\"" + std::string(v.asText()) + "\"";
  if (!v.isTable()) return v.toString();
  std::vector<std::string> parts;
  v.asTable()->forEach([&](const Value& k, const Value& x) { parts.push_back(show(k) + "=" + show(x)); });
  // Sorting frees the result from the table's iteration order. It compares the finished
  // "key=value" texts, so a key 10 would come before a key 2; the lists shown in these tests have
  // at most eight entries and stay in numeric order.
  std::sort(parts.begin(), parts.end());
  std::string out = "{";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  return out + "}";
}

using Props = std::vector<std::pair<std::string, std::string>>;

// Values go in as plain texts. Turning "true" into a boolean, "05" into 5 or a `!json!` text into
// a table is left to the code being tested.
Value propertyTable(const Props& props) {
  Value t = Value::table();
  for (const auto& [k, v] : props) t.set(k, v);
  return t;
}

// The flag bits 2^31, 2^30 and 2^29 of a cell value, kept as doubles because 2^31 does not fit an
// int; a double holds these sums exactly. Adding works like setting bits while the GID is small: H
// + 5 is 2147483653.
constexpr double H = 2147483648.0, V = 1073741824.0, D = 536870912.0;

// Shared ground for the tests: a temporary resource directory with the sheet, a fresh harness, and
// `build`, which leaves its result in `map` and `layer`. Tests that call `build` in a loop destroy
// the old layer at the end of each pass, so that counts of bodies start from zero again.
struct TileLayerTest : ::testing::Test {
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep runs side by side out of each other's directories. The
    // directory is emptied first, as a process id can come round again after a run that ended
    // early.
    dir = fs::temp_directory_path() / ("quarrow-tilelayer-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(enginetest::writePicture(dir / "tiles.png", 128, 64));
    // Screen, settings and indent are state outside the fixture that would carry over from one
    // test to the next: one test changes the zoom, another switches `dotImpliesTable` off. They
    // are reset here as well as in TearDown, so a test does not depend on what ran before it.
    quarrow::screen::reset();
    quarrow::settings::reset();
    quarrow::tellwick::resetIndent();
    platform::testing::HarnessOptions options;
    options.resources = dir;
    harness = std::make_unique<platform::testing::Harness>(options);
  }
  void TearDown() override {
    // The references to the layer and the map are let go before the harness is, so the fixture
    // holds no display object past the end of the engine it lived in. The directory goes last,
    // once nothing reads from it.
    layer = nullptr;
    map = nullptr;
    harness.reset();
    quarrow::screen::reset();
    quarrow::settings::reset();
    fs::remove_all(dir);
  }

  // One tileset of 8 frames; `tileProps` gives the property tables of some frames.
  std::shared_ptr<quarrow::tilesets::Tilesets> makeTilesets(const std::map<int, Props>& tileProps) {
    // The result has one tileset whose GIDs 1 to 8 stand for frames 1 to 8. GID and frame are
    // therefore the same number throughout, and a test can use the number it wrote into a cell as
    // the key in `tileProps`.
    auto sets = std::make_shared<quarrow::tilesets::Tilesets>();
    sets->sheets.push_back(platform::ImageSheet::fromGrid("tiles.png", 32, 32));
    Value layout =
        platform::makeTable({{"width", 32}, {"height", 32}, {"sheetContentWidth", 128}, {"sheetContentHeight", 64}});
    layout.set("sequence", platform::makeTable({{"name", "default"}, {"start", 1}, {"count", 8}}));
    sets->layouts.push_back(layout);
    Value props = Value::table();
    // A frame that is missing from `tileProps` gets no entry at all, which is not the same as an
    // empty set: the body tests expect a tile without a set to take the layer's body as it is,
    // while a tile with a set takes part in a merge.
    for (const auto& [frame, entries] : tileProps)
      props.set(frame, quarrow::functions::getProperties(propertyTable(entries), "tile", false));
    sets->tileProperties.push_back(props);
    for (int f = 1; f <= 8; ++f) sets->gidTable.push_back({1, f});
    return sets;
  }

  // A w x h map with one tile layer holding `cells` (row after row), made into
  // `layer` (not drawn) inside `map`.
  void build(int w, int h, const std::vector<double>& cells, const Props& layerProps = {},
             const std::map<int, Props>& tileProps = {}) {
    // Both `map` and `layer` are replaced on each call. The zoom and `statsExtra` must be set
    // beforehand, since they are read here; the properties take effect when the layer is made, and
    // nothing is drawn until a test asks for it.
    Value data = Value::table();
    // The box around the used cells starts inside out, so the first nonzero cell sets all four
    // edges. With no such cell the infinities remain and go into the map data; the test of a blank
    // layer expects to find them on the layer.
    double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      data.asTable()->append(cells[i]);
      if (cells[i] == 0) continue;
      // Turns the 0-based position in the data into 1-based columns and rows. With w = 6, position
      // 16 gives column 16 % 6 + 1 = 5 and row 16 / 6 + 1 = 3, the cell (5, 3).
      double x = static_cast<double>(i % static_cast<std::size_t>(w)) + 1;
      double y = static_cast<double>(i / static_cast<std::size_t>(w)) + 1;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    Value record = platform::makeTable({{"type", "tilelayer"}, {"width", w}, {"height", h}, {"data", data}});
    if (!layerProps.empty()) record.set("properties", propertyTable(layerProps));
    const auto& m = quarrow::screen::current();
    Value stats = platform::makeTable({{"mapWidth", w},
                                       {"mapHeight", h},
                                       {"rawTileWidth", 32},
                                       {"rawTileHeight", 32},
                                       {"tileWidth", 32 * m.zoomX},
                                       {"tileHeight", 32 * m.zoomY}});
    // Copied in last, so a test can add to the plain statistics above or override them. The table
    // stays in the fixture after the call: a later `build` in the same test uses it again unless
    // the test assigns a new one.
    statsExtra.asTable()->forEach([&](const Value& k, const Value& v) { stats.set(k, v); });
    Value bounds =
        platform::makeTable({{"leftTile", left}, {"rightTile", right}, {"topTile", top}, {"bottomTile", bottom}});
    // The bounds and the layer record both sit at position 1 of their lists, matching the index 1
    // given to `createLayer` below. `highestGID` has to agree with the eight entries of the GID
    // table, as the tests of bad GIDs take 9 to be the first number out of range.
    mapData = platform::makeTable({{"width", w},
                                   {"height", h},
                                   {"highestGID", 8},
                                   {"stats", stats},
                                   {"_quarrow", platform::makeTable({{"layers", Value::list({bounds})}})},
                                   {"layers", Value::list({record})}});
    map = quarrow::Map::create();
    layer = TileLayer::createLayer(*map, mapData, record, 1, makeTilesets(tileProps));
    map->insert(layer);
  }

  static std::vector<double> full(int w, int h, double gid) {
    return std::vector<double>(static_cast<std::size_t>(w * h), gid);
  }

  // The cells of the layer's drawn tiles, in the layer's drawing order (back first).
  std::vector<std::pair<int, int>> drawnCells() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& child : layer->children())
      out.emplace_back(static_cast<int>(child->getField(Value("tileX")).asNumber()),
                       static_cast<int>(child->getField(Value("tileY")).asNumber()));
    // Sorted by column, then by row, which is the order `rect` produces. The comparisons thus
    // don't depend on the order of the children, where a newer tile comes before an older one.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs fn, which must stop with the engine error that writes `message`.
  void expectError(const std::function<void()>& fn, const std::string& message) {
    harness->clearConsole();
    EXPECT_THROW(fn(), quarrow::EngineError) << message;
    ASSERT_EQ(harness->consoleLines().size(), 1u) << message;
    EXPECT_EQ(harness->consoleLines()[0], errorLine(message));
  }

  fs::path dir;
  std::unique_ptr<platform::testing::Harness> harness;
  Value statsExtra = Value::table();  // more statistics for the next build (another orientation)
  Value mapData;
  platform::Ref<quarrow::Map> map;
  platform::Ref<TileLayer> layer;
};

using Cells = std::vector<std::pair<int, int>>;

// Takes columns first and then rows, like `draw` and unlike `lock`. The outer loop runs over
// columns, so the cells come out already sorted and can be compared with `drawnCells` directly:
// rect(1, 2, 3, 4) is (1,3), (1,4), (2,3), (2,4).
Cells rect(int x1, int x2, int y1, int y2) {
  Cells out;
  for (int x = x1; x <= x2; ++x)
    for (int y = y1; y <= y2; ++y) out.emplace_back(x, y);
  return out;
}

// ---- Making the layer ----------------------------------------------------------

TEST_F(TileLayerTest, CreateSetsBoundsFieldsAndPropsWithoutDrawing) {
  std::vector<double> cells(6 * 4, 0);
  cells[2 * 6 + 4] = 3;  // cell (5, 3)
  cells[1 * 6 + 1] = 3;  // cell (2, 2)
  build(6, 4, cells, {{"tileCullingEnabled", "false"}, {"props:kind", "stone"}, {"layer:deep.er", "10"}});
  // The two used cells span only columns 2 to 5 and rows 2 to 3, and that is the box `build`
  // records. With culling switched off for this layer the edges expected are those of the whole 6
  // x 4 map.
  EXPECT_EQ(layer->_leftmostTile, 1);
  EXPECT_EQ(layer->_rightmostTile, 6);
  EXPECT_EQ(layer->_highestTile, 1);
  EXPECT_EQ(layer->_lowestTile, 4);
  EXPECT_FALSE(layer->_isBlank);
  EXPECT_EQ(layer->field("tileCullingEnabled"), Value(false));
  EXPECT_EQ(show(layer->props()), R"({"kind"="stone"})");
  EXPECT_EQ(show(layer->field("deep")), R"({"er"=10})");  // dotted names build tables on the layer
  EXPECT_EQ(layer->numChildren(), 0u);
  EXPECT_EQ(layer->drawnCount(), 0u);
}

TEST_F(TileLayerTest, LayerWithoutTilesIsBlank) {
  build(3, 3, full(3, 3, 0));
  EXPECT_TRUE(layer->_isBlank);
  // These are the untouched starting values from `build`: with no used cell the left edge stays at
  // plus infinity and the bottom edge at minus infinity. Code that loops between the edges of a
  // blank layer therefore finds no cells.
  EXPECT_EQ(layer->_leftmostTile, INFINITY);
  EXPECT_EQ(layer->_lowestTile, -INFINITY);
  EXPECT_EQ(show(layer->props()), "{}");
}

// ---- Drawing one cell ------------------------------------------------------------

TEST_F(TileLayerTest, DrawnImageTileHasItsFieldsPlaceAndSize) {
  std::vector<double> cells(4 * 3, 0);
  cells[1 * 4 + 2] = 6;  // cell (3, 2)
  build(4, 3, cells);
  layer->draw(3, 3, 2, 2);
  DisplayObject* t = layer->drawnTile(3, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind(), platform::ObjectKind::Image);
  EXPECT_EQ(t->parent(), layer.get());
  EXPECT_EQ(t->getField(Value("gid")), Value(6));
  EXPECT_EQ(t->getField(Value("tilesetGID")), Value(6));
  EXPECT_EQ(t->getField(Value("tileset")), Value(1));
  EXPECT_EQ(t->getField(Value("layerIndex")), Value(1));
  EXPECT_EQ(t->getField(Value("tileX")), Value(3));
  EXPECT_EQ(t->getField(Value("tileY")), Value(2));
  EXPECT_EQ(show(t->getField(Value("props"))), "{}");
  EXPECT_FALSE(t->getField(Value("isAnimated")).truthy());
  // A tile is placed by its centre. Column 3 of 32-pixel cells has its centre at (3 - 0.5) * 32 =
  // 80, and row 2 at (2 - 0.5) * 32 = 48.
  EXPECT_DOUBLE_EQ(t->x(), 80);
  EXPECT_DOUBLE_EQ(t->y(), 48);
  EXPECT_DOUBLE_EQ(t->width(), 32);
  EXPECT_DOUBLE_EQ(t->height(), 32);
  // Frame 6 is column 2, row 2 of the sheet.
  auto* image = static_cast<platform::Image*>(t);
  EXPECT_EQ(image->source().x, 32);
  EXPECT_EQ(image->source().y, 32);
  EXPECT_EQ(layer->drawnCount(), 1u);
}

// Each flip as Tiled draws it: where the tile's own right and down end up on the
// screen. The diagonal flag swaps the axes first, then H and V mirror.
TEST_F(TileLayerTest, FlipFlagsTurnAndMirrorTheTileAsTiledDoes) {
  // The zoom has to be set before `build`, which multiplies the tile size by it. The two factors
  // differ on purpose of the check: with equal ones, a tile whose axes are swapped would look
  // right even if it were stretched along the wrong axis.
  quarrow::screen::current().zoomX = 2;
  quarrow::screen::current().zoomY = 1.5;
  struct Case {
    double value;
    platform::Point right, down;  // the tile's own unit vectors on the screen, before the zoom
  } cases[] = {
      {5, {1, 0}, {0, 1}},
      {H + 5, {-1, 0}, {0, 1}},
      {V + 5, {1, 0}, {0, -1}},
      {H + V + 5, {-1, 0}, {0, -1}},
      {D + 5, {0, 1}, {1, 0}},       // axes swapped: a quarter turn, mirrored
      {D + H + 5, {0, 1}, {-1, 0}},  // a quarter turn clockwise
      {D + V + 5, {0, -1}, {1, 0}},  // a quarter turn anticlockwise
      {H + V + D + 5, {0, -1}, {-1, 0}},
  };
  std::vector<double> cells;
  for (const Case& c : cases) cells.push_back(c.value);
  build(static_cast<int>(cells.size()), 1, cells);
  layer->draw(1, static_cast<double>(cells.size()), 1, 1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(platform::formatNumber(cases[i].value));
    DisplayObject* t = layer->drawnTile(static_cast<int>(i) + 1, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getField(Value("gid")), Value(5));
    // Maps the tile's own origin and the points one unit right and one unit down to the screen.
    // The differences r - o and d - o give the directions of the tile's axes wherever the tile
    // lies, so one check serves the whole row of cells.
    const platform::Point o = t->localToContent({0, 0}), r = t->localToContent({1, 0}), d = t->localToContent({0, 1});
    // Along the screen's x a unit is 2 (the zoom), along its y 1.5.
    EXPECT_NEAR((r.x - o.x) / 2, cases[i].right.x, 1e-9);
    EXPECT_NEAR((r.y - o.y) / 1.5, cases[i].right.y, 1e-9);
    EXPECT_NEAR((d.x - o.x) / 2, cases[i].down.x, 1e-9);
    EXPECT_NEAR((d.y - o.y) / 1.5, cases[i].down.y, 1e-9);
    // Each fills exactly its zoomed cell: 64 x 48 at zoom (2, 1.5).
    const platform::Bounds box = t->contentBounds();
    // The third cell (i = 2) must reach from 128 to 192. For the tiles with swapped axes this also
    // checks how turn and zoom combine: scaled along its own axes by (2, 1.5) and then turned by a
    // quarter, a tile would cover 48 x 64 and not 64 x 48.
    EXPECT_NEAR(box.xMin, 64 * static_cast<double>(i), 1e-9);
    EXPECT_NEAR(box.xMax, 64 * (static_cast<double>(i) + 1), 1e-9);
    EXPECT_NEAR(box.yMin, 0, 1e-9);
    EXPECT_NEAR(box.yMax, 48, 1e-9);
  }
}

// On hexagonal maps Tiled reads the diagonal flag as a turn of 60 degrees and its
// fourth flag (0x10000000) as one of 120, the tile mirrored by H and V first.
TEST_F(TileLayerTest, HexagonalMapsTurnTilesBySixtiesAndMirrorThemFirst) {
  constexpr double R = 268435456.0;
  // The two turning flags add up, so D + R gives 60 + 120 = 180 degrees. H and V show up as a
  // negative scale and leave the angle alone, which is why H + R keeps 120 with an xScale of -1.
  struct Case {
    double value;
    double rotation, xScale, yScale;
  } cases[] = {
      {5, 0, 1, 1},           {D + 5, 60, 1, 1},       {R + 5, 120, 1, 1},
      {D + R + 5, 180, 1, 1}, {H + R + 5, 120, -1, 1}, {V + D + 5, 60, 1, -1},
  };
  statsExtra = platform::makeTable({{"orientation", "hexagonal"}, {"staggerAxis", "x"}, {"hexSideLength", 16}});
  std::vector<double> cells;
  for (const Case& c : cases) cells.push_back(c.value);
  build(static_cast<int>(cells.size()), 1, cells);
  layer->draw(1, static_cast<double>(cells.size()), 1, 1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(platform::formatNumber(cases[i].value));
    DisplayObject* t = layer->tile(static_cast<int>(i) + 1, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getField(Value("gid")), Value(5));
    EXPECT_DOUBLE_EQ(t->rotation(), cases[i].rotation);
    EXPECT_DOUBLE_EQ(t->xScale(), cases[i].xScale);
    EXPECT_DOUBLE_EQ(t->yScale(), cases[i].yScale);
  }
}

// The flags are taken off before the range check, so H + 12 is reported as 12, while a negative
// number is reported as it stands. The index in the message counts from 1 through the rows: cell
// [1,2] of a map two wide is (2 - 1) * 2 + 1 = 3.
TEST_F(TileLayerTest, InvalidGidStopsTheDrawWithItsMessage) {
  struct Case {
    double value;
    int x, y;
    std::string message;
  } cases[] = {
      {9, 2, 1, "Invalid GID at position [2,1] (index #2) - expected [0 <= GID <= 8] but got 9 instead."},
      {H + 12, 1, 2, "Invalid GID at position [1,2] (index #3) - expected [0 <= GID <= 8] but got 12 instead."},
      {-3, 2, 2, "Invalid GID at position [2,2] (index #4) - expected [0 <= GID <= 8] but got -3 instead."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<double> cells = {1, 1, 1, 1};
    // The same sum counted from 0 for the vector: cell (1, 2) is element 2 here and index #3 in
    // the message. The other three cells hold a valid GID, so the cell under test is the one that
    // can stop the draw.
    cells[static_cast<std::size_t>((c.y - 1) * 2 + c.x - 1)] = c.value;
    build(2, 2, cells);
    expectError([&] { layer->draw(1, 2, 1, 2); }, c.message);
    EXPECT_EQ(layer->drawnTile(c.x, c.y), nullptr);
    layer->destroy();
  }
}

TEST_F(TileLayerTest, FlagOnlyCellsAndCellsBeyondShortDataDrawNothing) {
  build(3, 2, {H, V + D, 2, 0});  // data ends after cell (1, 2)
  harness->clearConsole();
  // False says that the rectangle touches the map, even though one cell of the six gets a tile.
  // The empty console shows that a cell with flags but no GID, and a cell past the end of the
  // data, count as empty and not as invalid GIDs.
  EXPECT_FALSE(layer->_edit(1, 3, 1, 2, "d"));
  EXPECT_EQ(drawnCells(), (Cells{{3, 1}}));
  EXPECT_TRUE(harness->consoleLines().empty());
}

TEST_F(TileLayerTest, DataRowsAreMeasuredByTheMapRecordsWidth) {
  build(3, 2, {1, 2, 3, 4, 5, 6});
  // The layer record claims another width; the map's decides which element a cell reads.
  Value record = mapData.get("layers").get(1);
  record.set("width", 2);
  layer = TileLayer::createLayer(*map, mapData, record, 1, makeTilesets({}));
  // With the map's width of 3, cell (2, 2) is element (2 - 1) * 3 + 2 = 5, which holds GID 5.
  // Measured by the layer record's width of 2 it would be element 4, with GID 4.
  layer->draw(2, 2, 2, 2);
  ASSERT_NE(layer->drawnTile(2, 2), nullptr);
  EXPECT_EQ(layer->drawnTile(2, 2)->getField(Value("gid")), Value(5));
}

TEST_F(TileLayerTest, NewTilesGoBehindEarlierOnes) {
  build(3, 1, {1, 2, 3});
  layer->_drawTile(2, 1);
  layer->_drawTile(1, 1);
  layer->_drawTile(3, 1);
  ASSERT_EQ(layer->numChildren(), 3u);
  // Child 0 is the one at the very back, and each new tile goes there. Drawn in the order 2, 1, 3,
  // the children read 3, 1, 2 from back to front.
  EXPECT_EQ(layer->child(0), layer->drawnTile(3, 1));
  EXPECT_EQ(layer->child(1), layer->drawnTile(1, 1));
  EXPECT_EQ(layer->child(2), layer->drawnTile(2, 1));
}

TEST_F(TileLayerTest, DrawingTwiceKeepsTheTileAndRedrawMakesANewOne) {
  // Started before the draw, since drawing a tile that has a body without a running physics world
  // is an error.
  harness->physics().start();
  build(2, 1, {1, 1}, {{"physics:enabled", "true"}});
  layer->draw(1, 2, 1, 1);
  platform::Ref<DisplayObject> first(layer->drawnTile(1, 1));  // held, to see it removed
  // Counted after the first draw, so that any picture or body holder made needlessly by the
  // repeated draws would show up in the comparison below.
  const std::size_t live = DisplayObject::liveCount();
  layer->draw(1, 2, 1, 1);
  layer->_drawTile(1, 1);
  EXPECT_EQ(layer->drawnTile(1, 1), first.get());
  EXPECT_EQ(layer->drawnCount(), 2u);
  EXPECT_EQ(harness->bodies(), 1u);  // the two plain cells share one static body
  EXPECT_EQ(DisplayObject::liveCount(), live);

  // Redrawing replaces the picture of the cell. The number of bodies stays at 1 because the static
  // body belongs to the layer and is shared by both cells; it isn't tied to the picture that was
  // removed.
  layer->_redrawTile(1, 1);
  ASSERT_NE(layer->drawnTile(1, 1), nullptr);
  EXPECT_TRUE(first->removed());
  EXPECT_EQ(layer->drawnCount(), 2u);
  EXPECT_EQ(harness->bodies(), 1u);
}

TEST_F(TileLayerTest, SpriteAndAnimatedTiles) {
  build(3, 1, {3, 4, 4}, {},
        {{3, {{"!isSprite!", "true"}}},
         {4, {{"anim:enabled", "true"}, {"anim:options", R"(!json!{"start": 5, "count": 3, "time": 300})"}}}});
  // One draw covers three kinds of outcome. Cell 1 becomes a sprite because of `!isSprite!`,
  // though it doesn't play; cells 2 and 3 come from the same tileset tile, so their shared
  // animation data can be compared.
  layer->draw(1, 3, 1, 1);
  auto* sprite = dynamic_cast<platform::Sprite*>(layer->drawnTile(1, 1));
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->numFrames(), 8);  // the whole tileset's sequence
  EXPECT_EQ(sprite->frame(), 3);      // showing its own frame
  EXPECT_FALSE(sprite->getField(Value("isAnimated")).truthy());

  auto* a = dynamic_cast<platform::Sprite*>(layer->drawnTile(2, 1));
  auto* b = dynamic_cast<platform::Sprite*>(layer->drawnTile(3, 1));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->getField(Value("isAnimated")), Value(true));
  EXPECT_EQ(a->numFrames(), 3);
  // The options start at frame 5 and count 3 frames, so the sprite begins on sheet frame 5 and not
  // on frame 4, the one its GID names. The GID fields still say 4, as the next check shows.
  EXPECT_EQ(a->sheetFrame(), 5);
  EXPECT_EQ(a->getField(Value("tilesetGID")), Value(4));
  // One animation record for every tile drawn from the tileset tile.
  Value data = a->getField(Value("_animData"));
  ASSERT_TRUE(data.isTable());
  EXPECT_EQ(data, b->getField(Value("_animData")));
  EXPECT_EQ(show(data.get("options")), R"({"count"=3,"start"=5,"time"=300})");
}

TEST_F(TileLayerTest, AnimatedTileWithoutOptionsIsAnError) {
  build(1, 1, {2}, {}, {{2, {{"anim:enabled", "true"}}}});
  expectError([&] { layer->draw(1, 1, 1, 1); },
              "Animated tile 2 of tileset 1 has no `anim:options` to play; it cannot be drawn.");
  EXPECT_EQ(layer->numChildren(), 0u);
}

// ---- The edit rectangle and locks -------------------------------------------------

TEST_F(TileLayerTest, EditTakesDefaultsSwapsAndClipsToTheMap) {
  // The arguments come as x1, x2, y1, y2, and `outside` is the value `_edit` must return. A
  // missing x2 or y2 takes the value of x1 or y1: {4, nothing, 6} is the cell (4, 6). Edges in the
  // wrong order are swapped and the rest is cut to the map, so {9, 14, 10, 12} leaves columns 9 to
  // 10 of row 10.
  struct Case {
    std::vector<Value> args;
    bool outside;
    Cells drawn;
  } cases[] = {
      {{}, true, {}},
      {{0, 0, 0, 0}, true, {}},
      {{5, 2, 7, 3}, false, rect(2, 5, 3, 7)},
      {{-3, 2, 1, 1}, false, {{1, 1}, {2, 1}}},
      {{4}, true, {}},  // y1 and y2 default to 0: above the map
      {{4, Value(), 6}, false, {{4, 6}}},
      {{9, 14, 10, 12}, false, rect(9, 10, 10, 10)},
      {{11, 14, 1, 1}, true, {}},
      {{1, 1, -2, 0}, true, {}},
      // Edges that are not finite name no cells (a NaN edge once ran over 2^31 x 2^31 cells).
      {{std::nan(""), 3, 1, 2}, true, {}},
      {{1, 3, 1, std::nan("")}, true, {}},
      {{-INFINITY, INFINITY, 1, 1}, true, {}},
      {{1, 1, 1, INFINITY}, true, {}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const Value& v : c.args) trace += v.toString() + " ";
    SCOPED_TRACE(trace);
    build(10, 10, full(10, 10, 1));
    std::vector<Value> a = c.args;
    // Fills the arguments that a case leaves out with absent values, which is how `_edit` is told
    // to use its defaults.
    a.resize(4);
    EXPECT_EQ(layer->_edit(a[0], a[1], a[2], a[3]), c.outside);
    EXPECT_EQ(drawnCells(), c.drawn);
    layer->destroy();
  }
}

TEST_F(TileLayerTest, EditRunsTheLayersReplaceableOperations) {
  build(4, 4, full(4, 4, 1));
  Cells seen;
  layer->_drawTile = [&](int x, int y) { seen.emplace_back(x, y); };
  layer->_edit(1, 2, 3, 4);
  EXPECT_EQ(seen, (Cells{{1, 3}, {1, 4}, {2, 3}, {2, 4}}));
  EXPECT_EQ(layer->numChildren(), 0u);
  // Locking drawn also draws through the replaced field.
  seen.clear();
  layer->lock(3, 1, 3, 1, "d");
  EXPECT_EQ(seen, (Cells{{3, 1}}));
  // The lock is recorded although the replaced function drew nothing: the lock state does not
  // depend on a tile being there.
  EXPECT_EQ(layer->lockOf(3, 1), 'd');
  Cells erased;
  layer->_eraseTile = [&](int x, int y) { erased.emplace_back(x, y); };
  // Without a mode `_edit` drew above; a mode text it has no other meaning for goes to the erasing
  // function.
  layer->_edit(2, 2, 2, 2, "anything");
  EXPECT_EQ(erased, (Cells{{2, 2}}));
}

TEST_F(TileLayerTest, LockTakesCornersWhileDrawTakesColumnsThenRows) {
  build(5, 5, full(5, 5, 1));
  // The same four numbers mean different cells. `lock` reads two corners, (1, 2) and (3, 4):
  // columns 1 to 3 and rows 2 to 4, nine cells. `draw` further down reads columns 1 to 2 and rows
  // 3 to 4, four cells.
  layer->lock(1, 2, 3, 4, "draw");
  EXPECT_EQ(drawnCells(), rect(1, 3, 2, 4));
  for (auto [x, y] : rect(1, 3, 2, 4)) EXPECT_EQ(layer->lockOf(x, y), 'd');
  // The unlock has to come first, because `erase` passes over cells that are locked drawn and
  // would leave these nine on the layer.
  layer->lock(1, 2, 3, 4, "unlock");
  layer->erase(1, 5, 1, 5);
  EXPECT_EQ(layer->numChildren(), 0u);

  layer->draw(1, 2, 3, 4);
  EXPECT_EQ(drawnCells(), rect(1, 2, 3, 4));
  for (auto [x, y] : rect(1, 2, 3, 4)) EXPECT_EQ(layer->lockOf(x, y), 0);
}

TEST_F(TileLayerTest, LocksHoldCellsAgainstDrawAndErase) {
  build(4, 1, {1, 1, 1, 1});
  // Locking is possible before anything is drawn, and both the full word and its first letter are
  // accepted. The draw over the whole row then has to leave cells 1 and 2 empty.
  layer->lock(1, 1, 1, 1, "erase");
  layer->lock(2, 1, 2, 1, "e");
  layer->draw(1, 4, 1, 1);
  EXPECT_EQ(drawnCells(), (Cells{{3, 1}, {4, 1}}));
  EXPECT_EQ(layer->lockOf(1, 1), 'e');

  layer->lock(1, 1, 1, 1, "unlock");
  EXPECT_EQ(layer->lockOf(1, 1), 0);
  EXPECT_EQ(layer->drawnTile(1, 1), nullptr);  // unlocking changes nothing drawn
  layer->draw(1, 4, 1, 1);
  EXPECT_NE(layer->drawnTile(1, 1), nullptr);

  layer->lock(2, 1, 3, 1, "d");  // locking drawn draws a cell locked erased before
  EXPECT_EQ(layer->lockOf(2, 1), 'd');
  DisplayObject* kept = layer->drawnTile(3, 1);
  // `erase` clears cell 4 and gives back cell 1, but the two cells locked drawn keep their tiles.
  // The pointer comparison shows that cell 3 was left alone and not erased and drawn anew.
  layer->erase(1, 4, 1, 1);
  EXPECT_EQ(drawnCells(), (Cells{{2, 1}, {3, 1}}));
  EXPECT_EQ(layer->drawnTile(3, 1), kept);

  layer->lock(3, 1, 3, 1, "le");     // not a mode of `lock`: nothing happens
  layer->lock(3, 1, 3, 1, "erase");  // locking erased erases a cell locked drawn before
  EXPECT_EQ(layer->drawnTile(3, 1), nullptr);
  EXPECT_EQ(layer->lockOf(3, 1), 'e');
  // The second call finds no lock, and the third names a cell below this map of one row. Both must
  // pass without an effect, which the untouched lock of cell (2, 1) confirms.
  layer->_unlockTile(3, 1);
  layer->_unlockTile(3, 1);
  layer->_unlockTile(4, 9);
  EXPECT_EQ(layer->lockOf(3, 1), 0);
  EXPECT_EQ(layer->lockOf(2, 1), 'd');
}

// ---- Physics and fields --------------------------------------------------------

TEST_F(TileLayerTest, BodiesMergeTileAndLayerParameters) {
  const std::string square = R"(!json![-8, -8, 8, -8, 8, 8, -8, 8])";
  // The cases pin down the merge. A tile's own values win over the layer's. When the tile has a
  // property set, the layer adds bounce, friction and shape to the first body but not its filter;
  // without a set the layer's parameters pass whole. The tile's `enabled` overrules the layer's,
  // and `physics2` is taken unmerged from the side that gives it.
  struct Case {
    const char* name;
    Props layerProps;
    Props tileProps;     // frame 1 (GID 1); empty: the tile has no property set
    std::string params;  // absent: no body
    int parts;
  } cases[] = {
      {"tile radius over layer bounce and shape, other layer keys dropped",
       {{"physics:enabled", "true"}, {"physics:bounce", "0.5"}, {"physics:shape", square}, {"physics:filter", "12"}},
       {{"physics:radius", "12"}},
       R"({"bounce"=0.5,"radius"=12,"shape"={1=-8,2=-8,3=8,4=-8,5=8,6=8,7=-8,8=8}})",
       1},
      {"tile without a set: the layer's body as it is",
       {{"physics:enabled", "true"}, {"physics:bounce", "0.5"}, {"physics:filter", "12"}},
       {},
       R"({"bounce"=0.5,"filter"=12})",
       1},
      {"tile switches off the layer's bodies", {{"physics:enabled", "true"}}, {{"physics:enabled", "false"}}, "nil", 0},
      {"tile switches bodies on in a layer without",
       {{"physics:friction", "0.9"}},
       {{"physics:enabled", "true"}, {"physics:density", "2.0"}},
       R"({"density"=2,"friction"=0.9})",
       1},
      {"nobody asks for a body", {{"physics:radius", "10"}}, {{"physics:radius", "12"}}, "nil", 0},
      {"a tile set without its own flag follows the layer's",
       {{"physics:enabled", "true"}},
       {{"name", "wall"}},
       "{}",
       1},
      {"tile's second body unchanged",
       {{"physics:enabled", "true"}, {"physics:bounce", "0.3"}},
       {{"physics:radius", "05"}, {"physics2:radius", "07"}, {"physics2:custom", "01"}},
       R"({1={"bounce"=0.3,"radius"=5},2={"custom"=1,"radius"=7}})",
       2},
      {"layer's second body unchanged",
       {{"physics:enabled", "true"}, {"physics:friction", "0.1"}, {"physics2:radius", "04"}, {"physics2:custom", "01"}},
       {{"physics:radius", "09"}},
       R"({1={"friction"=0.1,"radius"=9},2={"custom"=1,"radius"=4}})",
       2},
      {"tile without a set in a layer of two bodies",
       {{"physics:enabled", "true"}, {"physics:isSensor", "true"}, {"physics2:radius", "04"}},
       {},
       R"({1={"isSensor"=true},2={"radius"=4}})",
       2},
  };
  // Started once for all the cases. Each pass ends by destroying its layer and checking that no
  // body is left, so the counts of one case can't spill into the next.
  harness->physics().start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, Props> tiles;
    if (!c.tileProps.empty()) tiles[1] = c.tileProps;
    build(1, 1, {1}, c.layerProps, tiles);
    // The parameters are worked out from the GID and are available before the draw. For two bodies
    // the answer is a list with entries 1 and 2; for one body it is that body's table itself,
    // which is why the expected texts have two forms.
    EXPECT_EQ(show(layer->bodyParamsFor(1)), c.params);
    layer->draw(1, 1, 1, 1);
    ASSERT_NE(layer->drawnTile(1, 1), nullptr);
    DisplayObject* t = layer->bodyOf(1, 1);
    EXPECT_EQ(t != nullptr, c.parts > 0);
    EXPECT_EQ(harness->bodies(), c.parts > 0 ? 1u : 0u);
    if (c.parts > 0) {
      // Finding the last expected part and not finding the next one fixes the exact number. A case
      // with two parameter sets gives two parts on a single body, so the body count stays at 1.
      EXPECT_TRUE(platform::PhysicsWorld::partParameters(*t, c.parts).has_value());
      EXPECT_FALSE(platform::PhysicsWorld::partParameters(*t, c.parts + 1).has_value());
    }
    layer->destroy();
    EXPECT_EQ(harness->bodies(), 0u);
  }
}

// On the other orientations a body that names no shape takes the cell's outline
// around the tile's centre: an isometric wall is a diamond, a hexagonal one a hexagon.
TEST_F(TileLayerTest, BodiesOnOtherOrientationsTakeTheCellsOutline) {
  // `shape` is a flat list of x, y pairs around the centre of a 32 x 32 cell. A diamond touches
  // the middle of each edge, 16 away. A hexagon with a side length of 16 has its straight sides
  // from -8 to 8: upright at x = 16 and -16 when rows are staggered, level at y = 16 and -16 when
  // columns are.
  struct Case {
    const char* what;
    Value stats;
    Props layerProps;
    std::vector<double> shape;  // empty: no shape is given
  };
  const Case cases[] = {
      {"orthogonal: the tile's box", Value::table(), {{"physics:enabled", "true"}}, {}},
      {"isometric",
       platform::makeTable({{"orientation", "isometric"}}),
       {{"physics:enabled", "true"}},
       {0, -16, 16, 0, 0, 16, -16, 0}},
      {"staggered",
       platform::makeTable({{"orientation", "staggered"}, {"staggerAxis", "y"}}),
       {{"physics:enabled", "true"}},
       {0, -16, 16, 0, 0, 16, -16, 0}},
      {"hexagonal, rows staggered",
       platform::makeTable({{"orientation", "hexagonal"}, {"staggerAxis", "y"}, {"hexSideLength", 16}}),
       {{"physics:enabled", "true"}},
       {0, -16, 16, -8, 16, 8, 0, 16, -16, 8, -16, -8}},
      {"hexagonal, columns staggered",
       platform::makeTable({{"orientation", "hexagonal"}, {"staggerAxis", "x"}, {"hexSideLength", 16}}),
       {{"physics:enabled", "true"}},
       {-8, -16, 8, -16, 16, 0, 8, 16, -8, 16, -16, 0}},
      {"a radius of its own",
       platform::makeTable({{"orientation", "isometric"}}),
       {{"physics:enabled", "true"}, {"physics:radius", "10"}},
       {}},
  };
  harness->physics().start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    statsExtra = c.stats;
    build(1, 1, {1}, c.layerProps);
    const Value shape = layer->bodyParamsFor(1).get("shape");
    std::vector<double> got;
    // List entries count from 1. A body without a shape leaves `got` empty, which is what the
    // orthogonal case and the case with its own radius expect: a named radius keeps the outline
    // from being added.
    for (std::size_t i = 1; i <= shape.length(); ++i) got.push_back(shape.get(static_cast<double>(i)).asNumber());
    EXPECT_EQ(got, c.shape);
    layer->draw(1, 1, 1, 1);
    ASSERT_NE(layer->drawnTile(1, 1), nullptr);
    ASSERT_NE(layer->bodyOf(1, 1), nullptr);
    EXPECT_TRUE(platform::PhysicsWorld::partParameters(*layer->bodyOf(1, 1), 1).has_value());
    layer->destroy();
  }
}

TEST_F(TileLayerTest, MergedBodyIsMadeWithTheMergedValues) {
  harness->physics().start();
  build(2, 1, {1, 2}, {{"physics:enabled", "true"}, {"physics:bounce", "0.5"}, {"physics:friction", "0.25"}},
        {{1, {{"physics:radius", "12"}, {"physics:friction", "0.75"}}}});
  layer->draw(1, 2, 1, 1);
  auto merged = platform::PhysicsWorld::partParameters(*layer->bodyOf(1, 1), 1);
  ASSERT_TRUE(merged.has_value());
  EXPECT_NEAR(merged->bounce, 0.5, 1e-6);
  EXPECT_NEAR(merged->friction, 0.75, 1e-6);
  // Twice the tile's radius of 12. A width of 32 here would mean that the body was still the
  // tile's box, as it is for tile 2, which has no radius.
  EXPECT_NEAR(merged->bounds.width(), 24, 1e-3);
  auto plain = platform::PhysicsWorld::partParameters(*layer->bodyOf(2, 1), 1);
  ASSERT_TRUE(plain.has_value());
  EXPECT_NEAR(plain->friction, 0.25, 1e-6);
  EXPECT_NEAR(plain->bounds.width(), 32, 1e-3);  // the tile's box
}

TEST_F(TileLayerTest, BodyWithoutAPhysicsWorldIsAnError) {
  // The physics world is left stopped on purpose. The failed draw must leave nothing half made: no
  // child, no tile counted as drawn, and as many live display objects as before.
  build(2, 1, {1, 1}, {{"physics:enabled", "true"}});
  const std::size_t live = DisplayObject::liveCount();
  expectError([&] { layer->draw(1, 2, 1, 1); },
              "Tile 1 has a physics body, but the physics world is not running: call "
              "`runtime.physics().start()` before building the map.");
  EXPECT_EQ(layer->numChildren(), 0u);
  EXPECT_EQ(layer->drawnCount(), 0u);
  EXPECT_EQ(DisplayObject::liveCount(), live);
}

TEST_F(TileLayerTest, FieldsComeFromTheLayerThenTheTileUnderTheirOwnMarks) {
  // Layer properties under `tiles:` go to the tiles, and a tile's own property of the same name
  // wins, so "hole" replaces "wall". A dotted name builds nested tables unless `!nodot!` keeps it
  // as one key: "g.h" becomes g = {h = 17}, while "a.b" stays a single field. The `props` tables
  // of both sides are merged.
  build(3, 1, {1, 2, 3},
        {{"tiles:name", "wall"}, {"!nodot!tiles:c.d", "15"}, {"tiles:e.f", "16"}, {"tiles:props.fromLayer", "yes"}},
        {{1, {{"name", "hole"}, {"!nodot!a.b", "10"}, {"g.h", "17"}, {"props:k.l", "18"}}},
         {3, {{"!isSprite!", "false"}}}});
  // The setting is read when the layer is made.
  quarrow::settings::set("dotImpliesTable", false);
  layer->draw(1, 3, 1, 1);
  DisplayObject* own = layer->drawnTile(1, 1);
  DisplayObject* plain = layer->drawnTile(2, 1);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(own->getField(Value("name")), Value("hole"));
  EXPECT_EQ(own->getField(Value("a.b")), Value(10));
  EXPECT_TRUE(own->getField(Value("a")).isAbsent());
  EXPECT_EQ(show(own->getField(Value("g"))), R"({"h"=17})");
  EXPECT_EQ(own->getField(Value("c.d")), Value(15));
  EXPECT_EQ(show(own->getField(Value("e"))), R"({"f"=16})");
  EXPECT_EQ(show(own->getField(Value("props"))), R"({"fromLayer"="yes","k"={"l"=18}})");

  EXPECT_EQ(plain->getField(Value("name")), Value("wall"));
  EXPECT_EQ(plain->getField(Value("c.d")), Value(15));
  EXPECT_EQ(show(plain->getField(Value("props"))), R"({"fromLayer"="yes"})");
  // A tile set whose `!isSprite!` is false makes an image.
  EXPECT_EQ(layer->drawnTile(3, 1)->kind(), platform::ObjectKind::Image);
  EXPECT_EQ(layer->drawnTile(3, 1)->getField(Value("name")), Value("wall"));
}

// ---- Queries and conversions ---------------------------------------------------

TEST_F(TileLayerTest, RangeQueriesVisitColumnsThenRows) {
  std::vector<double> cells = full(10, 10, 1);
  cells[4 * 10 + 3] = 0;  // cell (4, 5) stays empty
  build(10, 10, cells);
  layer->draw(1, 10, 1, 10);
  auto collect = [](TileLayer::TileIterator next) {
    Cells out;
    while (DisplayObject* t = next())
      out.emplace_back(static_cast<int>(t->getField(Value("tileX")).asNumber()),
                       static_cast<int>(t->getField(Value("tileY")).asNumber()));
    return out;
  };
  // Here the range is columns 4 to 5 and rows 4 to 5. Of its four cells (4, 5) is empty and is
  // passed over, so three tiles come back.
  EXPECT_EQ(collect(layer->tilesInRect(5, 5, 1, 1)), (Cells{{4, 4}, {5, 4}, {5, 5}}));
  // The first two numbers are the starting cell and the last two are counts: two columns from 2
  // and one row at 3. The range is cut at the map's edge in the next check, and a count of 0 gives
  // nothing.
  EXPECT_EQ(collect(layer->tilesInRange(2, 3, 2, 1)), (Cells{{2, 3}, {3, 3}}));
  EXPECT_EQ(collect(layer->tilesInRange(10, 10, 3, 3)), (Cells{{10, 10}}));
  EXPECT_EQ(collect(layer->tilesInRange(3, 3, 0, 2)), Cells{});
  auto it = layer->tilesInRange(1, 1, 1, 1);
  // A finished iterator goes on answering with null, so asking it once more is harmless.
  EXPECT_NE(it(), nullptr);
  EXPECT_EQ(it(), nullptr);
  EXPECT_EQ(it(), nullptr);

  // Leaves out one of the four arguments at a time. Unlike `_edit`, these queries have no defaults
  // and must report whichever one is absent.
  for (int missing = 0; missing < 4; ++missing) {
    std::vector<Value> a = {5, 5, 1, 1};
    a[static_cast<std::size_t>(missing)] = Value();
    expectError([&] { layer->tilesInRect(a[0], a[1], a[2], a[3]); }, "Missing argument(s).");
    expectError([&] { layer->tilesInRange(a[0], a[1], a[2], a[3]); }, "Missing argument(s).");
  }
}

TEST_F(TileLayerTest, ConversionsBetweenTilesAndPixels) {
  build(4, 4, full(4, 4, 1));
  layer->draw(2, 2, 1, 1);
  using P = std::pair<double, double>;
  // Pixels are divided by the tile size and rounded up, so cell n takes the pixels above (n - 1) *
  // 32 up to and including n * 32. Pixel 32 is still in column 1, 32.5 is in column 2, and pixel 0
  // gives column 0, which lies outside the map.
  EXPECT_EQ(layer->pixelsToTiles(0, 0), P(0, 0));
  EXPECT_EQ(layer->pixelsToTiles(32, 32), P(1, 1));
  EXPECT_EQ(layer->pixelsToTiles(32.5, 1), P(2, 1));
  // The way back gives the centre of the cell, so converting there and back keeps the cell but not
  // the exact pixel: column 3 gives 80 whichever of its pixels was asked about.
  EXPECT_EQ(layer->tilesToPixels(1, 1), P(16, 16));
  EXPECT_EQ(layer->tilesToPixels(3, 2), P(80, 48));
  EXPECT_EQ(layer->tileByPixels(40, 10), layer->drawnTile(2, 1));
  // An undrawn cell still answers from the map's data.
  ASSERT_NE(layer->tileByPixels(10, 10), nullptr);
  EXPECT_EQ(layer->tileByPixels(10, 10)->getField(Value("tileX")), Value(1));
  harness->clearConsole();
  // The older form with one table still converts, (2, 1) to (48, 16), but writes a notice. The
  // console is cleared before it, so the notice found must come from this call.
  EXPECT_EQ(layer->tilesToPixels(platform::makeTable({{"x", 2}, {"y", 1}})), P(48, 16));
  EXPECT_TRUE(harness->consoleHas("Table-based XY location is deprecated"));
  expectError([&] { layer->pixelsToTiles(3); }, "Missing X- or Y-argument.");
}

// ---- Erasing and destroying ----------------------------------------------------

TEST_F(TileLayerTest, ErasingTakesPicturesButStaticBodiesStayUntilLockedErasedOrDestroyed) {
  harness->physics().start();
  // Taken before `build`, so the map, the layer, the tiles and the body holders are all part of
  // the comparison at the end.
  const std::size_t live = DisplayObject::liveCount();
  // Tile 1's plain box: row 1's three cells share one part. Tile 2's round body:
  // a part per cell. Each tile kind has one holder.
  build(3, 2, {1, 1, 1, 2, 2, 2}, {{"physics:enabled", "true"}}, {{2, {{"name", "hole"}, {"physics:radius", "10"}}}});
  layer->draw(1, 3, 1, 2);
  // One box for the merged row of walls and three round parts make 4. They belong to two bodies,
  // as there is one holder for each kind of tile.
  EXPECT_EQ(layer->staticBodyRects(), 4u);
  EXPECT_EQ(harness->bodies(), 2u);
  DisplayObject* walls = layer->bodyOf(1, 1);
  DisplayObject* holes = layer->bodyOf(2, 2);
  ASSERT_NE(walls, nullptr);
  ASSERT_NE(holes, nullptr);
  EXPECT_EQ(walls, layer->bodyOf(3, 1));
  EXPECT_EQ(holes->getField(Value("name")), Value("hole"));
  EXPECT_EQ(holes->getField(Value("gid")), Value(2));
  using Part = platform::PhysicsWorld::PartParameters;
  std::optional<Part> row = platform::PhysicsWorld::partParameters(*walls, 1);
  ASSERT_TRUE(row.has_value());
  EXPECT_NEAR(row->bounds.width(), 96, 1e-3);
  EXPECT_NEAR(row->bounds.xMin, 0, 1e-3);
  // The parts of a holder are numbered in the order of its cells, so part 2 belongs to the second
  // hole. The centre of cell (2, 2) is at (48, 48); a radius of 10 puts the left and top edges at
  // 38 and makes the part 20 wide.
  std::optional<Part> hole = platform::PhysicsWorld::partParameters(*holes, 2);  // cell (2, 2)
  ASSERT_TRUE(hole.has_value());
  EXPECT_NEAR(hole->bounds.width(), 20, 1e-3);
  EXPECT_NEAR(hole->bounds.xMin, 48 - 10, 1e-3);
  EXPECT_NEAR(hole->bounds.yMin, 48 - 10, 1e-3);
  // `cellHit` leads from a holder and a part number, which is what a collision can give, back to
  // the cell. A holder stands for many cells, so its own fields could not tell which one was met.
  EXPECT_EQ(layer->cellHit(*holes, 2, *walls), std::make_pair(2, 2));

  platform::Ref<DisplayObject> gone(layer->drawnTile(2, 1));
  layer->erase(1, 3, 1, 2);
  EXPECT_TRUE(gone->removed());
  EXPECT_EQ(layer->drawnTile(2, 1), nullptr);
  EXPECT_EQ(layer->drawnCount(), 0u);
  EXPECT_EQ(layer->staticBodyRects(), 4u);  // the pictures went, the bodies did not

  // Locked erased, the middle cell loses its body: the row's box splits in two.
  layer->lock(2, 1, 2, 1, "e");
  EXPECT_EQ(layer->bodyOf(2, 1), nullptr);
  EXPECT_NE(layer->bodyOf(1, 1), nullptr);
  // The wall's one box becomes two, so 4 turns into 5. `walls` is still the holder after its parts
  // were made anew; part 2 now starts at 64, the left edge of column 3.
  EXPECT_EQ(layer->staticBodyRects(), 5u);
  // The two ends are boxes of one cell now.
  EXPECT_NEAR(platform::PhysicsWorld::partParameters(*walls, 1)->bounds.width(), 32, 1e-3);
  EXPECT_NEAR(platform::PhysicsWorld::partParameters(*walls, 2)->bounds.xMin, 64, 1e-3);
  layer->lock(2, 2, 2, 2, "e");
  // A round part covers one cell, so locking that cell erased takes away a whole part: 5 - 1 = 4.
  // Part 2 of the holder then no longer leads to a cell.
  EXPECT_EQ(layer->staticBodyRects(), 4u);
  EXPECT_FALSE(layer->cellHit(*holes, 2, *walls).has_value());
  // The corners (2, 1) and (2, 2) cover both locked cells. Each gets its body back as a part of
  // its own, so the count is 4 + 2 = 6: the row of walls is now three boxes and is not joined into
  // one again.
  layer->lock(2, 1, 2, 2, "u");
  EXPECT_NE(layer->bodyOf(2, 1), nullptr);
  EXPECT_EQ(layer->bodyOf(2, 2), holes);
  EXPECT_EQ(layer->staticBodyRects(), 6u);
  EXPECT_EQ(harness->bodies(), 2u);

  // Destroying the layer, unlike erasing, takes the bodies as well. The map is destroyed after it,
  // and the count of live objects must be back where it stood before `build`.
  layer->destroy();
  EXPECT_TRUE(layer->removed());
  EXPECT_EQ(harness->bodies(), 0u);
  EXPECT_EQ(layer->drawnCount(), 0u);
  map->destroy();
  EXPECT_EQ(DisplayObject::liveCount(), live);
}

TEST_F(TileLayerTest, CellQueriesAnswerFromTheMapDataDrawnOrNot) {
  // The cell values carry their flags in the top bits: 0x80000002 is GID 2 with H, and 0x60000003
  // is GID 3 with V and D. Cell 1 is empty, while columns 0 and 4 lie outside the map; the queries
  // answer with nothing for either kind.
  build(3, 1, {0, 0x80000002, 0x60000003}, {{"tiles:kind", "floor"}}, {{2, {{"name", "door"}}}});
  EXPECT_EQ(layer->drawnCount(), 0u);
  EXPECT_FALSE(layer->cell(1, 1).has_value());
  EXPECT_EQ(layer->tile(1, 1), nullptr);
  EXPECT_FALSE(layer->cell(4, 1).has_value());
  EXPECT_EQ(layer->tile(0, 1), nullptr);
  auto two = layer->cell(2, 1);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->gid, 2);
  EXPECT_TRUE(two->flipH);
  EXPECT_FALSE(two->flipV);
  EXPECT_EQ(two->tileset, 1);
  EXPECT_EQ(two->tilesetGID, 2);
  auto three = layer->cell(3, 1);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->gid, 3);
  EXPECT_TRUE(three->flipV);
  EXPECT_TRUE(three->flipD);
  EXPECT_FALSE(three->flipH);
  // Undrawn, the tile has the fields a drawn one gets, and stays out of the display.
  DisplayObject* door = layer->tile(2, 1);
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->getField(Value("name")), Value("door"));
  EXPECT_EQ(door->getField(Value("kind")), Value("floor"));
  EXPECT_EQ(door->getField(Value("tileX")), Value(2));
  // The horizontal flip is already applied to the undrawn tile, as a negative xScale.
  EXPECT_LT(door->xScale(), 0);
  EXPECT_EQ(door->parent(), nullptr);
  // Asking again gives the same object, so an undrawn tile is made once for its cell and kept.
  // After the cell is drawn, `tile` answers with the drawn tile, which is a different object, so a
  // pointer taken earlier does not lead to the picture on the screen.
  EXPECT_EQ(layer->tile(2, 1), door);
  layer->draw(2, 2, 1, 1);
  EXPECT_EQ(layer->tile(2, 1), layer->drawnTile(2, 1));
  EXPECT_NE(layer->tile(2, 1), door);
}

}  // namespace
