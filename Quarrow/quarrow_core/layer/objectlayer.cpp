// The object layer: turns the objects of one Tiled object layer into display
// objects (circles, lines, sprites, rectangles) with bodies, fields and props,
// and offers searches over them. Leans on the property language (functions.hpp),
// the settings' callbacks, the tilesets' sheets and the platform's physics world.
#include "Quarrow/quarrow_core/layer/objectlayer.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/layer/tileshapes.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/geometry.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "Quarrow/quarrow_core/misc/tint.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/physics/Physics.hpp"

namespace quarrow {

namespace {

using platform::DisplayObject;

// Tiled keeps a tile's flips in the three highest bits of its global id.
constexpr std::uint32_t kFlipHorizontal = 0x80000000u;
constexpr std::uint32_t kFlipVertical = 0x40000000u;
constexpr std::uint32_t kFlipDiagonal = 0x20000000u;
constexpr std::uint32_t kGidMask = 0x1FFFFFFFu;

// The settings one layer build works with, read once when the build starts
// (a callback that changes a setting does not change the layer being built).
struct BuildSettings {
  bool dotImpliesTable = false;
  bool autoGenerateObjectShapes = false;
  Value ellipseRadiusMode;
  Value onObj, onEllipse, onPointBased, onImageObj, onRect;
};

// Read once per layer build, so a callback that changes a setting does not
// change the rest of the build.
BuildSettings readBuildSettings() {
  BuildSettings read;
  read.dotImpliesTable = settings::get("dotImpliesTable").truthy();
  read.autoGenerateObjectShapes = settings::get("autoGenerateObjectShapes").truthy();
  read.ellipseRadiusMode = settings::get("ellipseRadiusMode");
  read.onObj = settings::get("onObj");
  read.onEllipse = settings::get("onEllipse");
  read.onPointBased = settings::get("onPointBased");
  read.onImageObj = settings::get("onImageObj");
  read.onRect = settings::get("onRect");
  return read;
}

double number(const Value& record, const char* key) { return record.get(key).asNumber(0); }

// Where a tile object's position lies on its picture, as shares of its width and
// height from the top-left: a tileset's `objectalignment`, or when it names none,
// Tiled's default (the bottom-left, the bottom centre on isometric maps).
std::pair<double, double> alignment(const Value& objectAlignment, const Value& orientation) {
  const std::string_view a = objectAlignment.isText() ? objectAlignment.asText() : std::string_view();
  if (a == "topleft") return {0, 0};
  if (a == "top") return {0.5, 0};
  if (a == "topright") return {1, 0};
  if (a == "left") return {0, 0.5};
  if (a == "center") return {0.5, 0.5};
  if (a == "right") return {1, 0.5};
  if (a == "bottom") return {0.5, 1};
  if (a == "bottomright") return {1, 1};
  if (a == "bottomleft") return {0, 1};
  return {orientation == Value("isometric") ? 0.5 : 0, 1};
}

Value asValue(DisplayObject* object) { return Value(static_cast<platform::Object*>(object)); }

void callBack(const Value& callback, DisplayObject& object) {
  if (callback.isFunction()) callback({asValue(&object)});
}

// How an object is named in a warning: by its name when it has one, and always
// by its place in the layer's list.
std::string describe(const Value& record, std::size_t index) {
  Value name = record.get("name");
  std::string where = "at index " + std::to_string(index);
  if (name.isText() && !name.asText().empty()) return "object \"" + std::string(name.asText()) + "\" " + where;
  return "object " + where;
}

// One part of a property set applied to a target under the dotted-name rule,
// with the set's own marks and the build's reading of `dotImpliesTable`.
void applyPart(const Value& propertySet, std::string_view part, const Value& target, bool dotImpliesTable) {
  platform::Table* entries = propertySet.get(part).asTable();
  if (!entries) return;
  Value options = propertySet.get("options");
  Value nodot = options.get("nodot");
  Value usedot = options.get("usedot");
  // Copied first: an entry may write into a table that holds this part.
  std::vector<std::pair<Value, Value>> copy;
  entries->forEach([&](const Value& k, const Value& v) { copy.emplace_back(k, v); });
  for (const auto& [name, value] : copy) {
    const bool expand = name.isText() && (dotImpliesTable || usedot.get(name).truthy()) && !nodot.get(name).truthy();
    if (expand)
      functions::setProperty(target, name.asText(), value);
    else
      target.set(name, value);
  }
}

// The length of the `objects` list: the highest whole-number key, so that a
// hole in the list (kept by the table as a keyed entry after the gap) is seen.
std::size_t listLength(const Value& list) {
  const platform::Table* table = list.asTable();
  if (!table) return 0;
  double highest = static_cast<double>(table->length());
  for (const auto& [key, value] : table->keyed()) {
    if (!key.isNumber()) continue;
    const double k = key.asNumber();
    if (std::isfinite(k) && k > highest && k == std::floor(k)) highest = k;
  }
  // Beyond this the first hole would be found long before the end anyway.
  return static_cast<std::size_t>(std::min(highest, 9.0e15));
}

// Body parameter i (1-based) of a property set, or an empty table.
Value bodyOf(const Value& propertySet, std::size_t i) {
  Value body = propertySet.get("physics").get(static_cast<double>(i));
  return body.isTable() ? body : Value::table();
}

Value sixKeys() {
  static const Value keys = platform::makeTable(
      {{"radius", true}, {"isSensor", true}, {"bounce", true}, {"friction", true}, {"density", true}, {"shape", true}});
  return keys;
}

// Gives the parameters the body was asked with (one table, or a list of them).
Value addBody(DisplayObject& object, const Value& layerSet, const Value& objectSet) {
  platform::PhysicsWorld& world = platform::PhysicsWorld::current();
  if (!world.isStarted())
    tellwick::error(
        "An object has a physics body, but the physics world is not running: call `runtime.physics().start()` "
        "before building the map.");
  const std::size_t n =
      static_cast<std::size_t>(std::max({1.0, layerSet.get("options").get("physicsBodyCount").asNumber(1),
                                         objectSet.get("options").get("physicsBodyCount").asNumber(1)}));
  Value parts = Value::table();
  for (std::size_t i = 1; i <= n; ++i)
    parts.asTable()->append(functions::spliceTable(sixKeys(), bodyOf(objectSet, i), bodyOf(layerSet, i)));
  // A body the platform refuses (an invalid shape, a position out of range) is
  // reported on the console by the platform and the object goes on without one.
  Value params = n == 1 ? parts.get(1) : parts;
  world.addBody(object, "static", params);
  return params;
}

}  // namespace

// Makes the objects of one layer build, with the settings and the layer's
// property set that the whole build shares.
struct ObjectLayerBuilder {
  ObjectLayer& layer;
  const Value& mapData;
  const std::shared_ptr<const tilesets::Tilesets>& tilesets;
  BuildSettings settings;
  Value layerSet;
  double zoomX = 1, zoomY = 1;

