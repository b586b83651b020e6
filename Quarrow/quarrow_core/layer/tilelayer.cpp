// The tile layer: cells are drawn and erased on request from the layer record's
// cell values, the GID table and the tile property sets of the tileset module.
// Leans on the property language (functions), tellwick, the screen metrics, the
// platform's sheets, sprites and physics world, and the map's animation manager.
#include "Quarrow/quarrow_core/layer/tilelayer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/tileshapes.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/geometry.hpp"
#include "Quarrow/quarrow_core/misc/projection.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "Quarrow/quarrow_core/misc/tint.hpp"
#include "quarrow_platform/physics/Physics.hpp"
#include "quarrow_platform/render/Renderer.hpp"

namespace quarrow {

namespace tilelayer_detail {

using tileshapes::copyOf;
using tileshapes::Pt;
using tileshapes::shapeObjects;
using tileshapes::shapeParts;
using tileshapes::turnedList;

using platform::DisplayObject;
using platform::Table;

constexpr double kFlipH = 2147483648.0;   // 0x80000000
constexpr double kFlipV = 1073741824.0;   // 0x40000000
constexpr double kFlipD = 536870912.0;    // 0x20000000
constexpr double kTurn120 = 268435456.0;  // 0x10000000, hexagonal maps only
constexpr double kInf = std::numeric_limits<double>::infinity();

// Field names every tile gets, made once: a draw writes them without making texts.
struct Keys {
  Value props{"props"}, gid{"gid"}, tilesetGID{"tilesetGID"}, tileset{"tileset"}, layerIndex{"layerIndex"},
      tileX{"tileX"}, tileY{"tileY"}, isAnimated{"isAnimated"}, animData{"_animData"};
  Value options{"options"}, physics{"physics"}, physicsExistent{"physicsExistent"},
      physicsBodyCount{"physicsBodyCount"}, nodot{"nodot"}, usedot{"usedot"}, object{"object"}, anim{"anim"},
      enabled{"enabled"}, isSprite{"!isSprite!"}, sequence{"sequence"};
  // The body parameters that a tile's body and the layer's body are merged over.
  Value merged[6] = {Value("radius"),   Value("isSensor"), Value("bounce"),
                     Value("friction"), Value("density"),  Value("shape")};
};

const Keys& keys() {
  static const Keys k;
  return k;
}

// One part of a property set made ready to apply: each entry with whether the
// dotted-name rule expands it (decided once, with the marks of its own set).
struct Entries {
  struct Entry {
    Value key;
    std::string name;  // kept for setProperty when expanded
    Value value;
    bool expand = false;
  };
  std::vector<Entry> list;
  std::size_t tables = 0;  // the most tables the expanded names make on one target

  static Entries of(const Value& set, const Value& part, bool dotImpliesTable) {
    Entries out;
    const Table* table = set.get(part).asTable();
    if (table == nullptr) return out;
    const Value options = set.get(keys().options);
    const Value nodot = options.get(keys().nodot), usedot = options.get(keys().usedot);
    table->forEach([&](const Value& k, const Value& v) {
      Entry e{k, {}, v, false};
      if (k.isText()) {
        e.expand = (dotImpliesTable || usedot.get(k).truthy()) && !nodot.get(k).truthy();
        if (e.expand) {
          e.name = std::string(k.asText());
          out.tables += functions::dottedSegments(e.name);
        }
      }
      out.list.push_back(std::move(e));
    });
    return out;
  }

  void applyTo(const Value& target) const {
    for (const Entry& e : list) {
      if (e.expand)
        functions::setProperty(target, e.name, e.value);
      else
        target.set(e.key, e.value);
    }
  }
};

double bodyCount(const Value& set) {
  double n = set.get(keys().options).get(keys().physicsBodyCount).asNumber(0);
  return n < 1 ? 1 : n;
}

// The physics parameters of a body, as addBody takes them: one table for a
// single body, otherwise the list of part tables.
Value bodyParams(std::vector<Value> parts) {
  if (parts.size() == 1) return parts.front();
  Value list = Value::table();
  for (Value& p : parts) list.asTable()->append(p.isAbsent() ? Value::table() : std::move(p));
  return list;
}

// Body i of tile set S merged with body i of layer set L.
Value mergedBody(const Value& sBody, const Value& lBody) {
  const bool s = sBody.isTable(), l = lBody.isTable();
  if (s && l) {
    Value t = Value::table();
    for (const Value& key : keys().merged) {
      Value v = sBody.get(key);
      t.set(key, v.isAbsent() ? lBody.get(key) : v);
    }
    return t;
  }
  if (s) return sBody;
  if (l) return lBody;
  return Value::table();
}

// What drawing one global id needs, worked out the first time that id is drawn.
struct TileKindInfo {
  enum Kind { Image, Sprite, Animated } kind = Image;
  const tilesets::GidEntry* entry = nullptr;
  std::shared_ptr<platform::ImageSheet> sheet;
  Value sequence;  // sprite: the layout's sequence; animated: the anim options
  Value animData;  // animated: the set's anim part, shared by all its tiles
  bool hasSet = false;
  bool wantsBody = false;
  Value bodyParams;
  Entries objectEntries, propsEntries;
  // What one drawn tile of this id counts against the map's drawing budget: the
  // tile and the tables its dotted names make (the layer's own are added apart).
  std::size_t cost = 1;
  // Where it is drawn, as Tiled draws it: at its own size (zoomed as the grid is), its
  // bottom-left corner on the cell's, moved by the tileset's `tileoffset`. The
  // centre lies (dx, dy) from the cell's bottom-left corner.
  double width = 0, height = 0, dx = 0, dy = 0;
  // It reaches beyond its cell, so it may cover its neighbours' tiles: it is put
  // into Tiled's drawing order (row by row, each row left to right).
  bool overlaps = false;
  // Its body rides on the picture (an animated tile, or one whose fields make the
  // body move); every other body is a static one on a holder of the layer's own.
  bool bodyOnPicture = false;
  // Neighbouring cells of this kind may share one box: its body is one plain box.
  bool mergeable = false;
  bool fromShapes = false;  // the body is made of the tile's collision shapes

  // The body's parts as a static holder takes them at a cell: every part with
  // an explicit outline (a part with none is the tile's box), turned by the
  // cell's flips: the diagonal one swaps x and y, then the horizontal and the
  // vertical mirror. Worked out once per combination of flips.
  Value flippedParts(bool flipH, bool flipV, bool flipD, double zx, double zy) const;
  mutable Value flipped[8];
};

Value TileKindInfo::flippedParts(bool flipH, bool flipV, bool flipD, double zx, double zy) const {
  Value& cached = flipped[(flipH ? 1 : 0) + (flipV ? 2 : 0) + (flipD ? 4 : 0)];
  if (!cached.isAbsent()) return cached;
  Value parts = Value::table();
  if (bodyParams.isTable() && bodyParams.length() > 0)
    for (const Value& p : bodyParams.asTable()->positional()) parts.asTable()->append(p);
  else
    parts.asTable()->append(bodyParams.isTable() ? bodyParams : Value::table());
  Value list = tileshapes::turnedParts(parts, flipH, flipV, flipD);
  // A part with no outline of its own is the tile's box, which stands upright.
  const double w = width * zx / 2, h = height * zy / 2;
  for (const Value& out : list.asTable()->positional())
    if (out.get("radius").isAbsent() && !out.get("shape").isTable() && !out.get("chain").isTable())
      out.set("shape", Value::list({-w, -h, w, -h, w, h, -w, h}));
  cached = list;
  return cached;
}

// A cell value split into its global id and flip flags.
struct Decoded {
  double gid = 0;
  bool flipH = false, flipV = false, flipD = false;
};

Decoded decode(double v) {
  Decoded d;
  if (v >= kFlipH) {
    d.flipH = true;
    v -= kFlipH;
  }
  if (v >= kFlipV) {
    d.flipV = true;
    v -= kFlipV;
  }
  if (v >= kFlipD) {
    d.flipD = true;
    v -= kFlipD;
  }
  d.gid = v;
  return d;
}

// Static bodies are kept by sector of 64 x 64 cells: the index from a cell to its
// rectangle, made for the sectors that have one, and a large layer's rectangles
// waiting for their parts. Merged boxes stay well within what a body's part may
// measure, and within a sector, so that one reaches at most into the next sector.
constexpr int kSectorCells = 64;
constexpr int kMaxMergedCells = kSectorCells;
// A layer with no more rectangles than this gets all its bodies at once.
constexpr std::size_t kBodiesAtOnce = 4096;
// Parts no moving body has reached for this many steps (five seconds at 60 steps a
// second) go back to waiting; sectors are looked at every kIdleCheckSteps.
constexpr std::uint64_t kIdleSteps = 300, kIdleCheckSteps = 60;

// True when the entries set the body's type to anything but static.
bool makesBodyMove(const Entries& entries) {
  for (const Entries::Entry& e : entries.list)
    if (e.key == Value("bodyType") && !(e.value == Value("static"))) return true;
  return false;
}

}  // namespace tilelayer_detail

using namespace tilelayer_detail;

struct TileLayer::State {
  TileLayerHost* map = nullptr;
  bool destroyed = false;
  int filePosition = 0;
  std::shared_ptr<const tilesets::Tilesets> tilesets;

  Value layerRecord, data;        // kept so the cell values stay alive
  Value tilesetRecords;           // the map record's `tilesets`: tile offsets and render sizes
  const Table* cells = nullptr;   // the table of `data`
  double rowWidth = 0;            // the map record's `width`, or the layer's own box's
  double rows = -1;               // the box's height; -1 for a layer of the map's size
  double startx = 0, starty = 0;  // the box's place: columns and rows before its first cell
  double highestGID = 0;
  double mapWidth = 0, mapHeight = 0, tileWidth = 0, tileHeight = 0;
  projection::Projection layout;        // where the cells lie
  std::optional<platform::Color> tint;  // the layer's tint colour (its groups' multiplied in)
  bool hexagonal = false;               // the map's cells are hexagons: the flags turn by 60 and 120 degrees
  // Drawn size per picture pixel: a tile with a picture of its own is drawn at its size.
  double pixelWidth = 1, pixelHeight = 1;

  bool dotImpliesTable = false;
  Value layerSet;
  bool layerWantsBody = false;  // L's physicsExistent is true
  Value layerPhysicsExistent;
  Value layerBodyParams;  // for tiles without a property set
  Entries layerObjectEntries;

  std::vector<std::unique_ptr<TileKindInfo>> byGid;  // index: global id

