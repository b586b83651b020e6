// The display tree: groups and the objects drawn in them (rectangles, circles,
// lines, polygons, images, texts; sprites live in ImageSheet.hpp). Every object is
// a platform::Object, so it carries a field table; setting a field by name routes
// display properties to the object and body properties to its physics body.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarrow_platform/display/Events.hpp"
#include "quarrow_platform/display/Geometry.hpp"
#include "quarrow_platform/text/Fonts.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace platform {

// A strong reference to a shared object (display objects, mostly). Objects are
// reference counted through Value; the group an object is in holds one reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : v_(static_cast<Object*>(p)) {}
  template <class U>
  Ref(const Ref<U>& other) : v_(other.value()) {
    static_assert(std::is_base_of_v<T, U>);
  }
  T* get() const { return static_cast<T*>(v_.asObject()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  const Value& value() const { return v_; }
  bool operator==(const Ref& o) const { return get() == o.get(); }

 private:
  Value v_;
};

class Group;
class Stage;
struct ImageData;

// A physics body attached to a display object. The physics world implements it;
// the display tree only forwards to it.
class Body {
 public:
  virtual ~Body() = default;  // destroys the simulated body
  // Body properties by field name ("bodyType", "isSensor", ...): true when the
  // name is one of them (the value is then taken by the body).
  virtual bool setProperty(std::string_view name, const Value& value) = 0;
  virtual std::optional<Value> getProperty(std::string_view name) const = 0;
  // The object's position or rotation was set by code: move the body there.
  virtual void ownerMoved() = 0;
};

enum class ObjectKind { Group, Rect, Circle, Polygon, Line, Image, Text, Sprite, Custom };

class DisplayObject : public Object {
 public:
  ~DisplayObject() override;

  virtual ObjectKind kind() const = 0;

  // Placement in the parent's coordinates. Rotation is in degrees, clockwise.
  double x() const { return x_; }
  double y() const { return y_; }
  void setX(double v) { setPosition(v, y_); }
  void setY(double v) { setPosition(x_, v); }
  void setPosition(double x, double y);
  double xScale() const { return xScale_; }
  double yScale() const { return yScale_; }
  void setScale(double sx, double sy);
  double rotation() const { return rotation_; }
  void setRotation(double degrees);
  double alpha() const { return alpha_; }
  void setAlpha(double a);  // clamped to 0..1
  bool isVisible() const { return visible_; }
  void setVisible(bool v) { visible_ = v; }
  // Which point of the object's box sits at its position: 0.5, 0.5 is the centre
  // (the default), 0, 0 the top-left corner. Groups ignore anchors.
  double anchorX() const { return anchorX_; }
  double anchorY() const { return anchorY_; }
  void setAnchor(double ax, double ay);
  // Objects that take part in hit tests even when invisible or fully transparent.
  bool isHitTestable() const { return hitTestable_; }
  void setHitTestable(bool v) { hitTestable_ = v; }

  // Size of the object's own box before scaling (0 for groups and lines).
  virtual double width() const { return 0; }
  virtual double height() const { return 0; }
  // The box in the object's own coordinates, after the anchor.
  Bounds localBounds() const;
  // Offset that the anchor gives the object's geometry, which is built around (0, 0).
  Point anchorOffset() const;

  // Parent <- own coordinates; content <- own coordinates through every ancestor.
  Affine localTransform() const;
  Affine contentTransform() const;
  Point localToContent(Point local) const;
  Point contentToLocal(Point content) const;
  // The box (or, for groups, the union of the children's) in content coordinates.
  virtual Bounds contentBounds() const;

  Group* parent() const { return parent_; }
  // Removed objects are out of the tree for good: children gone, body destroyed,
  // listeners dropped. The C++ object lives on while references to it remain.
  bool removed() const { return removed_; }
  void removeSelf();
  void toFront();
  void toBack();

  // A text that identifies the object while it exists.
  const std::string& hash() const { return hash_; }

  // Field routing: display properties ("x", "y", "xScale", "yScale", "rotation",
  // "alpha", "isVisible", "anchorX", "anchorY", "width", "height", "isHitTestable"),
  // read-only ones ("hash", "contentWidth", "contentHeight", "numChildren"), the
  // body's properties when it has a body, then whatever a subclass routes; every
  // other name is a plain field.
  Value getField(const Value& key) const override;
  void setField(const Value& key, Value value) override;

  // Listeners on this object.
  ListenerId addTouchListener(TouchListener listener);
  ListenerId addTapListener(TapListener listener);
  ListenerId addCollisionListener(CollisionListener listener);
  bool removeListener(ListenerId id);
  bool hasTouchListeners() const { return !touch_.empty(); }
  bool hasTapListeners() const { return !tap_.empty(); }
  bool hasCollisionListeners() const { return !collision_.empty(); }
  // Calls the listeners in the order they were added (a copy, so a listener may
  // remove itself). Touch and tap stop at the first that returns true.
  bool dispatchTouch(const TouchEvent& event);
  bool dispatchTap(const TapEvent& event);
  void dispatchCollision(const CollisionEvent& event);

  // Hit test at a point in the object's own coordinates (after the anchor).
  virtual bool containsLocal(Point local) const;

  // Physics body, owned by the object.
  Body* body() const { return body_.get(); }
  void attachBody(std::unique_ptr<Body> body);
  void detachBody();
  // Placement written by the physics world after a step (does not call ownerMoved).
  void setPlacementFromBody(double x, double y, double rotation);

  // Display objects not yet removed (the stage itself not counted).
  static std::size_t liveCount();

 protected:
  DisplayObject();
  // Subclass routing; return true when the name was theirs.
  virtual bool getOwnField(std::string_view name, Value& out) const;
  virtual bool setOwnField(std::string_view name, const Value& value);
  virtual void setSizeField(double w, double h);  // "width"/"height" assignment
  virtual void onRemoved() {}

 private:
  friend class Group;
  void markRemoved();
  template <class Entries, class Event>
  bool dispatchUntilHandled(const Entries& entries, const Event& event);

  Group* parent_ = nullptr;
  double x_ = 0, y_ = 0, xScale_ = 1, yScale_ = 1, rotation_ = 0, alpha_ = 1;
  double anchorX_ = 0.5, anchorY_ = 0.5;
  bool visible_ = true, hitTestable_ = false, removed_ = false;
  std::string hash_;
  std::unique_ptr<Body> body_;
  template <class L>
  struct Entry {
    ListenerId id;
    L fn;
  };
  std::vector<Entry<TouchListener>> touch_;
  std::vector<Entry<TapListener>> tap_;
  std::vector<Entry<CollisionListener>> collision_;
};

class Group : public DisplayObject {
 public:
  // A deque, so that putting a new child at the back of the drawing order (as a
  // tile layer does for every tile) costs the same however many children there are.
  using Children = std::deque<Ref<DisplayObject>>;
  ObjectKind kind() const override { return ObjectKind::Group; }
  // Adds on top of the other children (or at a 0-based position). An object in
  // another group moves here. Refuses (false) a removed object, the group itself,
  // or one of its ancestors.
  bool insert(const Ref<DisplayObject>& child);
  bool insert(std::size_t index, const Ref<DisplayObject>& child);
  std::size_t numChildren() const { return children_.size(); }
  DisplayObject* child(std::size_t index) const { return children_[index].get(); }
  const Children& children() const { return children_; }
  // Takes the child out without removing it (it has no parent afterwards).
  Ref<DisplayObject> detach(DisplayObject* child);
  // Puts the children in the order of `key(child)` (any type with <), children of
  // equal keys keeping their order; each key is worked out once.
  template <class KeyOf>
  void sortChildrenBy(KeyOf key) {
    using Key = decltype(key(*children_.front()));
    std::vector<std::pair<Key, Ref<DisplayObject>>> keyed;
    keyed.reserve(children_.size());
    for (Ref<DisplayObject>& child : children_) keyed.emplace_back(key(*child), std::move(child));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) children_[i] = std::move(keyed[i].second);
  }
  // Removes every child (as removeSelf does for each).
  void clear();
  Bounds contentBounds() const override;
  bool containsLocal(Point) const override { return false; }

  // A clip box in the group's own coordinates: children are drawn only inside it
  // and hit only inside it (a scroll view's window on its content). Bounds the
  // group's contentBounds too. None (the default): no clipping.
  const std::optional<Bounds>& clip() const { return clip_; }
  void setClip(std::optional<Bounds> box) { clip_ = box; }

  // A still group: the renderer draws what is inside once into a picture of the
  // output's size and shows that picture, until the group's place on the output
  // or the output's size changes or markChanged() is called. For content that
  // stays as it is (a maze as first drawn); changes inside are not seen before
  // then. Edges that are partly transparent over nothing come out a little darker.
  bool isStill() const { return still_; }
  void setStill(bool still) {
    still_ = still;
    ++stillVersion_;
  }
  void markChanged() { ++stillVersion_; }
  std::uint64_t stillVersion() const { return stillVersion_; }

  // A flattened group is a whole screen (a scene's view): while its alpha is
  // below 1 the renderer draws it as one picture, its children opaque over the
  // output's background colour, and lays that picture over what is below at the
  // group's alpha. So nothing inside shows through another part of it, and a
  // flattened group faded in over another screen shows the linear blend of the
  // two pictures. At full alpha it is drawn as any group.
  bool isFlattened() const { return flattened_; }
  void setFlattened(bool flattened) { flattened_ = flattened; }

 protected:
  void onRemoved() override;

 private:
  friend class DisplayObject;
  Children children_;
  std::optional<Bounds> clip_;
  bool still_ = false;
  bool flattened_ = false;
  std::uint64_t stillVersion_ = 0;
};