  // Isometric maps: Tiled keeps their objects' coordinates in a space of square
  // cells, tileheight a side, and draws them projected onto the diamonds.
  std::optional<platform::Color> layerTint;             // tints the tile objects
  std::unordered_map<const DisplayObject*, double> ys;  // each object's y, for a "topdown" layer
  bool isometric = false;
  double isoTileWidth = 0, isoTileHeight = 0, isoOriginX = 0;

  std::pair<double, double> project(double x, double y) const {
    return {(x - y) / isoTileHeight * isoTileWidth / 2 + isoOriginX, (x + y) / 2};
  }

  // The object as it lies on an isometric map: a tile object stands upright on its
  // projected position; every other shape is the outline of its projected points
  // (a rectangle a diamond, an ellipse an outline of 16 points), turned before it
  // is projected.
  Value projected(const Value& record) const {
    Value out = Value::table();
    record.asTable()->forEach([&](const Value& k, const Value& v) { out.set(k, v); });
    const double x = number(record, "x"), y = number(record, "y");
    auto [px, py] = project(x, y);
    out.set("x", px);
    out.set("y", py);
    if (!record.get("gid").isAbsent()) return out;
    const double w = number(record, "width"), h = number(record, "height"), rotation = number(record, "rotation");
    std::vector<std::pair<double, double>> points;
    const char* kind = "polygon";
    if (!record.get("polygon").isAbsent() || !record.get("polyline").isAbsent()) {
      kind = record.get("polygon").isAbsent() ? "polyline" : "polygon";
      const Value list = record.get(kind);
      for (std::size_t i = 1; i <= listLength(list); ++i)
        points.emplace_back(number(list.get(static_cast<double>(i)), "x"),
                            number(list.get(static_cast<double>(i)), "y"));
    } else if (!record.get("ellipse").isAbsent()) {
      for (int i = 0; i < 16; ++i) {
        const double a = i * 3.14159265358979323846 / 8;
        points.emplace_back(w / 2 + w / 2 * std::cos(a), h / 2 + h / 2 * std::sin(a));
      }
    } else {
      if (w == 0 && h == 0) return out;  // a point
      points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    }
    Value list = Value::table();
    for (auto [qx, qy] : points) {
      auto [rx, ry] = rotation != 0 ? geometry::rotatePoint(qx, qy, rotation) : std::pair{qx, qy};
      auto [sx, sy] = project(x + rx, y + ry);
      list.asTable()->append(platform::makeTable({{"x", sx - px}, {"y", sy - py}}));
    }
    out.set("ellipse", Value());
    out.set("polygon", Value());
    out.set("polyline", Value());
    out.set("rotation", 0);
    out.set(kind, list);
    return out;
  }