  std::unordered_map<int, std::unordered_map<int, Ref<DisplayObject>>> grid;
  std::unordered_map<int, std::unordered_map<int, char>> locks;

  // A rectangle of cells of one value to give a static body.
  struct Pending {
    int x1, x2, y1, y2;
    double v;
  };
  // Static bodies: one holder per tile kind (global id), an invisible group at the
  // layer's origin whose body has a part, or a few, per rectangle of cells.
  struct BodyRect {
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    int gid = 0, first = 0, last = 0;  // the holder's parts
  };
  struct KindBody {
    Ref<platform::Group> holder;
    std::vector<std::uint32_t> partSlot;  // part - 1 -> rectangle slot + 1
  };
  std::vector<BodyRect> bodyRects;
  std::vector<std::uint32_t> freeRects;
  // Per sector, its cells' rectangles (slot + 1, 0 for none), row by row: four
  // bytes a cell of the sectors that have static bodies.
  std::vector<std::unique_ptr<std::uint32_t[]>> holderAt;
  std::unordered_map<int, KindBody> kindBodies;
  Ref<platform::Group> bodyGroup;
  std::size_t staticRects = 0;
  bool bodiesBuilt = false;
  // A large layer's rectangles wait, by sector of cells (from their first cell),
  // until a moving body may reach them or a query asks for one of their cells:
  // the physics world's broad phase takes hundreds of nanoseconds a part, and
  // static parts touch nothing but moving bodies.
  std::vector<std::vector<Pending>> waiting;  // index: sector row * sectorsAcross + sector column
  std::size_t waitingRects = 0;
  int sectorsAcross = 0, sectorsDown = 0;
  int reachCells = 1;  // how far beyond its cell a tile's body may reach, in cells
  platform::ListenerId reachListener = 0;
  // The parts of a sector that no moving body has reached for a while go back to
  // waiting: the world holds, and a layer the camera moves carries, only the parts
  // near moving bodies. Steps are counted by the reach listener.
  std::uint64_t steps = 0;
  std::vector<std::uint64_t> reachedAt;  // per sector: the step it was last reached or made in
  std::vector<std::size_t> madeSectors;  // sectors with parts made, each once
  std::vector<char> listedMade;          // per sector: in madeSectors
  // Gives their bodies to the waiting rectangles that may touch cells l..r, t..b,
  // and counts those sectors as reached.
  void makeWaitingBodies(TileLayer& layer, int l, int r, int t, int b);
  void makeWaitingBodiesWithin(TileLayer& layer, const platform::Bounds& content);
  // Puts the parts of sectors not reached for kIdleSteps back to waiting.
  void putIdleBodiesBack();
  void stopWaiting();
  // Tiles of undrawn cells that `tile` was asked for, kept out of the display.
  mutable std::unordered_map<std::int64_t, Ref<DisplayObject>> recordTiles;
  std::size_t drawn = 0;
  int editing = 0;         // edits in progress
  bool unordered = false;  // tiles drawn in them wait to be put in Tiled's order
  std::size_t cost = 0;    // what this layer's drawn tiles count against the map's budget

  // The budget is the map's, shared by its tile layers; a layer on its own keeps one.
  std::size_t ownDrawnCost = 0;
  bool ownBudgetWarned = false;
  std::size_t& budgetUsed() { return map != nullptr ? map->_drawnTileCost : ownDrawnCost; }
  bool& budgetWarned() { return map != nullptr ? map->_drawBudgetWarned : ownBudgetWarned; }
  std::size_t budget = 0;

  // Whole-layer painting: the objects tiles are painted as, one per id, kept off the
  // stage in a group of their own.
  bool painting = false;
  Ref<platform::Group> paintedKinds;
  std::vector<Ref<DisplayObject>> paintedAs;  // index: global id

  char lockOf(int x, int y) const {
    auto col = locks.find(x);
    if (col == locks.end()) return 0;
    auto cell = col->second.find(y);
    return cell == col->second.end() ? 0 : cell->second;
  }
  DisplayObject* tileAt(int x, int y) const {
    auto col = grid.find(x);
    if (col == grid.end()) return nullptr;
    auto cell = col->second.find(y);
    return cell == col->second.end() ? nullptr : cell->second.get();
  }
  const TileKindInfo& info(double gid);
  // The outline of a cell in its box (from the box's top-left corner), clockwise on
  // the screen: a diamond on isometric and staggered maps, a hexagon on hexagonal.
  std::vector<std::pair<double, double>> cellOutline() const;
  void placeTile(TileKindInfo& k, std::size_t t) const;

  // The value of cell (x, y) (0 for none), and its index in `data`.
  // (An infinite map's layer holds only its own box of cells.)
  double cellValue(int x, int y, double* indexOut = nullptr) const {
    const double column = x - startx, row = y - starty;
    if (x < 1 || x > mapWidth) return 0;
    if (rows >= 0 && (column < 1 || column > rowWidth || row < 1 || row > rows)) return 0;
    const double index = (row - 1) * rowWidth + column;
    if (indexOut != nullptr) *indexOut = index;
    if (cells == nullptr || !(index >= 1) || index > static_cast<double>(cells->length())) return 0;
    return cells->positional()[static_cast<std::size_t>(index) - 1].asNumber(0);
  }
  // The cell value's global id and flips (the 120-degree turn of hexagonal maps taken off too).
  Decoded decodeCell(double v) const {
    Decoded d = decode(v);
    if (hexagonal && d.gid >= kTurn120) d.gid -= kTurn120;
    return d;
  }
  // Where a tile of kind k stands in cell (x, y): its centre, in the layer's coordinates.
  std::pair<double, double> tileCentre(const TileKindInfo& k, int x, int y) const {
    auto [left, top] = layout.cellBox(x, y);
    return {left + k.dx, top + tileHeight + k.dy};
  }
  bool validGid(double gid) const { return gid >= 1 && gid <= highestGID && tilesets->entry(gid) != nullptr; }
  // Gives the rectangles their bodies, all of one kind's boxes in one go.
  void makeBodies(TileLayer& layer, const std::vector<Pending>& rects);
  KindBody& kindBody(TileLayer& layer, const TileKindInfo& k, double gid);
  std::uint32_t newSlot(const BodyRect& r);
  void sectorGrid() {
    if (sectorsAcross > 0) return;
    sectorsAcross = (static_cast<int>(mapWidth) + kSectorCells - 1) / kSectorCells;
    sectorsDown = (static_cast<int>(mapHeight) + kSectorCells - 1) / kSectorCells;
  }
  std::size_t sectorOf(int x, int y) const {
    return static_cast<std::size_t>((y - 1) / kSectorCells) * static_cast<std::size_t>(sectorsAcross) +
           static_cast<std::size_t>((x - 1) / kSectorCells);
  }
  static std::size_t inSector(int x, int y) {
    return static_cast<std::size_t>((y - 1) % kSectorCells) * kSectorCells +
           static_cast<std::size_t>((x - 1) % kSectorCells);
  }
  std::uint32_t& holderSlot(int x, int y) {
    sectorGrid();
    if (holderAt.empty())
      holderAt.resize(static_cast<std::size_t>(sectorsAcross) * static_cast<std::size_t>(sectorsDown));
    std::unique_ptr<std::uint32_t[]>& index = holderAt[sectorOf(x, y)];
    if (!index) index = std::make_unique<std::uint32_t[]>(kSectorCells * kSectorCells);  // zeroed
    return index[inSector(x, y)];
  }
  const BodyRect* rectAt(int x, int y) const {
    if (holderAt.empty() || x < 1 || x > mapWidth || y < 1 || y > mapHeight) return nullptr;
    const std::unique_ptr<std::uint32_t[]>& index = holderAt[sectorOf(x, y)];
    const std::uint32_t slot = index ? index[inSector(x, y)] : 0;
    return slot == 0 ? nullptr : &bodyRects[slot - 1];
  }
  // Takes away the static body of cell (x, y), splitting its run; gives it back.
  void removeStaticBody(int x, int y);
  void restoreStaticBody(TileLayer& layer, int x, int y);
  // The display object a tile of this kind is drawn as, made in `parent`, and its
  // place and flips for cell (x, y): drawCell's and the painter's alike.
  Ref<DisplayObject> makeTile(platform::Group* parent, const TileKindInfo& k, double gid) const;
  void place(DisplayObject& tile, const TileKindInfo& k, int x, int y, bool flipH, bool flipV, bool flipD,
             bool turn120) const;
};

// What every tile of a cell gets, drawn or kept as a record, body holders too.
void setCellFields(platform::Table& fields, const TileKindInfo& k, double gid, int filePosition, int x, int y) {
  const Keys& K = keys();
  fields.set(K.props, Value::table());
  fields.set(K.gid, gid);
  fields.set(K.tilesetGID, k.entry->gid);
  fields.set(K.tileset, k.entry->tilesetIndex);
  fields.set(K.layerIndex, filePosition);
  fields.set(K.tileX, x);
  fields.set(K.tileY, y);
}

TileLayer::State::KindBody& TileLayer::State::kindBody(TileLayer& layer, const TileKindInfo& k, double gid) {
  const int key = static_cast<int>(gid);
  auto found = kindBodies.find(key);
  if (found != kindBodies.end()) return found->second;
  platform::PhysicsWorld& world = platform::PhysicsWorld::current();
  if (!world.isStarted())
    tellwick::error(Value("Tile " + platform::formatNumber(gid) +
                          " has a physics body, but the physics world is not running: call "
                          "`runtime.physics().start()` before building the map."));
  if (!bodyGroup) {
    bodyGroup = platform::display::newGroup(&layer);
    bodyGroup->setVisible(false);
  }
  KindBody& kb = kindBodies[key];
  kb.holder = platform::display::newGroup(bodyGroup.get());
  // The fields every tile of this kind gets; the cell comes from `cellHit`.
  platform::Table& fields = kb.holder->fields();
  const Keys& K = keys();
  fields.set(K.props, Value::table());
  fields.set(K.gid, gid);
  fields.set(K.tilesetGID, k.entry->gid);
  fields.set(K.tileset, k.entry->tilesetIndex);
  fields.set(K.layerIndex, filePosition);
  const Value target(static_cast<platform::Object*>(kb.holder.get()));
  layerObjectEntries.applyTo(target);
  if (k.hasSet) {
    k.objectEntries.applyTo(target);
    k.propsEntries.applyTo(fields.get(K.props));
  }
  return kb;
}

std::uint32_t TileLayer::State::newSlot(const BodyRect& r) {
  std::uint32_t slot = 0;
  if (!freeRects.empty()) {
    slot = freeRects.back();
    freeRects.pop_back();
  } else {
    bodyRects.emplace_back();
    slot = static_cast<std::uint32_t>(bodyRects.size());
  }
  bodyRects[slot - 1] = r;
  for (int y = r.y1; y <= r.y2; ++y)
    for (int x = r.x1; x <= r.x2; ++x) holderSlot(x, y) = slot;
  ++staticRects;
  // On a large layer a sector's parts go back once idle, whatever made them (a
  // moving body, a query, an edit).
  if (!waiting.empty()) {
    const std::size_t at = sectorOf(r.x1, r.y1);
    if (!listedMade[at]) {
      listedMade[at] = 1;
      madeSectors.push_back(at);
      reachedAt[at] = steps;
    }
  }
  return slot;
}

void TileLayer::State::makeBodies(TileLayer& layer, const std::vector<Pending>& rects) {
  if (rects.empty()) return;
  platform::PhysicsWorld& world = platform::PhysicsWorld::current();
  const screen::Metrics& metrics = screen::current();
  const double zx = std::abs(metrics.zoomX), zy = std::abs(metrics.zoomY);
  // Boxes by kind, so that each kind's body gets them in one call.
  std::unordered_map<int, std::vector<std::size_t>> boxesOf;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const Pending& r = rects[i];
    const Decoded d = decodeCell(r.v);
    const TileKindInfo& k = info(d.gid);
    KindBody& kb = kindBody(layer, k, d.gid);
    if (k.mergeable) {
      boxesOf[static_cast<int>(d.gid)].push_back(i);
      continue;
    }
    // A body of its own shape: the tile's parts, turned as the cell's flips say,
    // moved to the cell's centre.
    const auto [cx, cy] = tileCentre(k, r.x1, r.y1);
    const Value parts = k.flippedParts(d.flipH, d.flipV, d.flipD, zx, zy);
    const int first = world.addParts(*kb.holder, platform::BodyType::Static, parts, cx, cy);
    if (first == 0) continue;
    const int count = parts.length() > 0 ? static_cast<int>(parts.length()) : 1;
    const std::uint32_t slot =
        newSlot(BodyRect{r.x1, r.x2, r.y1, r.y2, static_cast<int>(d.gid), first, first + count - 1});
    kb.partSlot.resize(static_cast<std::size_t>(first + count - 1), 0);
    for (int p = first; p < first + count; ++p) kb.partSlot[static_cast<std::size_t>(p - 1)] = slot;
  }
  for (auto& [gid, list] : boxesOf) {
    const TileKindInfo& k = info(gid);
    KindBody& kb = kindBodies[gid];
    std::vector<platform::PhysicsWorld::BoxPart> boxes;
    boxes.reserve(list.size());
    for (std::size_t i : list) {
      const Pending& r = rects[i];
      // Boxes are merged on orthogonal maps only, where cells are boxes side by side.
      const double across = r.x2 - r.x1, down = r.y2 - r.y1;
      const auto [cx, cy] = tileCentre(k, r.x1, r.y1);
      boxes.push_back({cx + across * tileWidth / 2, cy + down * tileHeight / 2, k.width * zx + across * tileWidth,
                       k.height * zy + down * tileHeight});
    }
    const int first = world.addBoxParts(*kb.holder, platform::BodyType::Static, k.bodyParams, boxes);
    if (first == 0) continue;
    kb.partSlot.resize(static_cast<std::size_t>(first) + list.size() - 1, 0);
    int part = first;
    for (std::size_t i : list) {
      const Pending& r = rects[i];
      kb.partSlot[static_cast<std::size_t>(part - 1)] = newSlot(BodyRect{r.x1, r.x2, r.y1, r.y2, gid, part, part});
      ++part;
    }
  }
}

