// The edit queue against a real tile layer whose single-cell draw and erase
// are recorded: draws run before erases in the order queued, other modes are
// ignored, a run empties the queue and later additions reuse its entries.
#include "Quarrow/quarrow_core/layer/editqueue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "Quarrow/quarrow_core/layer/tilelayer.hpp"
#include "Quarrow/quarrow_core/map/map.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/testing/Harness.hpp"

namespace {

using platform::makeTable;
using platform::Value;
using quarrow::EditQueue;
using quarrow::Ref;
using quarrow::TileLayer;

using Op = std::tuple<char, int, int>;  // 'd' or 'e', column, row

class EditQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quarrow::settings::reset();
    harness_ = std::make_unique<platform::testing::Harness>();
    map_ = quarrow::Map::create();
    // A 10 x 8 map; every cell holds tile 1.
    Value stats = makeTable({{"mapWidth", 10}, {"mapHeight", 8}, {"tileWidth", 32}, {"tileHeight", 32}});
    map_->setField(Value("data"), stats);
    Value data = Value::table();
    for (int i = 0; i < 80; ++i) data.asTable()->append(1);
    Value bounds = Value::table();
    bounds.set(1, makeTable({{"leftTile", 1}, {"rightTile", 10}, {"topTile", 1}, {"bottomTile", 8}}));
    Value mapData =
        makeTable({{"width", 10}, {"height", 8}, {"stats", stats}, {"_quarrow", makeTable({{"layers", bounds}})}});
    layer_ = TileLayer::createLayer(*map_, mapData, makeTable({{"type", "tilelayer"}, {"data", data}}), 1, nullptr);
    map_->insert(layer_);
    layer_->_drawTile = [this](int x, int y) { ops_.emplace_back('d', x, y); };
    layer_->_eraseTile = [this](int x, int y) { ops_.emplace_back('e', x, y); };
    queue_.setTarget(layer_.get());
  }
  void TearDown() override {
    layer_ = nullptr;
    map_ = nullptr;
    harness_.reset();
  }

  std::unique_ptr<platform::testing::Harness> harness_;
  Ref<quarrow::Map> map_;
  Ref<TileLayer> layer_;
  EditQueue queue_;
  std::vector<Op> ops_;
};

TEST_F(EditQueueTest, DrawsRunBeforeErasesEachInTheOrderQueued) {
  queue_.add(3, 3, 1, 2, "e");
  queue_.add(2, 1, 5, 5, "d");    // ends in either order
  queue_.add(9, 12, 8, 9, "e");   // clipped to the map by the layer
  queue_.add(-3, -1, 1, 1, "d");  // wholly outside: nothing
  queue_.add(7, 7, 4, 4, "d");
  EXPECT_EQ(queue_.drawCount(), 3u);
  EXPECT_EQ(queue_.eraseCount(), 2u);
  queue_.execute();
  const std::vector<Op> expected = {{'d', 1, 5}, {'d', 2, 5}, {'d', 7, 4}, {'e', 3, 1},
                                    {'e', 3, 2}, {'e', 9, 8}, {'e', 10, 8}};
  EXPECT_EQ(ops_, expected);
  EXPECT_EQ(queue_.drawCount(), 0u);
  EXPECT_EQ(queue_.eraseCount(), 0u);

  // Emptied: a second run does nothing.
  ops_.clear();
  queue_.execute();
  EXPECT_TRUE(ops_.empty());
}

TEST_F(EditQueueTest, OtherModesQueueNothing) {
  for (const char* mode : {"", "D", "draw", "erase", "ld", "le", "u", "x"}) {
    SCOPED_TRACE(mode);
    queue_.add(1, 2, 1, 2, mode);
    EXPECT_EQ(queue_.drawCount(), 0u);
    EXPECT_EQ(queue_.eraseCount(), 0u);
    queue_.execute();
    EXPECT_TRUE(ops_.empty());
  }
  EXPECT_TRUE(queue_.drawList().empty());
  EXPECT_TRUE(queue_.eraseList().empty());
}

TEST_F(EditQueueTest, EntriesAreReusedFromTheFirstAfterARun) {
  queue_.add(1, 1, 1, 1, "d");
  queue_.add(2, 2, 2, 2, "d");
  queue_.add(3, 3, 3, 3, "d");
  queue_.add(4, 4, 4, 4, "e");
  queue_.execute();
  ops_.clear();

  queue_.add(5, 5, 6, 6, "d");
  queue_.add(6, 6, 7, 7, "e");
  ASSERT_EQ(queue_.drawList().size(), 3u);  // no new entry
  ASSERT_EQ(queue_.eraseList().size(), 1u);
  EXPECT_EQ(queue_.drawList()[0], (EditQueue::Entry{5, 5, 6, 6}));
  EXPECT_EQ(queue_.eraseList()[0], (EditQueue::Entry{6, 6, 7, 7}));
  queue_.execute();
  // Only the entries in use run, not the stale ones behind them.
  EXPECT_EQ(ops_, (std::vector<Op>{{'d', 5, 6}, {'e', 6, 7}}));

  // Growing past the old length adds entries again.
  for (int i = 0; i < 4; ++i) queue_.add(i + 1, i + 1, 1, 1, "d");
  EXPECT_EQ(queue_.drawList().size(), 4u);
  EXPECT_EQ(queue_.drawList()[3], (EditQueue::Entry{4, 4, 1, 1}));
}

TEST_F(EditQueueTest, WithoutATargetARunOnlyEmptiesTheQueue) {
  EditQueue queue;
  queue.add(1, 1, 1, 1, "d");
  queue.execute();
  EXPECT_EQ(queue.drawCount(), 0u);
  EXPECT_TRUE(ops_.empty());
}

}  // namespace
