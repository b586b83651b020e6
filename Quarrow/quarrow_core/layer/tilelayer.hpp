// The tile layer: a display group holding one display object per drawn cell.
// Cells are drawn, erased and locked on request (by map assembly's first draw,
// by tile culling, by the game); drawing resolves the cell's GID, strips the
// flip flags, makes an image, a sprite or an animated sprite, and gives it a
// body and fields from the tile's and the layer's property sets.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quarrow/quarrow_core/layer/layer.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"

namespace quarrow {

class TileLayer : public Layer {
 public:
  // Makes the layer for the layer record at `filePosition` (1-based, inactive
  // layers counted) of the map data record; nothing is drawn yet.
  static Ref<TileLayer> createLayer(Map& map, const Value& mapData, const Value& layerRecord, int filePosition,
                                    std::shared_ptr<const tilesets::Tilesets> tilesets);

  // The widened tile bounds; infinite for a blank layer.
  double _leftmostTile = 0, _rightmostTile = 0, _highestTile = 0, _lowestTile = 0;
  bool _isBlank = false;

  // The drawn tile of cell (x, y), or null.
  platform::DisplayObject* tile(int x, int y) const;
  std::size_t drawnCount() const;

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
  // Whole-layer painting: the object tiles of id `gid` are painted as, made once.
  void makePaintedKind(double gid);
  bool paintable();

  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quarrow