  // The shape of one object, or null when the object cannot be made.
  Ref<DisplayObject> makeShape(const Value& given, std::size_t index, const Value& objectSet, bool bodyWanted) {
    const Value record = isometric ? projected(given) : given;
    if (!record.get("ellipse").isAbsent()) return ellipse(record, objectSet, bodyWanted);
    if (!record.get("polygon").isAbsent() || !record.get("polyline").isAbsent())
      return pointBased(record, index, objectSet, bodyWanted);
    if (!record.get("gid").isAbsent()) return tileObject(record, index);
    return rectangle(record);
  }

  Ref<DisplayObject> ellipse(const Value& record, const Value& objectSet, bool bodyWanted) {
    const double x = number(record, "x") * zoomX, y = number(record, "y") * zoomY;
    const double w = number(record, "width") * zoomX, h = number(record, "height") * zoomY;
    const double rotation = number(record, "rotation");
    Ref<platform::Circle> circle;
    if (h < w) {
      circle = platform::display::newCircle(&layer, 0, 0, w / 2);
      circle->setScale(1, h / w);
    } else {
      circle = platform::display::newCircle(&layer, 0, 0, h / 2);
      // A point-sized ellipse (0 x 0) is a circle of radius 0 at scale 1.
      circle->setScale(h != 0 ? w / h : 1, 1);
    }
    if (rotation != 0) {
      auto [dx, dy] = geometry::rotatePoint(w / 2, h / 2, rotation);
      circle->setPosition(x + dx, y + dy);
      circle->setRotation(rotation);
    } else {
      circle->setPosition(x + w / 2, y + h / 2);
    }
    if (settings.autoGenerateObjectShapes && bodyWanted) {
      const double a = w / 2, b = h / 2;
      Value radius;
      if (settings.ellipseRadiusMode == Value("min"))
        radius = std::min(a, b);
      else if (settings.ellipseRadiusMode == Value("max"))
        radius = std::max(a, b);
      else if (settings.ellipseRadiusMode == Value("average"))
        radius = (a + b) / 2;
      if (!radius.isAbsent()) setBody1(objectSet, "radius", radius);
    }
    circle->setField(Value("_objType"), "ellipse");
    callBack(settings.onEllipse, *circle);
    return circle;
  }

  Ref<DisplayObject> pointBased(const Value& record, std::size_t index, const Value& objectSet, bool bodyWanted) {
    const bool polygon = !record.get("polygon").isAbsent();
    const Value points = polygon ? record.get("polygon") : record.get("polyline");
    const std::size_t count = points.isTable() ? points.length() : 0;
    if (count < 2) {
      tellwick::alert(Value("Warning: " + describe(record, index) + " is a " + (polygon ? "polygon" : "polyline") +
                            " with fewer than 2 points; it is left out."));
      return {};
    }
    auto point = [&](std::size_t i) {
      Value p = points.get(static_cast<double>(i));
      return platform::Point{number(p, "x"), number(p, "y")};
    };
    // The line starts where its first point is; every later point is appended
    // in the same (layer) coordinates while the line is still there, so its
    // outline keeps the points' shape. Moving it by the object's position then
    // puts each point i at (x, y) + point i.
    const platform::Point first = point(1);
    Ref<platform::Line> line = platform::display::newLine(&layer, {first, point(2)});
    for (std::size_t i = 3; i <= count; ++i) {
      platform::Point p = point(i);
      line->append(p.x, p.y);
    }
    if (polygon) line->append(first.x, first.y);
    line->setField(Value("points"), points);
    line->setPosition(number(record, "x") + first.x, number(record, "y") + first.y);

    if (settings.autoGenerateObjectShapes && bodyWanted) {
      // The body's outline is relative to the line's position, which is the
      // first point: the same offset as the drawn outline.
      Value shape = Value::table();
      for (std::size_t i = 1; i <= std::min<std::size_t>(count, platform::kMaxPolygonVertices); ++i) {
        platform::Point p = point(i);
        shape.asTable()->append(p.x - first.x);
        shape.asTable()->append(p.y - first.y);
      }
      if (!geometry::isPolyClockwise(shape)) shape = geometry::reversePolygon(shape);
      setBody1(objectSet, "shape", shape);
    }
    line->setField(Value("_objType"), polygon ? "polygon" : "polyline");
    callBack(settings.onPointBased, *line);
    return line;
  }