void TileLayer::State::removeStaticBody(int x, int y) {
  if (bodyGroup) makeWaitingBodies(*static_cast<TileLayer*>(bodyGroup->parent()), x, x, y, y);
  if (rectAt(x, y) == nullptr) return;
  const std::uint32_t slot = holderSlot(x, y);
  const BodyRect r = bodyRects[slot - 1];
  bodyRects[slot - 1] = BodyRect{};
  freeRects.push_back(slot);
  --staticRects;
  for (int yy = r.y1; yy <= r.y2; ++yy)
    for (int xx = r.x1; xx <= r.x2; ++xx) holderSlot(xx, yy) = 0;
  KindBody& kb = kindBodies[r.gid];
  for (int p = r.first; p <= r.last; ++p) {
    platform::PhysicsWorld::current().removePart(*kb.holder, p);
    kb.partSlot[static_cast<std::size_t>(p - 1)] = 0;
  }
  // What is left of the rectangle around the cell keeps bodies of its own: the
  // rows above and below whole, the cell's row on either side of it.
  const double v = cellValue(r.x1, r.y1);
  std::vector<Pending> rest;
  if (r.y1 < y) rest.push_back({r.x1, r.x2, r.y1, y - 1, v});
  if (y < r.y2) rest.push_back({r.x1, r.x2, y + 1, r.y2, v});
  if (r.x1 < x) rest.push_back({r.x1, x - 1, y, y, v});
  if (x < r.x2) rest.push_back({x + 1, r.x2, y, y, v});
  makeBodies(*static_cast<TileLayer*>(bodyGroup->parent()), rest);
}

void TileLayer::State::restoreStaticBody(TileLayer& layer, int x, int y) {
  if (!bodiesBuilt) return;
  makeWaitingBodies(layer, x, x, y, y);
  if (rectAt(x, y) != nullptr) return;
  const double v = cellValue(x, y);
  const Decoded d = decodeCell(v);
  if (!validGid(d.gid)) return;
  const TileKindInfo& k = info(d.gid);
  if (!k.wantsBody || k.bodyOnPicture) return;
  makeBodies(layer, {{x, x, y, y, v}});
}

void TileLayer::State::placeTile(TileKindInfo& k, std::size_t t) const {
  const Value tileset = tilesetRecords.get(Value(static_cast<double>(t + 1)));
  // The tile's own size: its frame in the tileset picture. A tileset that says
  // `tilerendersize` "grid" (Tiled 1.9) has its tiles fitted to the cell instead.
  k.width = tileWidth;
  k.height = tileHeight;
  double inset = 0, rise = 0;  // a tile fitted with its aspect kept is centred in the cell
  if (tileset.get("tilerendersize") == Value("grid")) {
    // Fitted to the cell; with `fillmode` "preserve-aspect-fit" (Tiled 1.9) as large
    // as fits without changing its shape.
    double frameWidth = 0, frameHeight = 0;
    if (k.entry->sheet) {
      frameWidth = k.entry->width, frameHeight = k.entry->height;
    } else if (k.sheet && k.entry->gid >= 1 && k.entry->gid <= k.sheet->frameCount()) {
      frameWidth = k.sheet->frame(k.entry->gid).width, frameHeight = k.sheet->frame(k.entry->gid).height;
    }
    if (tileset.get("fillmode") == Value("preserve-aspect-fit") && frameWidth > 0 && frameHeight > 0) {
      const double fit = std::min(tileWidth / frameWidth, tileHeight / frameHeight);
      k.width = frameWidth * fit;
      k.height = frameHeight * fit;
      inset = (tileWidth - k.width) / 2;
      rise = (tileHeight - k.height) / 2;
    }
  } else if (k.entry->sheet) {  // a picture of its own (image collections)
    k.width = k.entry->width * pixelWidth;
    k.height = k.entry->height * pixelHeight;
  } else if (k.sheet && k.entry->gid >= 1 && k.entry->gid <= k.sheet->frameCount()) {
    const platform::FrameRect& frame = k.sheet->frame(k.entry->gid);
    k.width = frame.width * pixelWidth;
    k.height = frame.height * pixelHeight;
  }
  const Value offset = tileset.get("tileoffset");
  k.dx = inset + k.width / 2 + offset.get("x").asNumber(0) * pixelWidth;
  k.dy = -rise - k.height / 2 + offset.get("y").asNumber(0) * pixelHeight;
  // On other orientations every cell's box overlaps its neighbours'.
  k.overlaps = !layout.orthogonal() || k.width > tileWidth || k.height > tileHeight || k.dx != k.width / 2 ||
               k.dy != -k.height / 2;
}

std::vector<std::pair<double, double>> TileLayer::State::cellOutline() const {
  const double w = tileWidth, h = tileHeight;
  if (layout.kind == projection::Kind::Isometric || (layout.sideX == 0 && layout.sideY == 0))
    return {{w / 2, 0}, {w, h / 2}, {w / 2, h}, {0, h / 2}};
  if (layout.staggerX)
    return {{layout.offsetX, 0}, {layout.offsetX + layout.sideX, 0},
            {w, h / 2},          {layout.offsetX + layout.sideX, h},
            {layout.offsetX, h}, {0, h / 2}};
  return {{w / 2, 0},
          {w, layout.offsetY},
          {w, layout.offsetY + layout.sideY},
          {w / 2, h},
          {0, layout.offsetY + layout.sideY},
          {0, layout.offsetY}};
}

namespace {

// Moves the tile just made (on top of the layer) to its place in Tiled's drawing
// order among the others: after every tile of an earlier row, or of its own row
// further left. The others are taken to be in that order already.
void placeInDrawingOrder(platform::Group& layer, const Ref<DisplayObject>& tile, int x, int y,
                         const projection::Projection& layout) {
  const Keys& K = keys();
  const std::pair<double, double> own = layout.order(x, y);
  auto before = [&](const DisplayObject& other) {
    // The hidden group of body holders is no tile: it counts as drawn last.
    if (other.fields().get(K.tileY).isAbsent()) return false;
    const double ty = other.fields().get(K.tileY).asNumber(0), tx = other.fields().get(K.tileX).asNumber(0);
    return layout.order(static_cast<int>(tx), static_cast<int>(ty)) < own;
  };
  std::size_t low = 0, high = layer.numChildren() - 1;  // the tile itself is the last child
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (before(*layer.child(middle)))
      low = middle + 1;
    else
      high = middle;
  }
  if (low + 1 == layer.numChildren()) return;
  Ref<DisplayObject> held = layer.detach(tile.get());
  layer.insert(low, held);
}

}  // namespace

