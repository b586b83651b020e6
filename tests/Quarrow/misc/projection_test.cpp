// Cell layouts of Tiled's orientations: the corner of a cell's box, the map's size
// and the cell under a point, on small maps whose figures Tiled gives (the sizes are
// those tmxrasterizer draws the feature maps at).
#include "Quarrow/quarrow_core/misc/projection.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quarrow_platform/value/Value.hpp"

namespace {

using platform::Value;
using quarrow::projection::Projection;

Projection layout(const char* orientation, double tw, double th, const char* axis = nullptr,
                  const char* index = nullptr, double side = 0) {
  Value stats = platform::makeTable({{"orientation", orientation},
                                     {"tileWidth", tw},
                                     {"tileHeight", th},
                                     {"rawTileWidth", tw},
                                     {"rawTileHeight", th},
                                     {"mapWidth", 6},
                                     {"mapHeight", 5}});
  if (axis) stats.set("staggerAxis", axis);
  if (index) stats.set("staggerIndex", index);
  if (side > 0) stats.set("hexSideLength", side);
  return Projection::of(stats);
}

}  // namespace

TEST(Projection, CellsSizesAndPointsAsTiledLaysThemOut) {
  struct Case {
    const char* what;
    Projection p;
    double width, height;   // the map's pixels
    double box21x, box21y;  // the box of cell (2, 1)
    double box12x, box12y;  // the box of cell (1, 2)
  };
  const Case cases[] = {
      {"orthogonal", layout("orthogonal", 32, 32), 192, 160, 32, 0, 0, 32},
      {"isometric", layout("isometric", 64, 32), 352, 176, 160, 16, 96, 16},
      {"staggered, rows, odd", layout("staggered", 64, 32, "y", "odd"), 416, 96, 64, 0, 32, 16},
      {"staggered, rows, even", layout("staggered", 64, 32, "y", "even"), 416, 96, 96, 0, 0, 16},
      {"staggered, columns, odd", layout("staggered", 64, 32, "x", "odd"), 224, 176, 32, 16, 0, 32},
      {"hexagonal, rows, odd", layout("hexagonal", 32, 32, "y", "odd", 16), 208, 128, 32, 0, 16, 24},
      {"hexagonal, columns, even", layout("hexagonal", 32, 32, "x", "even", 16), 152, 176, 24, 0, 0, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [w, h] = c.p.size();
    EXPECT_DOUBLE_EQ(w, c.width);
    EXPECT_DOUBLE_EQ(h, c.height);
    auto [x21, y21] = c.p.cellBox(2, 1);
    EXPECT_DOUBLE_EQ(x21, c.box21x);
    EXPECT_DOUBLE_EQ(y21, c.box21y);
    auto [x12, y12] = c.p.cellBox(1, 2);
    EXPECT_DOUBLE_EQ(x12, c.box12x);
    EXPECT_DOUBLE_EQ(y12, c.box12y);
    // Every cell's centre, and points near it, lie in that cell.
    for (int x = 1; x <= 6; ++x)
      for (int y = 1; y <= 5; ++y) {
        auto [cx, cy] = c.p.centre(x, y);
        for (auto [dx, dy] : {std::pair{0.0, 0.0}, {3.0, 2.0}, {-3.0, -2.0}}) {
          auto [tx, ty] = c.p.cellAt(cx + dx, cy + dy);
          EXPECT_EQ(tx, x) << x << "," << y;
          EXPECT_EQ(ty, y) << x << "," << y;
        }
        // Every cell whose box meets a box around its centre is within the covering range.
        const Projection::Cells r = c.p.covering(cx - 1, cy - 1, cx + 1, cy + 1);
        EXPECT_TRUE(r.l < x && x < r.r && r.t < y && y < r.b) << x << "," << y;
      }
  }
}

TEST(Projection, DrawingOrderIsHigherFirstThenLeft) {
  // On an isometric map cells (2, 1) and (1, 2) lie level, (2, 2) below both.
  const Projection iso = layout("isometric", 64, 32);
  EXPECT_LT(iso.order(1, 2), iso.order(2, 1));
  EXPECT_LT(iso.order(2, 1), iso.order(2, 2));
  // Staggered columns: in one row the columns that stand higher come first.
  const Projection columns = layout("staggered", 64, 32, "x", "odd");
  EXPECT_LT(columns.order(3, 1), columns.order(2, 1));
  EXPECT_LT(columns.order(2, 1), columns.order(1, 2));
  // Orthogonal maps: row, then column, in the map's render order.
  const Projection square = layout("orthogonal", 32, 32);
  EXPECT_LT(square.order(6, 1), square.order(1, 2));
  Value stats = platform::makeTable({{"orientation", "orthogonal"}, {"renderOrder", "left-up"}});
  const Projection leftUp = Projection::of(stats);
  EXPECT_LT(leftUp.order(1, 2), leftUp.order(6, 1));
  EXPECT_LT(leftUp.order(2, 2), leftUp.order(1, 2));
}