  Ref<DisplayObject> tileObject(const Value& record, std::size_t index) {
    const double raw = number(record, "gid");
    const std::uint32_t bits = raw >= 0 && raw <= 4294967295.0 ? static_cast<std::uint32_t>(raw) : 0;
    const tilesets::GidEntry* entry = tilesets ? tilesets->entry(bits & kGidMask) : nullptr;
    const std::size_t t = entry ? static_cast<std::size_t>(entry->tilesetIndex) : 0;
    // A tile of an image collection has a picture of its own.
    const bool ownPicture = entry && entry->sheet;
    if (!entry || (!ownPicture && (t < 1 || t > tilesets->sheets.size() || t > tilesets->layouts.size() ||
                                   !tilesets->sheets[t - 1]))) {
      tellwick::alert(Value("Warning: " + describe(record, index) + " shows the global tile id " +
                            platform::formatNumber(raw) + ", which no tileset holds; it is left out."));
      return {};
    }
    Ref<platform::Sprite> sprite = ownPicture ? platform::display::newSprite(&layer, entry->sheet, entry->sequence)
                                              : platform::display::newSprite(&layer, tilesets->sheets[t - 1],
                                                                             tilesets->layouts[t - 1].get("sequence"));
    sprite->setFrame(ownPicture ? 1 : entry->gid);
    // Drawn as Tiled draws it: stretched to the object's size (its picture's when
    // it gives none), the tileset's alignment point (the bottom-left unless the
    // tileset says otherwise) on the object's position, turned about that point.
    double frameWidth = entry->width, frameHeight = entry->height;
    if (!ownPicture) {
      const platform::FrameRect& frame = tilesets->sheets[t - 1]->frame(entry->gid);
      frameWidth = frame.width;
      frameHeight = frame.height;
    }
    const double w = number(record, "width") > 0 ? number(record, "width") : frameWidth;
    const double h = number(record, "height") > 0 ? number(record, "height") : frameHeight;
    const auto [ax, ay] = alignment(mapData.get("tilesets").get(Value(static_cast<double>(t))).get("objectalignment"),
                                    mapData.get("orientation"));
    const double rotation = number(record, "rotation");
    // With the axes swapped the picture fills the box turned: its footprint is
    // h x w, with the alignment point where it would be on an unflipped one.
    const bool swapped = (bits & kFlipDiagonal) != 0;
    const double footWidth = swapped ? h : w, footHeight = swapped ? w : h;
    // The centre, from the alignment point, before and after the turn.
    const auto [cx, cy] =
        geometry::rotatePoint((0.5 - ax) * footWidth * zoomX, (0.5 - ay) * footHeight * zoomY, rotation);
    sprite->setPosition(number(record, "x") * zoomX + cx, number(record, "y") * zoomY + cy);
    // Flips about the sprite's centre. A diagonal flip (the tile's axes swapped)
    // is a quarter turn with the turned tile's vertical axis mirrored.
    const double mirrorX = (bits & kFlipHorizontal) ? -1 : 1, mirrorY = (bits & kFlipVertical) ? -1 : 1;
    if (swapped) {
      sprite->setSize(w, h);
      sprite->setRotation(rotation + 90);
      sprite->setScale(zoomY * mirrorY, -zoomX * mirrorX);
    } else {
      sprite->setSize(w, h);
      sprite->setRotation(rotation);
      sprite->setScale(zoomX * mirrorX, zoomY * mirrorY);
    }
    if (layerTint) sprite->setTint(*layerTint);
    sprite->setField(Value("_objType"), "image");
    callBack(settings.onImageObj, *sprite);
    return sprite;
  }