const TileKindInfo& TileLayer::State::info(double gid) {
  const auto index = static_cast<std::size_t>(gid);
  if (byGid.size() <= index) byGid.resize(std::max(index, static_cast<std::size_t>(highestGID)) + 1);
  if (byGid[index]) return *byGid[index];

  auto made = std::make_unique<TileKindInfo>();
  TileKindInfo& k = *made;
  const Keys& K = keys();
  k.entry = tilesets->entry(gid);
  const auto t = static_cast<std::size_t>(k.entry->tilesetIndex - 1);
  const int f = k.entry->gid;
  if (k.entry->sheet)
    k.sheet = k.entry->sheet;  // a picture of its own (image collections)
  else if (t < tilesets->sheets.size())
    k.sheet = tilesets->sheets[t];
  const Value set = t < tilesets->tileProperties.size() ? tilesets->tileProperties[t].get(Value(f)) : Value();
  k.hasSet = set.isTable();

  if (k.hasSet && set.get(K.object).get(K.isSprite).truthy()) {
    k.kind = TileKindInfo::Sprite;
    if (k.entry->sheet)
      k.sequence = k.entry->sequence;
    else if (t < tilesets->layouts.size())
      k.sequence = tilesets->layouts[t].get(K.sequence);
  } else if (k.hasSet && set.get(K.anim).get(K.enabled).truthy()) {
    k.kind = TileKindInfo::Animated;
    k.animData = set.get(K.anim);
    k.sequence = k.animData.get(K.options);
    if (!k.sequence.isTable())
      tellwick::error(Value("Animated tile " + std::to_string(f) + " of tileset " + std::to_string(t + 1) +
                            " has no `anim:options` to play; it cannot be drawn."));
  }

  placeTile(k, t);

  if (k.hasSet) {
    const Value sExistent = set.get(K.options).get(K.physicsExistent);
    k.wantsBody = sExistent.isAbsent() ? layerWantsBody : sExistent == Value(true);
    if (k.wantsBody) {
      const Value sBodies = set.get(K.physics), lBodies = layerSet.get(K.physics);
      const double sCount = bodyCount(set), lCount = bodyCount(layerSet);
      const double n = sCount > lCount ? sCount : lCount;
      std::vector<Value> parts;
      for (double i = 1; i <= n; ++i)
        parts.push_back(
            mergedBody(i <= sCount ? sBodies.get(Value(i)) : Value(), i <= lCount ? lBodies.get(Value(i)) : Value()));
      k.bodyParams = bodyParams(std::move(parts));
    }
    k.objectEntries = Entries::of(set, K.object, dotImpliesTable);
    k.propsEntries = Entries::of(set, K.props, dotImpliesTable);
    k.cost += k.objectEntries.tables + k.propsEntries.tables;
  } else {
    k.wantsBody = layerWantsBody;
    k.bodyParams = layerBodyParams;
  }
  // On the other orientations a cell is no box: a body that names neither a shape
  // nor a radius takes the cell's outline (a diamond, or a hexagon), around where
  // the tile stands.
  if (k.wantsBody && !layout.orthogonal() && k.bodyParams.isTable() && k.bodyParams.length() == 0 &&
      k.bodyParams.get("shape").isAbsent() && k.bodyParams.get("radius").isAbsent()) {
    Value params = Value::table();
    k.bodyParams.asTable()->forEach([&](const Value& key, const Value& v) { params.set(key, v); });
    Value shape = Value::table();
    // From the cell box's top-left corner to the tile's centre.
    const double cx = k.dx, cy = tileHeight + k.dy;
    for (auto [x, y] : cellOutline()) {
      shape.asTable()->append(x - cx);
      shape.asTable()->append(y - cy);
    }
    params.set("shape", shape);
    k.bodyParams = params;
  }
  // Shapes drawn in Tiled's collision editor make the body: a static one unless
  // the tile's or the layer's `physics:enabled` says no, with the tile's and the
  // layer's parameters under each shape's own.
  const Value shapes = shapeObjects(tilesetRecords.get(Value(static_cast<double>(t + 1))), f - 1);
  if (shapes.isTable() && shapes.length() > 0) {
    const Value sExistent = k.hasSet ? set.get(K.options).get(K.physicsExistent) : Value();
    k.wantsBody = !sExistent.isAbsent() ? sExistent == Value(true)
                                        : (layerPhysicsExistent.isAbsent() || layerPhysicsExistent == Value(true));
    if (k.wantsBody) {
      const Value first =
          k.bodyParams.isTable() && k.bodyParams.length() > 0 ? k.bodyParams.get(Value(1)) : k.bodyParams;
      Value base = Value::table();
      for (const char* key : {"density", "friction", "bounce", "isSensor"}) {
        Value v = first.get(key);
        base.set(key, v.isAbsent() ? (k.hasSet ? set.get(K.physics).get(Value(1)).get(key) : Value()) : v);
        if (base.get(key).isAbsent()) base.set(key, layerSet.get(K.physics).get(Value(1)).get(key));
      }
      const double picW = pixelWidth > 0 ? k.width / pixelWidth : k.width;
      const double picH = pixelHeight > 0 ? k.height / pixelHeight : k.height;
      const screen::Metrics& metrics = screen::current();
      bool wholeBox = false;
      Value parts =
          shapeParts(shapes, {picW, picH},
                     {pixelWidth * std::abs(metrics.zoomX), pixelHeight * std::abs(metrics.zoomY)}, base, &wholeBox);
      if (wholeBox) {
        // One rectangle over the whole tile is the tile's box: neighbours share it.
        Value box = copyOf(parts.get(Value(1)));
        box.set("shape", Value());
        k.bodyParams = box;
      } else if (parts.length() == 0) {
        k.wantsBody = false;
      } else {
        k.bodyParams = parts;
        k.fromShapes = true;
      }
    }
  }
  if (k.wantsBody) {
    k.bodyOnPicture =
        k.kind == TileKindInfo::Animated || makesBodyMove(layerObjectEntries) || makesBodyMove(k.objectEntries);
    const bool plainBox = k.bodyParams.isTable() && k.bodyParams.length() == 0 &&
                          k.bodyParams.get(K.merged[0]).isAbsent() && k.bodyParams.get(K.merged[5]).isAbsent();
    // A cell has no fields of its own: every cell of one GID gets the same ones.
    k.mergeable = !k.bodyOnPicture && plainBox && !k.overlaps;
  }
  byGid[index] = std::move(made);
  return *byGid[index];
}

Ref<DisplayObject> TileLayer::State::makeTile(platform::Group* parent, const TileKindInfo& k, double gid) const {
  // A tile with a picture of its own is that sheet's only frame.
  const bool ownPicture = k.entry->sheet != nullptr;
  const int frame = ownPicture ? 1 : k.entry->gid;
  // The tile's size on screen is its picture's times the zoom; the zoom is its
  // scale, so the picture is made at its size before the zoom.
  const screen::Metrics& metrics = screen::current();
  const double ownWidth = metrics.zoomX != 0 ? k.width / std::abs(metrics.zoomX) : k.width;
  const double ownHeight = metrics.zoomY != 0 ? k.height / std::abs(metrics.zoomY) : k.height;
  if (k.kind == TileKindInfo::Image) {
    Ref<platform::Image> image = platform::display::newImageRect(parent, k.sheet, frame, ownWidth, ownHeight);
    if (tint && image) image->setTint(*tint);
    return image;
  }
  Ref<platform::Sprite> sprite = platform::display::newSprite(parent, k.sheet, k.sequence);
  if (!sprite)
    tellwick::error(Value("Tile " + platform::formatNumber(gid) + " cannot be drawn: its tileset has no image sheet."));
  if (k.kind == TileKindInfo::Sprite) sprite->setFrame(frame);
  if (ownPicture) sprite->setSize(ownWidth, ownHeight);
  if (tint) sprite->setTint(*tint);
  return sprite;
}

void TileLayer::State::place(DisplayObject& tile, const TileKindInfo& k, int x, int y, bool flipH, bool flipV,
                             bool flipD, bool turn120) const {
  const screen::Metrics& metrics = screen::current();
  const double ownWidth = metrics.zoomX != 0 ? k.width / std::abs(metrics.zoomX) : k.width;
  const double ownHeight = metrics.zoomY != 0 ? k.height / std::abs(metrics.zoomY) : k.height;
  const double mirrorX = flipH ? -1 : 1, mirrorY = flipV ? -1 : 1;
  // The bottom-left corner of the cell's box, where the tile stands.
  auto [left, top] = layout.cellBox(x, y);
  const double bottom = top + tileHeight;
  if (hexagonal && (flipD || turn120)) {
    // On hexagonal maps Tiled reads the diagonal flag as a turn of 60 degrees and
    // the fourth as one of 120, the tile mirrored first.
    tile.setPosition(left + k.dx, bottom + k.dy);
    tile.setRotation((flipD ? 60 : 0) + (turn120 ? 120 : 0));
    tile.setScale(mirrorX * metrics.zoomX, mirrorY * metrics.zoomY);
  } else if (flipD) {
    // Tiled swaps the tile's axes first, then mirrors it: a quarter turn with the
    // turned tile's vertical axis mirrored. Its footprint is the tile's turned,
    // still standing on the cell's bottom-left corner.
    const double turnedWidth = ownHeight * std::abs(metrics.zoomX), turnedHeight = ownWidth * std::abs(metrics.zoomY);
    tile.setPosition(left + k.dx - k.width / 2 + turnedWidth / 2, bottom + k.dy + k.height / 2 - turnedHeight / 2);
    tile.setRotation(90);
    tile.setScale(mirrorY * metrics.zoomY, -mirrorX * metrics.zoomX);
  } else {
    tile.setPosition(left + k.dx, bottom + k.dy);
    tile.setRotation(0);
    tile.setScale(mirrorX * metrics.zoomX, mirrorY * metrics.zoomY);
  }
}

// ---- whole-layer painting ----------------------------------------------------

namespace {

bool& paintingWholeLayers() {
  static bool on = false;
  return on;
}

}  // namespace

void TileLayer::setPaintingWholeLayers(bool on) { paintingWholeLayers() = on; }

// Whether every tile of the layer can be painted: none has dotted `object` properties
// (which may change how it looks), none reaches over its cell, so that the order the
// painter draws them in cannot show (the display tree's order of such tiles depends on
// the order they were drawn in).
bool TileLayer::paintable() {
  State& s = *state_;
  if (s.cells == nullptr) return true;
  std::vector<bool> seen;
  for (const Value& cell : s.cells->positional()) {
    double v = cell.asNumber(0);
    if (v >= kFlipH) v -= kFlipH;
    if (v >= kFlipV) v -= kFlipV;
    if (v >= kFlipD) v -= kFlipD;
    if (s.hexagonal && v >= kTurn120) v -= kTurn120;
    // What drawCell refuses is its affair: it says so when the layer is drawn.
    if (!(v >= 1) || v > s.highestGID || v != std::floor(v) || s.tilesets->entry(v) == nullptr) continue;
    const auto gid = static_cast<std::size_t>(v);
    if (seen.size() <= gid) seen.resize(gid + 1);
    if (seen[gid]) continue;
    seen[gid] = true;
    const TileKindInfo& k = s.info(v);
    if (k.overlaps || !k.objectEntries.list.empty()) return false;
  }
  return true;
}