// The root of the tree: content coordinates are its own coordinates.
class Stage : public Group {
 public:
  // The process's stage; objects made without a parent go into it.
  static Stage& current();
  double contentWidth() const { return contentWidth_; }
  double contentHeight() const { return contentHeight_; }
  double contentCenterX() const { return contentWidth_ / 2; }
  double contentCenterY() const { return contentHeight_ / 2; }
  void setContentSize(double w, double h);

 private:
  Stage();
  double contentWidth_ = 480, contentHeight_ = 320;
};

// Fill, outline and stroke width, for rectangles, circles, polygons and lines.
class Shape : public DisplayObject {
 public:
  const Color& fill() const { return fill_; }
  void setFill(Color c) {
    fill_ = c;
    hasFill_ = true;
  }
  void setNoFill() { hasFill_ = false; }
  bool hasFill() const { return hasFill_; }
  const Color& stroke() const { return stroke_; }
  void setStroke(Color c) { stroke_ = c; }
  double strokeWidth() const { return strokeWidth_; }
  void setStrokeWidth(double w) { strokeWidth_ = w < 0 ? 0 : w; }

 protected:
  // "fillColor" and "strokeColor" take a list {r, g, b[, a]}; "strokeWidth" a number.
  bool getOwnField(std::string_view name, Value& out) const override;
  bool setOwnField(std::string_view name, const Value& value) override;

