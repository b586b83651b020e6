// The tile layer: a display group holding one display object per drawn cell.
// Cells are drawn, erased and locked on request (by map assembly's first draw,
// by tile culling, by the game); drawing resolves the cell's GID, strips the
// flip flags, makes an image, a sprite or an animated sprite, and gives it a
// body and fields from the tile's and the layer's property sets.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quarrow/quarrow_core/layer/layer.hpp"
#include "Quarrow/quarrow_core/layer/tilehost.hpp"

namespace quarrow::tilesets {
struct Tilesets;  // the tilesets of one map build (internal: load/tilesets.hpp)
}

namespace quarrow {

class TileLayer : public Layer {
 public:
  // Makes the layer for the layer record at `filePosition` (1-based, inactive
  // layers counted) of the map data record; nothing is drawn yet.
  static Ref<TileLayer> createLayer(TileLayerHost& map, const Value& mapData, const Value& layerRecord,
                                    int filePosition, std::shared_ptr<const tilesets::Tilesets> tilesets);

  // The widened tile bounds; infinite for a blank layer.
  double _leftmostTile = 0, _rightmostTile = 0, _highestTile = 0, _lowestTile = 0;
  bool _isBlank = false;

  // The tile of cell (x, y) as the map's data has it, drawn or not: the drawn
  // tile, or for a cell that culling left undrawn a tile made as a drawn one would
  // be (fields, props, flips) but kept out of the display and without a body.
  // Null for an empty cell or one outside the map.
  platform::DisplayObject* tile(int x, int y) const;
  // The drawn tile of cell (x, y), or null.
  platform::DisplayObject* drawnTile(int x, int y) const;
  std::size_t drawnCount() const;

  // What the map's data holds at a cell, drawn or not.
  struct Cell {
    double gid = 0;  // flip flags removed; 0 for an empty cell
    bool flipH = false, flipV = false, flipD = false;
    int tileset = 0;     // position in the map's tileset list
    int tilesetGID = 0;  // frame within the tileset
  };
  // The cell's value, or nothing outside the map or for an empty cell.
  std::optional<Cell> cell(int x, int y) const;

  // Static tile bodies do not live on the pictures: the layer makes them all at
  // its first edit, and they stay whatever culling or `erase` does to the
  // pictures. A cell locked erased loses its body; unlocking gives it back.
  // Each tile kind (global id) has one holder, an invisible group at the layer's
  // origin in a hidden group of the layer, with the fields every tile of that
  // kind gets (`name`, `props`, `gid`, ...; not `tileX` and `tileY`). Its body
  // has one part per rectangle of cells: where the tile's body is one plain box,
  // neighbouring cells of one value share a box (each row's runs, stacked where
  // the rows below repeat them); any other body is the tile's own parts at each
  // cell, turned by its flips. Animated tiles, and tiles whose fields make their
  // body move (`bodyType` other than static), keep their body on the picture.
  std::size_t staticBodyRects() const;  // rectangles (or cells) with a static body
  // What holds the body of cell (x, y): the drawn tile when its body rides on
  // it, else its kind's holder; null when it has none.
  platform::DisplayObject* bodyOf(int x, int y) const;
  // The cell that a collision with part `part` of a holder's body touched (the
  // event's element number): the part's cell, or for a rectangle its cell
  // nearest to the other object's centre. Nothing when `holder` is not one of
  // this layer's holders.
  std::optional<std::pair<int, int>> cellHit(const platform::DisplayObject& holder, int part,
                                             const platform::DisplayObject& other) const;

  // Single-cell operations. `_edit` calls them through these members, so a
  // replaced one is what runs. They do not check that the cell is in the map.
  using CellOperation = std::function<void(int x, int y)>;
  CellOperation _drawTile, _eraseTile, _redrawTile, _lockTileDrawn, _lockTileErased, _unlockTile;

  // Applies a mode ("d", "ld", "le", "u", anything else erases) to columns
  // x1..x2 and rows y1..y2, clipped to the map. Absent arguments take the
  // defaults (mode "d", x1 0, x2 = x1, y1 0, y2 = y1). True when the rectangle
  // lies wholly outside the map or an edge is not finite (nothing is done then).
  bool _edit(const Value& x1 = {}, const Value& x2 = {}, const Value& y1 = {}, const Value& y2 = {},
             const Value& mode = {});
  void draw(const Value& x1, const Value& x2, const Value& y1, const Value& y2) { _edit(x1, x2, y1, y2, "d"); }
  void erase(const Value& x1, const Value& x2, const Value& y1, const Value& y2) { _edit(x1, x2, y1, y2, "e"); }
  // Corners first, then the mode: "draw"/"d", "erase"/"e", "unlock"/"u".
  void lock(const Value& x1, const Value& y1, const Value& x2, const Value& y2, const Value& mode);
  // The lock of a cell: 'd', 'e' or 0.
  char lockOf(int x, int y) const;

  // Queries. The iterators give one tile per call, then null.
  using TileIterator = std::function<platform::DisplayObject*()>;
  TileIterator tilesInRange(const Value& x, const Value& y, const Value& w, const Value& h);
  TileIterator tilesInRect(const Value& x, const Value& y, const Value& w, const Value& h);
  std::vector<platform::DisplayObject*> _getTilesInRange(int x1, int x2, int y1, int y2) const;
  platform::DisplayObject* tileByPixels(const Value& x, const Value& y = {});
  std::pair<double, double> tilesToPixels(const Value& x, const Value& y = {}) const;
  std::pair<double, double> pixelsToTiles(const Value& x, const Value& y = {}) const;

  // The physics parameters a tile of global id `gid` gets its body with (one
  // table, or the list of part tables), or absent when it gets no body.
  Value bodyParamsFor(double gid);

  // Set by tile culling on layers it culls.
  std::function<void()> _updateTileCulling;

  void destroy() override;

  // Whole-layer painting, for a picture of the whole map: a tile layer made while it
  // is on, whose tiles can all be painted (none with dotted `object` properties of
  // its own or of the layer, none reaching beyond its cell), makes no display object
  // per tile; one object of the layer paints every cell straight from the cells,
  // whenever the layer is drawn, as their display objects would have been drawn.
  // Painted tiles get no bodies. Other layers are drawn as ever.
  static void setPaintingWholeLayers(bool on);
  // The cells it paints (drawnCount() counts the tiles it made display objects for).
  std::size_t paintedCount() const;

 private:
  class Painter;

  // What the default single-cell operations do.
  void drawCell(int x, int y);
  // Puts every tile where Tiled's drawing order has it (rows, or on the other
  // orientations the cells' boxes, from the top, each from the left).
  void putInDrawingOrder();
  void eraseCell(int x, int y);
  void buildBodies();
  // Whole-layer painting: the object tiles of id `gid` are painted as, made once.
  void makePaintedKind(double gid);
  bool paintable();

  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quarrow