// The painted tiles are the layer's cells that hold one, drawn or not (a hidden
// layer is not painted, as its display objects would not be drawn).
std::size_t TileLayer::paintedCount() const {
  if (!state_ || !state_->painting || state_->cells == nullptr) return 0;
  const State& s = *state_;
  std::size_t n = 0;
  for (const Value& cell : s.cells->positional()) {
    double v = cell.asNumber(0);
    if (v >= kFlipH) v -= kFlipH;
    if (v >= kFlipV) v -= kFlipV;
    if (v >= kFlipD) v -= kFlipD;
    const auto gid = static_cast<std::size_t>(v);
    if (v >= 1 && gid < s.paintedAs.size() && s.paintedAs[gid]) ++n;
  }
  return n;
}

// Paints the layer's cells in Tiled's order (row by row, each left to right), each
// as the renderer draws the display object drawCell would have made for it: that
// object's kind, made once per id, placed and flipped for the cell, its transform
// composed in the renderer's order so that the pixels come out the same.
class TileLayer::Painter final : public DisplayObject {
 public:
  explicit Painter(std::weak_ptr<State> state) : state_(std::move(state)) {
    static const bool registered = [] {
      platform::Renderer::addCustomDraw(
          [](platform::Renderer& r, const DisplayObject& o, const platform::Affine& toPixels, double alpha) {
            const auto* painter = dynamic_cast<const Painter*>(&o);
            if (painter == nullptr) return false;
            painter->paint(r, toPixels, alpha);
            return true;
          });
      return true;
    }();
    (void)registered;
  }
  platform::ObjectKind kind() const override { return platform::ObjectKind::Custom; }

  void paint(platform::Renderer& r, const platform::Affine& toPixels, double alpha) const {
    std::shared_ptr<State> held = state_.lock();
    if (!held || held->destroyed || held->cells == nullptr || !(held->rowWidth >= 1)) return;
    State& s = *held;
    const platform::Positional cells = s.cells->positional();
    const std::size_t width = static_cast<std::size_t>(s.rowWidth), count = cells.size();
    for (std::size_t i = 0; i < count; ++i) {
      double v = cells.isCells() ? static_cast<double>(cells.cells()[i]) : cells[i].asNumber(0);
      if (v == 0) continue;
      // The flags as drawCell reads them.
      const Decoded d = decode(v);
      const bool flipH = d.flipH, flipV = d.flipV, flipD = d.flipD;
      v = d.gid;
      bool turn120 = false;
      if (s.hexagonal && v >= kTurn120) {
        turn120 = true;
        v -= kTurn120;
      }
      const auto gid = static_cast<std::size_t>(v);
      if (gid == 0 || gid >= s.paintedAs.size() || !s.paintedAs[gid]) continue;  // not a tile drawCell drew
      DisplayObject& tile = *s.paintedAs[gid];
      // The cell in the map's columns and rows, as drawCell is asked for it.
      const int x = static_cast<int>(static_cast<double>(i % width + 1) + s.startx);
      const int y = static_cast<int>(static_cast<double>(i / width + 1) + s.starty);
      s.place(tile, s.info(v), x, y, flipH, flipV, flipD, turn120);
      draw(r, tile, toPixels * tile.localTransform(), alpha);
    }
  }

 private:
  // The renderer's own steps for an image or a sprite.
  static void draw(platform::Renderer& r, const DisplayObject& o, const platform::Affine& t, double inherited) {
    if (!o.isVisible()) return;
    const double alpha = inherited * o.alpha();
    if (!(alpha > 0)) return;
    if (!std::isfinite(t.a + t.b + t.c + t.d + t.tx + t.ty)) return;
    const platform::Point off = o.anchorOffset();
    const platform::Affine at = t * platform::Affine{1, 0, 0, 1, off.x, off.y};
    auto box = [](double w, double h) { return platform::Bounds{-w / 2, -h / 2, w / 2, h / 2}; };
    if (o.kind() == platform::ObjectKind::Image) {
      const auto& img = static_cast<const platform::Image&>(o);
      platform::Color mod = img.tint();
      mod.a *= alpha;
      r.drawImage(img.image(), img.source(), at, box(img.width(), img.height()), mod, img.filter());
    } else if (o.kind() == platform::ObjectKind::Sprite) {
      const auto& sp = static_cast<const platform::Sprite&>(o);
      std::shared_ptr<const platform::ImageData> data;
      platform::Image::Source src;
      if (const auto& sheet = sp.sheet()) {
        data = sheet->image();
        if (!sp.sequences().empty() && sp.numFrames() > 0) {
          const int f = sp.sheetFrame();
          if (f >= 1 && f <= sheet->frameCount()) {
            const platform::FrameRect& fr = sheet->frame(f);
            src = {fr.x, fr.y, fr.width, fr.height};
          }
        }
      }
      platform::Color mod = sp.tint();
      mod.a *= alpha;
      r.drawImage(data, src, at, box(sp.width(), sp.height()), mod, platform::Image::Filter::Nearest);
    }
  }

  std::weak_ptr<State> state_;
};

void TileLayer::makePaintedKind(double gid) {
  State& s = *state_;
  const auto index = static_cast<std::size_t>(gid);
  if (index < s.paintedAs.size() && s.paintedAs[index]) return;
  if (s.paintedAs.size() <= index) s.paintedAs.resize(index + 1);
  // As drawCell makes a tile, into the group off the stage.
  s.paintedAs[index] = s.makeTile(s.paintedKinds.get(), s.info(gid), gid);
}

Ref<TileLayer> TileLayer::createLayer(TileLayerHost& map, const Value& mapData, const Value& layerRecord,
                                      int filePosition, std::shared_ptr<const tilesets::Tilesets> tilesets) {
  const Keys& K = keys();
  Value properties = layerRecord.get("properties");
  Value layerSet = functions::getProperties(properties.isTable() ? properties : Value::table(), "tiles", true);

  Ref<TileLayer> layer(new TileLayer());
  auto state = std::make_shared<State>();
  State& s = *state;
  s.map = &map;
  s.filePosition = filePosition;
  s.tilesets = tilesets ? std::move(tilesets) : std::make_shared<const tilesets::Tilesets>();
  s.dotImpliesTable = settings::get("dotImpliesTable").truthy();
  s.layerSet = layerSet;
  const double budget = settings::get("maxDrawnTiles").asNumber(0);
  s.budget = budget >= 1 ? static_cast<std::size_t>(std::min(budget, 9.0e15)) : 0;

  s.layerRecord = layerRecord;
  s.tilesetRecords = mapData.get("tilesets");
  s.data = layerRecord.get("data");
  s.cells = s.data.asTable();
  s.rowWidth = mapData.get("width").asNumber(0);
  // An infinite map's layer holds only the box of its own chunks, placed by offset.
  if (!layerRecord.get("_startx").isAbsent() || !layerRecord.get("_starty").isAbsent()) {
    s.rowWidth = layerRecord.get("width").asNumber(0);
    s.rows = layerRecord.get("height").asNumber(0);
    s.startx = layerRecord.get("_startx").asNumber(0);
    s.starty = layerRecord.get("_starty").asNumber(0);
  }
  Value highest = mapData.get("highestGID");
  s.highestGID = highest.isNumber() ? highest.asNumber() : s.tilesets->highestGID();
  Value stats = mapData.get("stats");
  s.mapWidth = stats.get("mapWidth").asNumber(0);
  s.mapHeight = stats.get("mapHeight").asNumber(0);
  s.tileWidth = stats.get("tileWidth").asNumber(0);
  s.tileHeight = stats.get("tileHeight").asNumber(0);
  s.layout = projection::Projection::of(stats);
  s.tint = tint::parse(layerRecord.get("tintcolor"));
  s.hexagonal = stats.get("orientation") == Value("hexagonal");
  const double rawWidth = stats.get("rawTileWidth").asNumber(0), rawHeight = stats.get("rawTileHeight").asNumber(0);
  if (rawWidth > 0 && rawHeight > 0) {
    s.pixelWidth = s.tileWidth / rawWidth;
    s.pixelHeight = s.tileHeight / rawHeight;
  }

  // The tile bounds of this layer; a layer without any (or without an entry) is blank.
  Value bounds = mapData.get("_quarrow").get("layers").get(Value(filePosition));
  auto bound = [&](const char* name, double blank) {
    Value v = bounds.get(name);
    return v.isNumber() ? v.asNumber() : blank;
  };
  layer->_leftmostTile = bound("leftTile", kInf) - 1;
  layer->_rightmostTile = bound("rightTile", -kInf) + 1;
  layer->_highestTile = bound("topTile", kInf) - 1;
  layer->_lowestTile = bound("bottomTile", -kInf) + 1;
  layer->_isBlank = layer->_leftmostTile == kInf;

  // The layer's own physics and tile entries, the same for every tile it draws.
  s.layerPhysicsExistent = layerSet.get(K.options).get(K.physicsExistent);
  s.layerWantsBody = s.layerPhysicsExistent == Value(true);
  {
    const Value lBodies = layerSet.get(K.physics);
    std::vector<Value> parts;
    for (double i = 1; i <= bodyCount(layerSet); ++i) {
      Value b = lBodies.get(Value(i));
      parts.push_back(b.isTable() ? b : Value::table());
    }
    s.layerBodyParams = bodyParams(std::move(parts));
  }
  s.layerObjectEntries = Entries::of(layerSet, K.object, s.dotImpliesTable);

  TileLayer* self = layer.get();
  self->state_ = state;
  self->_drawTile = [self](int x, int y) { self->drawCell(x, y); };
  self->_eraseTile = [self](int x, int y) { self->eraseCell(x, y); };
  self->_redrawTile = [self](int x, int y) {
    self->_eraseTile(x, y);
    self->_drawTile(x, y);
  };
  self->_lockTileDrawn = [self](int x, int y) {
    self->state_->locks[x][y] = 'd';
    self->_drawTile(x, y);
  };
  // A cell locked erased loses its static body too; unlocking gives it back.
  self->_lockTileErased = [self](int x, int y) {
    self->state_->locks[x][y] = 'e';
    self->state_->removeStaticBody(x, y);
    self->_eraseTile(x, y);
  };
  self->_unlockTile = [self](int x, int y) {
    auto& locks = self->state_->locks;
    auto col = locks.find(x);
    if (col == locks.end()) return;
    auto cell = col->second.find(y);
    if (cell == col->second.end()) return;
    const bool wasErased = cell->second == 'e';
    col->second.erase(cell);
    if (col->second.empty()) locks.erase(col);
    if (wasErased) self->state_->restoreStaticBody(*self, x, y);
  };

  if (paintingWholeLayers() && s.layerObjectEntries.list.empty() && self->paintable()) {
    s.painting = true;
    // Off the stage: never drawn, never hit.
    s.paintedKinds = platform::display::newGroup();
    s.paintedKinds->parent()->detach(s.paintedKinds.get());
    layer->insert(Ref<DisplayObject>(new Painter(state)));
  }

  Value props = Value::table();
  layer->setFieldValue("props", props);
  functions::addProperties(layerSet, "props", props);
  functions::addProperties(layerSet, "layer", Value(static_cast<platform::Object*>(layer.get())));
  return layer;
}