 private:
  Color fill_{1, 1, 1, 1};
  Color stroke_{1, 1, 1, 1};
  double strokeWidth_ = 0;
  bool hasFill_ = true;
};

class Rect : public Shape {
 public:
  ObjectKind kind() const override { return ObjectKind::Rect; }
  double width() const override { return w_; }
  double height() const override { return h_; }
  void setSize(double w, double h);
  double cornerRadius() const { return radius_; }  // 0 for a plain rectangle
  void setCornerRadius(double r) { radius_ = r < 0 ? 0 : r; }

 protected:
  void setSizeField(double w, double h) override { setSize(w, h); }

 private:
  double w_ = 0, h_ = 0, radius_ = 0;
};

class Circle : public Shape {
 public:
  ObjectKind kind() const override { return ObjectKind::Circle; }
  double radius() const { return r_; }
  void setRadius(double r) { r_ = r < 0 ? 0 : r; }
  double width() const override { return 2 * r_; }
  double height() const override { return 2 * r_; }
  bool containsLocal(Point local) const override;

 protected:
  bool getOwnField(std::string_view name, Value& out) const override;  // "path.radius" as "radius"
  bool setOwnField(std::string_view name, const Value& value) override;

 private:
  double r_ = 0;
};

// A closed polygon; vertices are kept around the centre of their bounding box,
// which is the polygon's position. Concave outlines are filled correctly.
class Polygon : public Shape {
 public:
  ObjectKind kind() const override { return ObjectKind::Polygon; }
  const std::vector<Point>& vertices() const { return vertices_; }
  void setVertices(std::vector<Point> vertices);  // re-centres them
  double width() const override { return w_; }
  double height() const override { return h_; }
  bool containsLocal(Point local) const override;  // even-odd rule

 private:
  std::vector<Point> vertices_;
  double w_ = 0, h_ = 0;
};

// An open line through points in its own coordinates (the first at 0, 0; the
// line's position is where the first point lies in the parent). Drawn with the
// stroke colour and width (width 1 by default); the fill is unused.
class Line : public Shape {
 public:
  ObjectKind kind() const override { return ObjectKind::Line; }
  const std::vector<Point>& points() const { return points_; }
  // Appends a point given in the parent's coordinates (as the first points were).
  void append(double parentX, double parentY);
  void appendLocal(Point p) { points_.push_back(p); }
  void setPoints(std::vector<Point> local) { points_ = std::move(local); }
  Bounds contentBounds() const override;
  bool containsLocal(Point) const override { return false; }

 private:
  std::vector<Point> points_;
};