  Ref<DisplayObject> rectangle(const Value& record) {
    const double width = number(record, "width"), height = number(record, "height");
    const double w = width * zoomX, h = height * zoomY;
    const double rotation = number(record, "rotation");
    Ref<platform::Rect> rect = platform::display::newRect(&layer, number(record, "x") * zoomX + w / 2,
                                                          number(record, "y") * zoomY + h / 2, w, h);
    if (rotation != 0) {
      auto [dx, dy] = geometry::rotatePoint(width / 2, height / 2, rotation);
      rect->setPosition(number(record, "x") + dx, number(record, "y") + dy);
      rect->setRotation(rotation);
    }
    rect->setField(Value("_objType"), "rectangle");
    if (settings::get("objTypeRectPointSquare").truthy()) {
      if (w == 0 && h == 0)
        rect->setField(Value("objType"), "point");
      else if (w == h)
        rect->setField(Value("objType"), "square");
    }
    callBack(settings.onRect, *rect);
    return rect;
  }

  // Body 1 of an object's set, made when the set has none (it always has one).
  static void setBody1(const Value& objectSet, const char* key, const Value& value) {
    Value body = objectSet.get("physics").get(1);
    if (!body.isTable()) {
      body = Value::table();
      objectSet.get("physics").set(1, body);
    }
    body.set(key, value);
  }

  // The parts that the collision shapes of the tile a tile object shows make,
  // turned by its flips (and, for a diagonal flip, back from the quarter turn the
  // sprite takes); absent when the tile has none or it is no tile object.
  Value tileShapeParts(const Value& record, const Value& objectSet) const {
    if (record.get("gid").isAbsent() || !tilesets) return Value();
    const double raw = number(record, "gid");
    const std::uint32_t bits = raw >= 0 && raw <= 4294967295.0 ? static_cast<std::uint32_t>(raw) : 0;
    const tilesets::GidEntry* entry = tilesets->entry(bits & kGidMask);
    if (entry == nullptr) return Value();
    const Value tileset = mapData.get("tilesets").get(Value(static_cast<double>(entry->tilesetIndex)));
    const Value shapes = tileshapes::shapeObjects(tileset, entry->gid - 1);
    if (!shapes.isTable() || shapes.length() == 0) return Value();
    const Value stats = mapData.get("stats");
    double picW = entry->sheet ? entry->width : number(stats, "rawTileWidth");
    double picH = entry->sheet ? entry->height : number(stats, "rawTileHeight");
    double sx = std::abs(zoomX), sy = std::abs(zoomY);
    if (entry->sheet && number(record, "width") > 0 && picW > 0) sx = number(record, "width") / picW;
    if (entry->sheet && number(record, "height") > 0 && picH > 0) sy = number(record, "height") / picH;
    Value base = Value::table();
    for (const char* key : {"density", "friction", "bounce", "isSensor"}) {
      Value v = objectSet.get("physics").get(1).get(key);
      base.set(key, v.isAbsent() ? layerSet.get("physics").get(1).get(key) : v);
    }
    bool wholeBox = false;
    Value parts = tileshapes::shapeParts(shapes, {picW, picH}, {sx, sy}, base, &wholeBox);
    if (parts.length() == 0) return Value();
    const bool d = (bits & kFlipDiagonal) != 0;
    parts = tileshapes::turnedParts(parts, (bits & kFlipHorizontal) != 0, (bits & kFlipVertical) != 0, d);
    // The sprite of a diagonally flipped tile is turned a quarter clockwise, and
    // its body with it: the parts are given in the body's frame.
    if (d) parts = tileshapes::turnedParts(tileshapes::turnedParts(parts, false, false, true), false, true, false);
    return parts;
  }