void TileLayer::buildBodies() {
  State& s = *state_;
  if (s.bodiesBuilt || s.destroyed) return;
  s.bodiesBuilt = true;
  // Rectangles of cells of one value: each row's runs first, then a run exactly
  // below an open one of the same value and columns extends it downward. Only
  // tiles whose body is one plain box are merged; others get a holder per cell.
  // Cells whose GID is invalid are left to the draw that reports them.
  std::vector<State::Pending> rects;
  struct Open {
    int x1, x2;
    std::size_t rect;
  };
  std::vector<Open> open, next;  // the runs of the row above, left to right
  const int width = static_cast<int>(s.mapWidth), height = static_cast<int>(s.mapHeight);
  const screen::Metrics& metrics = screen::current();
  const double zx = std::abs(metrics.zoomX), zy = std::abs(metrics.zoomY);
  // What a global id's cells get here: 0 not looked at yet, 1 no static body,
  // 2 a body of their own, 3 a box merged with its neighbours'.
  enum : std::uint8_t { kUnknown, kNone, kOwn, kMerged };
  std::vector<std::uint8_t> kindOf;
  auto kind = [&](const Decoded& d) -> std::uint8_t {
    if (!s.validGid(d.gid) || d.gid != std::floor(d.gid)) return kNone;
    const auto gid = static_cast<std::size_t>(d.gid);
    if (kindOf.size() <= gid) kindOf.resize(gid + 1, kUnknown);
    if (kindOf[gid] != kUnknown) return kindOf[gid];
    const TileKindInfo& k = s.info(d.gid);
    kindOf[gid] = !k.wantsBody || k.bodyOnPicture ? kNone : k.mergeable ? kMerged : kOwn;
    if (kindOf[gid] != kNone) {
      const double cell = std::min(s.tileWidth, s.tileHeight);
      const double reach = std::max(k.width * zx + std::abs(k.dx), k.height * zy + std::abs(k.dy)) / cell;
      if (std::isfinite(reach) && reach < kSectorCells)
        s.reachCells = std::max(s.reachCells, 1 + static_cast<int>(reach));
    }
    return kindOf[gid];
  };
  // The cells of a layer of the map's size are read straight from the record.
  std::span<const std::uint32_t> straight;
  if (s.cells != nullptr && s.rows < 0 && s.startx == 0 && s.starty == 0 && s.rowWidth == s.mapWidth)
    straight = s.cells->positional().cells();
  std::vector<double> row(static_cast<std::size_t>(std::max(width, 0)) + 2, 0);
  const bool anyLocks = !s.locks.empty();
  double lastValue = 0;
  std::uint8_t lastHow = kNone;
  for (int y = 1; y <= height; ++y) {
    const std::size_t from = static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width);
    if (from + static_cast<std::size_t>(width) <= straight.size()) {
      const std::uint32_t* cells = straight.data() + from;
      for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x) + 1] = cells[x];
    } else {
      for (int x = 1; x <= width; ++x) row[static_cast<std::size_t>(x)] = s.cellValue(x, y);
    }
    next.clear();
    std::size_t above = 0;
    for (int x = 1; x <= width;) {
      const double v = row[static_cast<std::size_t>(x)];
      if (v == 0 || (anyLocks && s.lockOf(x, y) == 'e')) {
        ++x;
        continue;
      }
      // Runs of one value are common: the last value's kind is kept.
      if (v != lastValue) {
        lastValue = v;
        lastHow = kind(s.decodeCell(v));
      }
      const std::uint8_t how = lastHow;
      if (how == kNone) {
        ++x;
        continue;
      }
      int last = x;
      if (how == kMerged) {
        while (last < width && last - x + 1 < kMaxMergedCells && row[static_cast<std::size_t>(last) + 1] == v &&
               !(anyLocks && s.lockOf(last + 1, y) == 'e'))
          ++last;
        while (above < open.size() && open[above].x1 < x) ++above;
        if (above < open.size() && open[above].x1 == x && open[above].x2 == last && rects[open[above].rect].v == v &&
            y - rects[open[above].rect].y1 < kMaxMergedCells) {
          rects[open[above].rect].y2 = y;
          next.push_back({x, last, open[above].rect});
        } else {
          rects.push_back({x, last, y, y, v});
          next.push_back({x, last, rects.size() - 1});
        }
      } else {
        rects.push_back({x, x, y, y, v});
      }
      x = last + 1;
    }
    std::swap(open, next);
  }
  if (rects.size() <= kBodiesAtOnce) {
    s.makeBodies(*this, rects);
    return;
  }
  // The holders are made now, so that a map whose physics has not started says so.
  for (const State::Pending& r : rects) {
    const Decoded d = s.decodeCell(r.v);
    if (s.kindBodies.find(static_cast<int>(d.gid)) == s.kindBodies.end()) s.kindBody(*this, s.info(d.gid), d.gid);
  }
  s.sectorGrid();
  s.waiting.assign(static_cast<std::size_t>(s.sectorsAcross) * static_cast<std::size_t>(s.sectorsDown), {});
  for (const State::Pending& r : rects) s.waiting[s.sectorOf(r.x1, r.y1)].push_back(r);
  s.waitingRects = rects.size();
  s.reachedAt.assign(s.waiting.size(), 0);
  s.listedMade.assign(s.waiting.size(), 0);
  std::weak_ptr<State> weak = state_;
  s.reachListener =
      platform::PhysicsWorld::current().addReachListener([weak](const std::vector<platform::Bounds>& reach) {
        std::shared_ptr<State> held = weak.lock();
        if (!held || held->destroyed || !held->bodyGroup) return;
        auto* layer = static_cast<TileLayer*>(held->bodyGroup->parent());
        if (layer == nullptr) return;
        ++held->steps;
        for (const platform::Bounds& b : reach) held->makeWaitingBodiesWithin(*layer, b);
        if (held->steps % kIdleCheckSteps == 0) held->putIdleBodiesBack();
      });
}

void TileLayer::State::makeWaitingBodiesWithin(TileLayer& layer, const platform::Bounds& content) {
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  for (const platform::Point corner :
       {platform::Point{content.xMin, content.yMin}, platform::Point{content.xMax, content.yMin},
        platform::Point{content.xMin, content.yMax}, platform::Point{content.xMax, content.yMax}}) {
    const platform::Point p = layer.contentToLocal(corner);
    x1 = std::min(x1, p.x), y1 = std::min(y1, p.y), x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
  }
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  const projection::Projection::Cells c = layout.covering(x1, y1, x2, y2);
  // Nothing of the layer's is within reach of a body that is beyond its edges.
  if (c.r < 1 - reachCells || c.l > mapWidth + reachCells || c.b < 1 - reachCells || c.t > mapHeight + reachCells)
    return;
  auto clamp = [](double v, double hi) { return static_cast<int>(std::max(0.0, std::min(v, hi + 1))); };
  makeWaitingBodies(layer, clamp(c.l, mapWidth), clamp(c.r, mapWidth), clamp(c.t, mapHeight), clamp(c.b, mapHeight));
}

void TileLayer::State::makeWaitingBodies(TileLayer& layer, int l, int r, int t, int b) {
  if (waiting.empty() || r < l || b < t) return;
  // A rectangle starts in the cell's sector or the one before it, and its body
  // reaches `reachCells` beyond its cells.
  auto sector = [](int cell) { return cell >= 1 ? (cell - 1) / kSectorCells : -1; };
  const int sx1 = std::max(0, sector(l - reachCells) - 1), sx2 = std::min(sectorsAcross - 1, sector(r + reachCells));
  const int sy1 = std::max(0, sector(t - reachCells) - 1), sy2 = std::min(sectorsDown - 1, sector(b + reachCells));
  std::vector<Pending> now;
  for (int sy = sy1; sy <= sy2; ++sy)
    for (int sx = sx1; sx <= sx2; ++sx) {
      const std::size_t at =
          static_cast<std::size_t>(sy) * static_cast<std::size_t>(sectorsAcross) + static_cast<std::size_t>(sx);
      reachedAt[at] = steps;
      std::vector<Pending>& list = waiting[at];
      if (list.empty()) continue;
      now.insert(now.end(), list.begin(), list.end());
      waitingRects -= list.size();
      std::vector<Pending>().swap(list);
    }
  makeBodies(layer, now);
}