// An image from a file, or a frame cut from an image sheet, drawn at a size.
// A missing image is drawn as a placeholder (a grey box with a cross).
class Image : public DisplayObject {
 public:
  ObjectKind kind() const override { return ObjectKind::Image; }
  double width() const override { return w_; }
  double height() const override { return h_; }
  void setSize(double w, double h);
  const std::shared_ptr<const ImageData>& image() const { return image_; }  // null: placeholder
  // Source rectangle in image pixels (the whole image unless cut from a sheet).
  struct Source {
    int x = 0, y = 0, w = 0, h = 0;
  };
  const Source& source() const { return source_; }
  void setImage(std::shared_ptr<const ImageData> image, Source source);
  // Multiplies the image's colours (white: unchanged).
  const Color& tint() const { return tint_; }
  void setTint(Color c) { tint_ = c; }
  // How the pixels are sampled when the image is drawn at another size than its
  // own: Linear blends neighbouring pixels (smooth pictures: buttons, icons, the
  // ball); Nearest keeps each pixel a sharp block, so tiles laid edge to edge
  // show no seams. Whole images start Linear, frames cut from a sheet Nearest.
  enum class Filter { Linear, Nearest };
  Filter filter() const { return filter_; }
  void setFilter(Filter f) { filter_ = f; }

 protected:
  void setSizeField(double w, double h) override { setSize(w, h); }
  bool getOwnField(std::string_view name, Value& out) const override;  // "fillColor" = tint
  bool setOwnField(std::string_view name, const Value& value) override;

 private:
  std::shared_ptr<const ImageData> image_;
  Source source_;
  double w_ = 0, h_ = 0;
  Color tint_{1, 1, 1, 1};
  Filter filter_ = Filter::Linear;
};

// A line of text in a font, size and colour. Its box is the measured text.
class Text : public DisplayObject {
 public:
  ObjectKind kind() const override { return ObjectKind::Text; }
  const std::string& text() const { return text_; }
  void setText(std::string text);
  const std::string& font() const { return font_; }  // a font name or file path
  double fontSize() const { return size_; }
  void setFont(std::string font, double size);
  const Color& color() const { return color_; }
  void setColor(Color c) { color_ = c; }
  // An outline of `width` content units round every glyph (0: none), drawn under
  // the glyphs in its own colour, so a light text reads on any floor. It does not
  // change the text's box.
  const Color& outlineColor() const { return outlineColor_; }
  double outlineWidth() const { return outlineWidth_; }
  void setOutline(Color c, double width) {
    outlineColor_ = c;
    outlineWidth_ = width > 0 ? width : 0;
  }
  double width() const override { return w_; }
  double height() const override { return h_; }
  // Bumped whenever the text, font or size changes (renderers cache by it).
  std::uint64_t version() const { return version_; }

 protected:
  bool getOwnField(std::string_view name, Value& out) const override;  // "text", "size", "fillColor"
  bool setOwnField(std::string_view name, const Value& value) override;

 private:
  void measure();
  std::string text_, font_;
  double size_ = 14, w_ = 0, h_ = 0;
  Color color_{1, 1, 1, 1};
  Color outlineColor_{0, 0, 0, 1};
  double outlineWidth_ = 0;
  std::uint64_t version_ = 0;
};

// Reads a colour list {r, g, b[, a]} (0..1 each); absent when it is not one.
std::optional<Color> colorFromValue(const Value& value);
Value colorToValue(const Color& c);

// Factories, as a game calls them. `parent` null means the current stage. Each
// inserts the new object on top of its parent's children.
namespace display {
Ref<Group> newGroup(Group* parent = nullptr);
Ref<Rect> newRect(Group* parent, double x, double y, double width, double height);
Ref<Rect> newRoundedRect(Group* parent, double x, double y, double width, double height, double cornerRadius);
Ref<Circle> newCircle(Group* parent, double x, double y, double radius);
// A line through two or more points in the parent's coordinates; fewer gives
// a console line and null.
Ref<Line> newLine(Group* parent, const std::vector<Point>& points);
// A polygon centred at (x, y) from three or more vertices (a flat list x1, y1,
// x2, y2, ... or points); fewer gives a console line and null.
Ref<Polygon> newPolygon(Group* parent, double x, double y, const std::vector<Point>& vertices);
// An image at its natural size, centred at (x, y).
Ref<Image> newImage(Group* parent, std::string_view path, double x = 0, double y = 0);
// An image drawn at the given size, at (0, 0) until placed.
Ref<Image> newImageRect(Group* parent, std::string_view path, double width, double height);
Ref<Text> newText(Group* parent, std::string_view text, double x, double y, std::string_view font, double size);
}  // namespace display

}  // namespace platform