  void makeObject(const Value& record, std::size_t index) {
    Value properties = record.get("properties");
    const Value objectSet =
        functions::getProperties(properties.isTable() ? properties : Value::table(), "object", false);
    const Value own = objectSet.get("options").get("physicsExistent");
    const bool bodyWanted =
        own == Value(true) || (own.isAbsent() && layerSet.get("options").get("physicsExistent") == Value(true));

    Ref<DisplayObject> object = makeShape(record, index, objectSet, bodyWanted);
    if (!object) return;
    ys[object.get()] = number(record, "y");
    Value bodyParameters;
    // A tile object's tile with collision shapes gives it a static body of them
    // unless the object's or the layer's `physics:enabled` says no.
    const Value layerExistent = layerSet.get("options").get("physicsExistent");
    const Value tileParts = own == Value(false) || (own.isAbsent() && layerExistent == Value(false))
                                ? Value()
                                : tileShapeParts(record, objectSet);
    if (!tileParts.isAbsent()) {
      platform::PhysicsWorld& world = platform::PhysicsWorld::current();
      if (!world.isStarted())
        tellwick::error("The " + describe(record, index) +
                        " has a physics body, but the physics world is not running: call "
                        "`runtime.physics().start()` before building the map.");
      world.addBody(*object, "static", tileParts);
      bodyParameters = tileParts;
    } else if (bodyWanted) {
      bodyParameters = addBody(*object, layerSet, objectSet);
    }
    if (object->body() == nullptr) bodyParameters = Value();
    callBack(settings.onObj, *object);

    const Value target = asValue(object.get());
    Value props = Value::table();
    object->setField(Value("props"), props);
    applyPart(layerSet, "object", target, settings.dotImpliesTable);
    applyPart(objectSet, "object", target, settings.dotImpliesTable);
    applyPart(objectSet, "props", props, settings.dotImpliesTable);

    if (object->getField(Value("_objType")) != Value("image"))
      object->setVisible(settings::get("virtualObjectsVisible").truthy());
    const Value name = record.get("name");
    object->setField(Value("_name"), name);
    object->setField(Value("_type"), record.get("type"));

    const Value list = layer.field("object");
    if (name.isText() && !name.asText().empty()) {
      layer.objectByName[std::string(name.asText())] = object;
      list.set(name, target);
    }
    layer.objectList.push_back(object);
    layer.bodyParameters_.push_back(bodyParameters);
    list.set(static_cast<double>(layer.objectList.size()), target);
    // The object goes on top of the layer. It was made in the layer, so it mostly
    // is there already; moving it costs a search through the layer's children,
    // which for every object of a large layer would take quadratic time.
    const auto& children = layer.children();
    if (children.empty() || children.back().get() != object.get()) layer.insert(object);
  }
};

Ref<ObjectLayer> ObjectLayer::createLayer(Map&, const Value& mapData, const Value& layerRecord, int,
                                          const std::shared_ptr<const tilesets::Tilesets>& tilesets) {
  Ref<ObjectLayer> layer(new ObjectLayer());
  ObjectLayerBuilder build{*layer,
                           mapData,
                           tilesets,
                           readBuildSettings(),
                           Value(),
                           screen::current().zoomX,
                           screen::current().zoomY,
                           tint::parse(layerRecord.get("tintcolor")),
                           {}};

  if (mapData.get("orientation") == Value("isometric")) {
    build.isometric = true;
    build.isoTileWidth = mapData.get("tilewidth").asNumber(0);
    build.isoTileHeight = mapData.get("tileheight").asNumber(1);
    if (!(build.isoTileHeight > 0)) build.isoTileHeight = 1;
    build.isoOriginX = mapData.get("height").asNumber(0) * build.isoTileWidth / 2;
  }
  Value properties = layerRecord.get("properties");
  build.layerSet = functions::getProperties(properties.isTable() ? properties : Value::table(), "objects", true);
  layer->setFieldValue("props", Value::table());
  layer->setFieldValue("object", Value::table());

  try {
    const Value objects = layerRecord.get("objects");
    const std::size_t count = listLength(objects);
    for (std::size_t i = 1; i <= count; ++i) {
      Value record = objects.get(static_cast<double>(i));
      if (!record.isTable()) tellwick::error(Value("Object data missing at index " + std::to_string(i)));
      build.makeObject(record, i);
    }
  } catch (...) {
    // The layer is not yet in the map, so nothing else would take its objects
    // and their bodies away.
    layer->destroy();
    throw;
  }

  // Tiled draws a text object's text; the engine makes it a rectangle like any
  // other shape (the game's callbacks draw shapes) and says so, once for the layer.
  {
    const Value objects = layerRecord.get("objects");
    std::size_t texts = 0;
    for (std::size_t i = 1; i <= listLength(objects); ++i)
      if (!objects.get(static_cast<double>(i)).get("text").isAbsent()) ++texts;
    if (texts > 0)
      tellwick::alert(Value("Warning: the text of " + std::to_string(texts) + " text object" + (texts == 1 ? "" : "s") +
                            " in layer '" + layerRecord.get("name").toString() +
                            "' is not drawn; each is a rectangle."));
  }
  // Tiled draws the objects of a "topdown" layer (its default) from the highest
  // to the lowest, by their y; the object list keeps the file's order.
  if (layerRecord.get("draworder") == Value("topdown")) {
    const auto& ys = build.ys;
    layer->sortChildrenBy([&](const DisplayObject& object) {
      auto found = ys.find(&object);
      return found == ys.end() ? 0.0 : found->second;
    });
  }
  applyPart(build.layerSet, "props", layer->props(), build.settings.dotImpliesTable);
  applyPart(build.layerSet, "layer", Value(static_cast<platform::Object*>(layer.get())),
            build.settings.dotImpliesTable);
  return layer;
}

platform::DisplayObject* ObjectLayer::object(std::size_t position) const {
  return position >= 1 && position <= objectList.size() ? objectList[position - 1].get() : nullptr;
}

Value ObjectLayer::bodyParameters(std::size_t position) const {
  return position >= 1 && position <= bodyParameters_.size() ? bodyParameters_[position - 1] : Value();
}

platform::DisplayObject* ObjectLayer::object(std::string_view name) const {
  auto it = objectByName.find(std::string(name));
  return it == objectByName.end() ? nullptr : it->second.get();
}

ObjectLayer::Result ObjectLayer::_newIterator(const Test& test, bool asList) const {
  Result result;
  result.next = [] { return static_cast<platform::DisplayObject*>(nullptr); };
  std::vector<std::size_t> positions;
  for (std::size_t i = 1; i <= objectList.size(); ++i) {
    const platform::DisplayObject* candidate = object(i);
    if (candidate && test(*candidate)) positions.push_back(i);
  }
  if (asList) {
    for (std::size_t i : positions) result.list.push_back(object(i));
    return result;
  }
  // Objects are looked up when asked for, from the list as it is then.
  Ref<ObjectLayer> keep(const_cast<ObjectLayer*>(this));
  result.next = [keep, positions = std::move(positions), at = std::size_t{0}]() mutable -> platform::DisplayObject* {
    while (at < positions.size()) {
      if (platform::DisplayObject* found = keep->object(positions[at++])) return found;
    }
    return nullptr;
  };
  return result;
}

ObjectLayer::Result ObjectLayer::_literal(const Value& value, const Value& field, bool asList) const {
  if (value.isAbsent()) tellwick::error("Nothing was passed to constructor of literal-match iterator");
  const Value key = field.isAbsent() ? Value("type") : field;
  return _newIterator([&](const platform::DisplayObject& o) { return o.getField(key) == value; }, asList);
}

ObjectLayer::Result ObjectLayer::_match(const Value& pattern, const Value& field, bool asList) const {
  if (pattern.isAbsent()) tellwick::error("Nothing was passed to constructor of pattern-based iterator");
  const Value key = field.isAbsent() ? Value("type") : field;
  const std::string text = pattern.isText() ? std::string(pattern.asText()) : pattern.toString();
  std::regex expression;
  try {
    expression = std::regex(text, std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    tellwick::error(Value("Pattern \"" + text + "\" passed to pattern-based iterator is not a valid pattern"));
  }
  return _newIterator(
      [&](const platform::DisplayObject& o) {
        Value v = o.getField(key);
        if (!v.isText()) return false;
        std::string_view s = v.asText();
        try {
          return std::regex_search(s.begin(), s.end(), expression);
        } catch (const std::regex_error&) {
          return false;  // a pattern too costly for this text does not match it
        }
      },
      asList);
}

ObjectLayer::Result ObjectLayer::objects(bool asList) const {
  return _newIterator([](const platform::DisplayObject&) { return true; }, asList);
}

void ObjectLayer::destroy() {
  removeSelf();
  // The removed objects are of no further use; letting them go here keeps a
  // layer that someone still holds from holding them too.
  objectList.clear();
  objectByName.clear();
  bodyParameters_.clear();
  setFieldValue("object", Value::table());
}

}  // namespace quarrow