void TileLayer::State::putIdleBodiesBack() {
  std::vector<std::size_t> stillMade;
  std::unordered_map<int, std::vector<int>> partsOf;  // by global id
  for (std::size_t at : madeSectors) {
    if (steps - reachedAt[at] <= kIdleSteps) {
      stillMade.push_back(at);
      continue;
    }
    listedMade[at] = 0;
    if (holderAt.empty() || !holderAt[at]) continue;
    // The sector's rectangles are those whose first cell lies in it.
    const int x0 = static_cast<int>(at % static_cast<std::size_t>(sectorsAcross)) * kSectorCells + 1;
    const int y0 = static_cast<int>(at / static_cast<std::size_t>(sectorsAcross)) * kSectorCells + 1;
    const std::uint32_t* index = holderAt[at].get();
    for (int i = 0; i < kSectorCells * kSectorCells; ++i) {
      const std::uint32_t slot = index[i];
      if (slot == 0) continue;
      const BodyRect r = bodyRects[slot - 1];
      if (r.x1 != x0 + i % kSectorCells || r.y1 != y0 + i / kSectorCells) continue;
      KindBody& kb = kindBodies[r.gid];
      for (int p = r.first; p <= r.last; ++p) {
        partsOf[r.gid].push_back(p);
        kb.partSlot[static_cast<std::size_t>(p - 1)] = 0;
      }
      for (int yy = r.y1; yy <= r.y2; ++yy)
        for (int xx = r.x1; xx <= r.x2; ++xx) holderSlot(xx, yy) = 0;
      bodyRects[slot - 1] = BodyRect{};
      freeRects.push_back(slot);
      --staticRects;
      waiting[at].push_back({r.x1, r.x2, r.y1, r.y2, cellValue(r.x1, r.y1)});
      ++waitingRects;
    }
    // The sector's index goes too unless a rectangle from the sector before reaches into it.
    if (std::all_of(index, index + kSectorCells * kSectorCells, [](std::uint32_t slot) { return slot == 0; }))
      holderAt[at].reset();
  }
  madeSectors.swap(stillMade);
  for (auto& [gid, parts] : partsOf) {
    std::sort(parts.begin(), parts.end());
    platform::PhysicsWorld::current().removeParts(*kindBodies[gid].holder, parts);
  }
}

void TileLayer::State::stopWaiting() {
  if (reachListener != 0) platform::PhysicsWorld::current().removeListener(reachListener);
  reachListener = 0;
}

void TileLayer::drawCell(int x, int y) {
  State& s = *state_;
  if (s.destroyed) return;
  if (!s.bodiesBuilt) buildBodies();
  if (s.lockOf(x, y) == 'e') return;
  if (s.tileAt(x, y) != nullptr) return;

  // Cells missing from a short `data` list count as empty, as do those outside the
  // box an infinite map's layer holds.
  const double column = x - s.startx, row = y - s.starty;
  if (s.rows >= 0 && (column < 1 || column > s.rowWidth || row < 1 || row > s.rows)) return;
  const double index = (row - 1) * s.rowWidth + column;
  if (s.cells == nullptr || !(index >= 1) || index > static_cast<double>(s.cells->length())) return;
  double v = s.cells->positional()[static_cast<std::size_t>(index) - 1].asNumber(0);
  if (v == 0) return;

  Decoded d = decode(v);
  const bool flipH = d.flipH, flipV = d.flipV, flipD = d.flipD;
  // Hexagonal maps keep Tiled's fourth flag: a turn of 120 degrees.
  bool turn120 = false;
  if (s.hexagonal && d.gid >= kTurn120) {
    turn120 = true;
    d.gid -= kTurn120;
  }
  const double gid = d.gid;

  if (gid > s.highestGID || gid < 0 || (gid != 0 && s.tilesets->entry(gid) == nullptr)) {
    using platform::formatNumber;
    tellwick::error(Value("Invalid GID at position [" + formatNumber(x) + "," + formatNumber(y) + "] (index #" +
                          formatNumber(index) + ") - expected [0 <= GID <= " + formatNumber(s.highestGID) +
                          "] but got " + formatNumber(gid) + " instead."));
  }
  // A cell of flip flags only holds no tile.
  if (gid == 0) return;

  const TileKindInfo& k = s.info(gid);
  if (s.painting) {
    makePaintedKind(gid);
    return;
  }
  const std::size_t cost = k.cost + s.layerObjectEntries.tables;
  if (s.budgetUsed() + cost > s.budget) {
    if (!s.budgetWarned()) {
      s.budgetWarned() = true;
      tellwick::alert(Value("Warning: the map holds " + std::to_string(s.budgetUsed()) +
                            " drawn tiles (each counted with the tables its dotted property names make) and may hold " +
                            std::to_string(s.budget) + " (setting `maxDrawnTiles`); tile " + platform::formatNumber(x) +
                            "," + platform::formatNumber(y) + " of this view and others beyond it are not drawn."));
    }
    return;
  }
  const Keys& K = keys();
  const int f = k.entry->gid;
  Ref<DisplayObject> tile = s.makeTile(this, k, gid);
  Ref<platform::Sprite> sprite;
  if (tile->kind() == platform::ObjectKind::Sprite)
    sprite = Ref<platform::Sprite>(static_cast<platform::Sprite*>(tile.get()));

  // Until the tile is filed in the grid, a stopped draw takes it off again.
  struct Undo {
    DisplayObject* tile;
    ~Undo() {
      if (tile) tile->removeSelf();
    }
  } undo{tile.get()};

  platform::Table& fields = tile->fields();
  fields.set(K.props, Value::table());
  s.place(*tile, k, x, y, flipH, flipV, flipD, turn120);
  fields.set(K.gid, gid);
  fields.set(K.tilesetGID, f);
  fields.set(K.tileset, k.entry->tilesetIndex);
  fields.set(K.layerIndex, s.filePosition);
  fields.set(K.tileX, x);
  fields.set(K.tileY, y);
  if (k.kind == TileKindInfo::Animated) {
    fields.set(K.animData, k.animData);
    fields.set(K.isAnimated, true);
  }

  if (k.wantsBody && k.bodyOnPicture) {
    platform::PhysicsWorld& world = platform::PhysicsWorld::current();
    if (!world.isStarted())
      tellwick::error(Value("Tile " + platform::formatNumber(gid) + " at " + platform::formatNumber(x) + "," +
                            platform::formatNumber(y) +
                            " has a physics body, but the physics world is not running: call "
                            "`runtime.physics().start()` before building the map."));
    const screen::Metrics& zoom = screen::current();
    world.addBody(*tile, "static",
                  k.fromShapes ? k.flippedParts(flipH, flipV, d.flipD, std::abs(zoom.zoomX), std::abs(zoom.zoomY))
                               : k.bodyParams);
  }
  const Value target(static_cast<platform::Object*>(tile.get()));
  s.layerObjectEntries.applyTo(target);
  if (k.hasSet) {
    k.objectEntries.applyTo(target);
    k.propsEntries.applyTo(fields.get(K.props));
  }

  // Made in this group already: behind every tile drawn before, unless it reaches
  // over its neighbours. Within an edit the tiles that do are put in order once, at
  // its end, rather than each as it comes.
  if (k.overlaps && s.editing > 0)
    s.unordered = true;
  else if (k.overlaps)
    placeInDrawingOrder(*this, tile, x, y, s.layout);
  else
    tile->toBack();
  s.grid[x][y] = tile;
  markStillAncestors(*tile);
  ++s.drawn;
  s.cost += cost;
  s.budgetUsed() += cost;
  undo.tile = nullptr;

  if (sprite && k.kind == TileKindInfo::Animated && s.map != nullptr)
    if (auto animator = s.map->_tileAnimator.lock()) animator->animatedTileCreated(*sprite);
}

void TileLayer::eraseCell(int x, int y) {
  State& s = *state_;
  if (s.lockOf(x, y) == 'd') return;
  auto col = s.grid.find(x);
  if (col == s.grid.end()) return;
  auto cell = col->second.find(y);
  if (cell == col->second.end()) return;
  Ref<DisplayObject> tile = cell->second;
  if (tile->kind() == platform::ObjectKind::Sprite && tile->fields().get(keys().isAnimated).truthy() &&
      s.map != nullptr)
    if (auto animator = s.map->_tileAnimator.lock())
      animator->animatedTileRemoved(static_cast<platform::Sprite&>(*tile));
  markStillAncestors(*tile);
  tile->removeSelf();
  // The manager may have erased cells of its own meanwhile: look the cell up again.
  col = s.grid.find(x);
  if (col == s.grid.end()) return;
  if (col->second.erase(y) > 0) {
    --s.drawn;
    const double gid = tile->fields().get(keys().gid).asNumber(0);
    const std::size_t cost = (gid >= 1 && gid <= s.highestGID ? s.info(gid).cost : 1) + s.layerObjectEntries.tables;
    const std::size_t taken = std::min(cost, s.cost);
    s.cost -= taken;
    s.budgetUsed() -= std::min(taken, s.budgetUsed());
  }
  if (col->second.empty()) s.grid.erase(col);
}

platform::DisplayObject* TileLayer::drawnTile(int x, int y) const { return state_ ? state_->tileAt(x, y) : nullptr; }

platform::DisplayObject* TileLayer::tile(int x, int y) const {
  if (!state_ || state_->destroyed) return nullptr;
  State& s = *state_;
  if (DisplayObject* drawn = s.tileAt(x, y)) return drawn;
  if (y < 1 || y > s.mapHeight) return nullptr;
  const double v = s.cellValue(x, y);
  const Decoded d = s.decodeCell(v);
  if (v == 0 || !s.validGid(d.gid)) return nullptr;
  const std::int64_t key = static_cast<std::int64_t>(y) * 4294967296LL + x;
  auto held = s.recordTiles.find(key);
  if (held != s.recordTiles.end()) return held->second.get();
  // Made as a draw would make it, without a picture or a body: its fields and
  // props are what matters to a game asking about a cell out of view.
  const TileKindInfo& k = s.info(d.gid);
  const screen::Metrics& metrics = screen::current();
  Ref<DisplayObject> record = platform::display::newGroup(const_cast<TileLayer*>(this));
  record = const_cast<TileLayer*>(this)->detach(record.get());
  const auto [rx, ry] = s.tileCentre(k, x, y);
  record->setPosition(rx, ry);
  record->setScale(d.flipH ? -metrics.zoomX : metrics.zoomX, d.flipV ? -metrics.zoomY : metrics.zoomY);
  platform::Table& fields = record->fields();
  setCellFields(fields, k, d.gid, s.filePosition, x, y);
  const Value target(static_cast<platform::Object*>(record.get()));
  s.layerObjectEntries.applyTo(target);
  if (k.hasSet) {
    k.objectEntries.applyTo(target);
    k.propsEntries.applyTo(fields.get(keys().props));
  }
  if (k.kind == TileKindInfo::Animated) {
    fields.set(keys().animData, k.animData);
    fields.set(keys().isAnimated, true);
  }
  DisplayObject* out = record.get();
  s.recordTiles.emplace(key, std::move(record));
  return out;
}

std::optional<TileLayer::Cell> TileLayer::cell(int x, int y) const {
  if (!state_ || y < 1 || y > state_->mapHeight) return std::nullopt;
  const State& s = *state_;
  const double v = s.cellValue(x, y);
  if (v == 0) return std::nullopt;
  const Decoded d = s.decodeCell(v);
  Cell c{d.gid, d.flipH, d.flipV, d.flipD, 0, 0};
  if (const tilesets::GidEntry* e = s.tilesets->entry(d.gid)) {
    c.tileset = e->tilesetIndex;
    c.tilesetGID = e->gid;
  }
  return c;
}

platform::DisplayObject* TileLayer::bodyOf(int x, int y) const {
  if (!state_) return nullptr;
  State& s = *state_;
  if (DisplayObject* drawn = s.tileAt(x, y); drawn != nullptr && drawn->body() != nullptr) return drawn;
  // Asking for a cell's body makes the bodies that wait around it.
  s.makeWaitingBodies(*const_cast<TileLayer*>(this), x, x, y, y);
  const State::BodyRect* r = s.rectAt(x, y);
  if (r == nullptr) return nullptr;
  auto kb = s.kindBodies.find(r->gid);
  return kb != s.kindBodies.end() ? kb->second.holder.get() : nullptr;
}

std::size_t TileLayer::staticBodyRects() const { return state_ ? state_->staticRects + state_->waitingRects : 0; }

std::optional<std::pair<int, int>> TileLayer::cellHit(const platform::DisplayObject& holder, int part,
                                                      const platform::DisplayObject& other) const {
  if (!state_ || !state_->bodyGroup || holder.parent() != state_->bodyGroup.get() || part < 1) return std::nullopt;
  const State& s = *state_;
  const int gid = static_cast<int>(holder.fields().get(keys().gid).asNumber(0));
  auto kb = s.kindBodies.find(gid);
  if (kb == s.kindBodies.end() || static_cast<std::size_t>(part) > kb->second.partSlot.size()) return std::nullopt;
  const std::uint32_t slot = kb->second.partSlot[static_cast<std::size_t>(part - 1)];
  if (slot == 0) return std::nullopt;
  const State::BodyRect& r = s.bodyRects[slot - 1];
  if (r.x1 == r.x2 && r.y1 == r.y2) return std::make_pair(r.x1, r.y1);
  // The rectangle's cell nearest to the other object's centre.
  const platform::Bounds b = other.contentBounds();
  const platform::Point local = contentToLocal({(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2});
  auto clampTo = [](double v, int lo, int hi) { return !(v >= lo) ? lo : (v > hi ? hi : static_cast<int>(v)); };
  return std::make_pair(clampTo(std::ceil(local.x / s.tileWidth), r.x1, r.x2),
                        clampTo(std::ceil(local.y / s.tileHeight), r.y1, r.y2));
}

void TileLayer::putInDrawingOrder() {
  const Keys& K = keys();
  const projection::Projection& layout = state_->layout;
  sortChildrenBy([&](const DisplayObject& tile) {
    const platform::Table& fields = tile.fields();
    return layout.order(static_cast<int>(fields.get(K.tileX).asNumber(0)),
                        static_cast<int>(fields.get(K.tileY).asNumber(0)));
  });
}

std::size_t TileLayer::drawnCount() const { return state_ ? state_->drawn : 0; }

char TileLayer::lockOf(int x, int y) const { return state_ ? state_->lockOf(x, y) : 0; }

bool TileLayer::_edit(const Value& x1v, const Value& x2v, const Value& y1v, const Value& y2v, const Value& modeV) {
  const Value mode = modeV.isAbsent() ? Value("d") : modeV;
  double x1 = x1v.isNumber() ? x1v.asNumber() : 0;
  double x2 = x2v.isNumber() ? x2v.asNumber() : x1;
  double y1 = y1v.isNumber() ? y1v.asNumber() : 0;
  double y2 = y2v.isNumber() ? y2v.asNumber() : y1;
  // A range with an edge that is not finite names no cells: nothing is done. (A
  // culling rectangle of a layer scaled to nothing, for one, has such edges.)
  if (!std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1) || !std::isfinite(y2)) return true;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);

  if (!state_->bodiesBuilt) buildBodies();
  const State& s = *state_;
  if (x2 < 1 || x1 > s.mapWidth || y2 < 1 || y1 > s.mapHeight) return true;
  // Clipped to the map; a fractional edge takes the whole cells inside it.
  const int cx1 = static_cast<int>(std::ceil(std::max(x1, 1.0)));
  const int cx2 = static_cast<int>(std::floor(std::min(x2, s.mapWidth)));
  const int cy1 = static_cast<int>(std::ceil(std::max(y1, 1.0)));
  const int cy2 = static_cast<int>(std::floor(std::min(y2, s.mapHeight)));

  const std::string_view m = mode.asText();
  CellOperation* op = &_eraseTile;
  if (m == "d")
    op = &_drawTile;
  else if (m == "ld")
    op = &_lockTileDrawn;
  else if (m == "le")
    op = &_lockTileErased;
  else if (m == "u")
    op = &_unlockTile;
  // A copy: an operation may replace the layer's field while it runs.
  const CellOperation run = *op;
  if (!run) return false;
  State& state = *state_;
  struct Editing {
    State& s;
    TileLayer& layer;
    explicit Editing(State& st, TileLayer& l) : s(st), layer(l) { ++s.editing; }
    ~Editing() {
      if (--s.editing == 0 && s.unordered) {
        s.unordered = false;
        layer.putInDrawingOrder();
      }
    }
  } editing(state, *this);
  for (int x = cx1; x <= cx2; ++x)
    for (int y = cy1; y <= cy2; ++y) run(x, y);
  return false;
}

void TileLayer::lock(const Value& x1, const Value& y1, const Value& x2, const Value& y2, const Value& mode) {
  const std::string_view m = mode.asText();
  if (m == "draw" || m == "d")
    _edit(x1, x2, y1, y2, "ld");
  else if (m == "erase" || m == "e")
    _edit(x1, x2, y1, y2, "le");
  else if (m == "unlock" || m == "u")
    _edit(x1, x2, y1, y2, "u");
}

std::vector<platform::DisplayObject*> TileLayer::_getTilesInRange(int x1, int x2, int y1, int y2) const {
  std::vector<platform::DisplayObject*> out;
  if (!state_) return out;
  for (int x = x1; x <= x2; ++x) {
    auto col = state_->grid.find(x);
    if (col == state_->grid.end()) continue;
    for (int y = y1; y <= y2; ++y) {
      auto cell = col->second.find(y);
      if (cell != col->second.end()) out.push_back(cell->second.get());
    }
  }
  return out;
}

namespace {

// The four arguments of a range query, all required.
struct RangeArgs {
  int x, y, w, h;
};

RangeArgs rangeArgs(const Value& x, const Value& y, const Value& w, const Value& h) {
  if (!x.isNumber() || !y.isNumber() || !w.isNumber() || !h.isNumber()) tellwick::error(Value("Missing argument(s)."));
  return {static_cast<int>(x.asNumber()), static_cast<int>(y.asNumber()), static_cast<int>(w.asNumber()),
          static_cast<int>(h.asNumber())};
}

// Gives the tiles one per call, then null; holds them so that none goes away meanwhile.
TileLayer::TileIterator iterate(const std::vector<platform::DisplayObject*>& found) {
  auto held = std::make_shared<std::vector<Ref<platform::DisplayObject>>>(found.begin(), found.end());
  std::size_t next = 0;
  return [held, next]() mutable -> platform::DisplayObject* {
    return next < held->size() ? (*held)[next++].get() : nullptr;
  };
}

}  // namespace

TileLayer::TileIterator TileLayer::tilesInRange(const Value& x, const Value& y, const Value& w, const Value& h) {
  const RangeArgs a = rangeArgs(x, y, w, h);
  return iterate(_getTilesInRange(a.x, a.x + a.w - 1, a.y, a.y + a.h - 1));
}

TileLayer::TileIterator TileLayer::tilesInRect(const Value& x, const Value& y, const Value& w, const Value& h) {
  const RangeArgs a = rangeArgs(x, y, w, h);
  return iterate(_getTilesInRange(a.x - a.w, a.x + a.w - 1, a.y - a.h, a.y + a.h - 1));
}

std::pair<double, double> TileLayer::tilesToPixels(const Value& x, const Value& y) const {
  auto [tx, ty] = geometry::getXY(x, y);
  if (!state_->layout.orthogonal()) return state_->layout.centre(tx, ty);
  return {(tx - 0.5) * state_->tileWidth, (ty - 0.5) * state_->tileHeight};
}

std::pair<double, double> TileLayer::pixelsToTiles(const Value& x, const Value& y) const {
  auto [px, py] = geometry::getXY(x, y);
  if (!state_->layout.orthogonal()) return state_->layout.cellAt(px, py);
  return {std::ceil(px / state_->tileWidth), std::ceil(py / state_->tileHeight)};
}

platform::DisplayObject* TileLayer::tileByPixels(const Value& x, const Value& y) {
  auto [tx, ty] = pixelsToTiles(x, y);
  if (!(std::abs(tx) < 2147483647.0) || !(std::abs(ty) < 2147483647.0)) return nullptr;
  return tile(static_cast<int>(tx), static_cast<int>(ty));
}

Value TileLayer::bodyParamsFor(double gid) {
  if (!state_ || !(gid >= 1) || gid > state_->highestGID || state_->tilesets->entry(gid) == nullptr) return Value();
  const TileKindInfo& k = state_->info(gid);
  return k.wantsBody ? k.bodyParams : Value();
}

void TileLayer::destroy() {
  if (state_ && !state_->destroyed) {
    State& s = *state_;
    s.destroyed = true;
    // The animation manager hears of every animated tile that goes, as on an
    // erase, so that it holds none of them once they are released.
    if (auto animator = s.map != nullptr ? s.map->_tileAnimator.lock() : nullptr) {
      const Value isAnimated = keys().isAnimated;
      for (auto& [x, column] : s.grid)
        for (auto& [y, tile] : column)
          if (tile->kind() == platform::ObjectKind::Sprite && tile->fields().get(isAnimated).truthy())
            animator->animatedTileRemoved(static_cast<platform::Sprite&>(*tile));
    }
    s.budgetUsed() -= std::min(s.cost, s.budgetUsed());
    s.cost = 0;
    s.map = nullptr;
    removeSelf();
    s.grid.clear();
    s.locks.clear();
    s.stopWaiting();
    s.waiting.clear();
    s.waitingRects = 0;
    s.reachedAt.clear();
    s.madeSectors.clear();
    s.listedMade.clear();
    s.bodyRects.clear();
    s.freeRects.clear();
    s.kindBodies.clear();
    s.holderAt.clear();
    s.bodyGroup = nullptr;
    s.staticRects = 0;
    s.recordTiles.clear();
    s.drawn = 0;
    return;
  }
  removeSelf();
}

}  // namespace quarrow
