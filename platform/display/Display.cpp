// The display tree: placement and transforms, parent/child bookkeeping, field
// routing (display properties to the object, body properties to its body), hit
// tests and the factories. Leans on Value for fields and on the image and font
// loaders for natural sizes.
#include "quarrow_platform/display/Display.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/text/Fonts.hpp"

namespace platform {

namespace {

// Keeps a tree in which a group holds references to its children and each child points back to its
// parent without owning it. Factories build an object, place it and insert it under a parent or
// the stage; coordinates, bounds and hit tests are then worked out from that chain on demand.
// Removal runs downwards: an object leaves its parent, drops its body and listeners, and a group
// does the same to its children. Reads and writes by name pass through a fixed series of owners
// until one accepts the name. This counter holds the objects not yet removed, without the stage.
std::size_t gLive = 0;
std::uint64_t gSerial = 0;

// The serial is raised before use, so the first object gets 0x000000000001, and no two objects
// share a hash while the counter does not wrap.
std::string makeHash() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%012llx", static_cast<unsigned long long>(++gSerial));
  return buf;
}

// Sizes and radii: negative or NaN count as 0.
double nonNegative(double v) { return std::isnan(v) || v < 0 ? 0 : v; }

// Leaves out untouched and returns false for anything but a number, and for NaN. Infinities pass.
bool numberOf(const Value& v, double& out) {
  if (!v.isNumber()) return false;
  double d = v.asNumber();
  if (std::isnan(d)) return false;
  out = d;
  return true;
}

// Smallest upright box around the points after the transform. With no points the box stays
// inverted (xMin above xMax), which Group::contentBounds uses to recognise a child without extent.
Bounds boundsOf(const Affine& t, const std::vector<Point>& pts) {
  Bounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (Point p : pts) {
    Point q = t.apply(p);
    b.xMin = std::min(b.xMin, q.x);
    b.yMin = std::min(b.yMin, q.y);
    b.xMax = std::max(b.xMax, q.x);
    b.yMax = std::max(b.yMax, q.y);
  }
  return b;
}

Group* parentOrStage(Group* parent) { return parent ? parent : &Stage::current(); }

// Takes over a freshly made object. The reference is taken before the insert, so if the parent
// refuses (it was removed), the caller still gets a live object, only without a parent.
template <class T>
Ref<T> place(Group* parent, T* object) {
  Ref<T> ref(object);
  parentOrStage(parent)->insert(ref);
  return ref;
}

}  // namespace

// ---- DisplayObject ----------------------------------------------------------

DisplayObject::DisplayObject() : hash_(makeHash()) { ++gLive; }

// An object that went through markRemoved has already been taken off the count there.
DisplayObject::~DisplayObject() {
  if (!removed_) --gLive;
}

std::size_t DisplayObject::liveCount() { return gLive; }

// The body is told about moves made from outside. Moves that come from the body must use
// setPlacementFromBody, which writes the fields without reporting back.
void DisplayObject::setPosition(double x, double y) {
  x_ = x;
  y_ = y;
  if (body_) body_->ownerMoved();
}

void DisplayObject::setScale(double sx, double sy) {
  xScale_ = sx;
  yScale_ = sy;
}

void DisplayObject::setRotation(double degrees) {
  rotation_ = degrees;
  if (body_) body_->ownerMoved();
}

// NaN is handled apart because clamp would let it through: its comparisons with NaN are all false.
void DisplayObject::setAlpha(double a) { alpha_ = std::isnan(a) ? 0 : std::clamp(a, 0.0, 1.0); }

void DisplayObject::setAnchor(double ax, double ay) {
  anchorX_ = ax;
  anchorY_ = ay;
}

void DisplayObject::setPlacementFromBody(double x, double y, double rotation) {
  x_ = x;
  y_ = y;
  rotation_ = rotation;
}

Point DisplayObject::anchorOffset() const {
  if (kind() == ObjectKind::Group || kind() == ObjectKind::Line) return {0, 0};
  return {(0.5 - anchorX_) * width(), (0.5 - anchorY_) * height()};
}

Bounds DisplayObject::localBounds() const {
  Point o = anchorOffset();
  double w = width(), h = height();
  return {o.x - w / 2, o.y - h / 2, o.x + w / 2, o.y + h / 2};
}

Affine DisplayObject::localTransform() const { return Affine::placement(x_, y_, rotation_, xScale_, yScale_); }

// Multiplies each ancestor on the left, so the object's own placement applies first and the root's
// last: a child at x 10 in a plain group at x 100 ends at 110. Nothing is cached, so a moved
// ancestor counts at once.
Affine DisplayObject::contentTransform() const {
  Affine t = localTransform();
  for (const DisplayObject* p = parent_; p; p = p->parent_) t = p->localTransform() * t;
  return t;
}

Point DisplayObject::localToContent(Point local) const { return contentTransform().apply(local); }
Point DisplayObject::contentToLocal(Point content) const { return contentTransform().inverse().apply(content); }

// All four corners are needed, since after a rotation any of them can be the outermost: a 100 by
// 100 square turned by 45 degrees measures about 141 each way.
Bounds DisplayObject::contentBounds() const {
  Bounds l = localBounds();
  return boundsOf(contentTransform(), {{l.xMin, l.yMin}, {l.xMax, l.yMin}, {l.xMax, l.yMax}, {l.xMin, l.yMax}});
}

bool DisplayObject::containsLocal(Point local) const {
  Bounds b = localBounds();
  return local.x >= b.xMin && local.x <= b.xMax && local.y >= b.yMin && local.y <= b.yMax;
}

void DisplayObject::removeSelf() {
  if (removed_) return;
  // Without this reference detach could free the object before markRemoved runs on it.
  Ref<DisplayObject> keep(this);  // the parent may hold the last reference
  if (parent_) parent_->detach(this);
  markRemoved();
}

// Ends the object's life in the tree while its memory stays until the last reference goes. The
// caller must have unlinked it from its parent first, as removeSelf and Group::clear do.
void DisplayObject::markRemoved() {
  if (removed_) return;
  // Set before anything is torn down, so that a nested call returns early and gLive drops only
  // once per object.
  removed_ = true;
  --gLive;
  body_.reset();
  touch_.clear();
  tap_.clear();
  collision_.clear();
  onRemoved();
}

// Later children are drawn over earlier ones, so the front is the end of the list.
void DisplayObject::toFront() {
  if (!parent_) return;
  auto& kids = parent_->children_;
  if (kids.back().get() == this) return;
  auto it = std::find_if(kids.begin(), kids.end(), [this](const Ref<DisplayObject>& c) { return c.get() == this; });
  if (it == kids.end()) return;
  // The list may hold the only reference; this copy keeps the object alive between erase and
  // push_back.
  Ref<DisplayObject> self = *it;
  kids.erase(it);
  kids.push_back(std::move(self));
}

// Mirror of toFront: moves the object to the start of the list, under its siblings. Checking the
// last child first spares the search for one that was just appended.
void DisplayObject::toBack() {
  if (!parent_) return;
  auto& kids = parent_->children_;
  if (kids.front().get() == this) return;
  // A child just inserted is at the front of the drawing order: the usual case.
  auto it = kids.back().get() == this ? kids.end() - 1
                                      : std::find_if(kids.begin(), kids.end(),
                                                     [this](const Ref<DisplayObject>& c) { return c.get() == this; });
  if (it == kids.end()) return;
  Ref<DisplayObject> self = *it;
  kids.erase(it);
  kids.push_front(std::move(self));
}

// On a removed object the body is not kept; it is destroyed when the parameter goes out of scope.
void DisplayObject::attachBody(std::unique_ptr<Body> body) {
  if (removed_) return;
  body_ = std::move(body);
}

void DisplayObject::detachBody() { body_.reset(); }

// A removed object still hands out an id but stores nothing, so removeListener later returns false
// for it. The other two add methods follow the same rule.
ListenerId DisplayObject::addTouchListener(TouchListener listener) {
  ListenerId id = nextListenerId();
  if (!removed_) touch_.push_back({id, std::move(listener)});
  return id;
}

ListenerId DisplayObject::addTapListener(TapListener listener) {
  ListenerId id = nextListenerId();
  if (!removed_) tap_.push_back({id, std::move(listener)});
  return id;
}

ListenerId DisplayObject::addCollisionListener(CollisionListener listener) {
  ListenerId id = nextListenerId();
  if (!removed_) collision_.push_back({id, std::move(listener)});
  return id;
}

// The caller does not say which kind of listener the id belongs to, so the three lists are tried
// in turn until one held it. This relies on ids being unique across the lists.
bool DisplayObject::removeListener(ListenerId id) {
  auto drop = [id](auto& list) {
    auto it = std::find_if(list.begin(), list.end(), [id](const auto& e) { return e.id == id; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  };
  return drop(touch_) || drop(tap_) || drop(collision_);
}

// Calls a copy of the listeners (a listener may remove itself) until one handles
// the event or the object is removed meanwhile.
template <class Entries, class Event>
bool DisplayObject::dispatchUntilHandled(const Entries& entries, const Event& event) {
  // A listener may drop the last outside reference; removed_ is still read after it returns.
  Ref<DisplayObject> keep(this);
  // The copy also fixes who is called: a listener added during the event waits for the next one,
  // and one taken off by an earlier listener still gets this event.
  auto listeners = entries;
  for (auto& e : listeners) {
    if (removed_) break;
    if (e.fn(event)) return true;
  }
  return false;
}

bool DisplayObject::dispatchTouch(const TouchEvent& event) { return dispatchUntilHandled(touch_, event); }
bool DisplayObject::dispatchTap(const TapEvent& event) { return dispatchUntilHandled(tap_, event); }

// Unlike touch and tap, no listener can claim a collision: all of them are called unless the
// object is removed on the way.
void DisplayObject::dispatchCollision(const CollisionEvent& event) {
  Ref<DisplayObject> keep(this);
  auto listeners = collision_;
  for (auto& e : listeners) {
    if (removed_) break;
    e.fn(event);
  }
}

// Looks in a fixed order: the common display names, the body, the fields of the object's kind,
// then the plain fields stored on Object. The first match wins, so a body property hides a kind's
// field of the same name. setField keeps the same order, so that a value is read from where it was
// written.
Value DisplayObject::getField(const Value& key) const {
  if (!key.isText()) return Object::getField(key);
  std::string_view n = key.asText();
  if (n == "x") return x_;
  if (n == "y") return y_;
  if (n == "xScale") return xScale_;
  if (n == "yScale") return yScale_;
  if (n == "rotation") return rotation_;
  if (n == "alpha") return alpha_;
  if (n == "isVisible") return visible_;
  if (n == "anchorX") return anchorX_;
  if (n == "anchorY") return anchorY_;
  if (n == "width") return width();
  if (n == "height") return height();
  if (n == "isHitTestable") return hitTestable_;
  if (n == "hash") return Value(hash_);
  if (n == "contentWidth") return contentBounds().width();
  if (n == "contentHeight") return contentBounds().height();
  if (n == "numChildren") {
    // On an object that is not a group the name falls through to the later owners.
    if (kind() == ObjectKind::Group) return static_cast<double>(static_cast<const Group*>(this)->numChildren());
  }
  if (body_) {
    if (auto v = body_->getProperty(n)) return *v;
  }
  Value own;
  if (getOwnField(n, own)) return own;
  return Object::getField(key);
}

// A common display name is used up here even when its value is unusable: x = "abc" or NaN changes
// nothing and is not stored as a plain field either. The flags accept any value and take its
// truthiness.
void DisplayObject::setField(const Value& key, Value value) {
  if (!key.isText()) return Object::setField(key, std::move(value));
  std::string_view n = key.asText();
  double d = 0;
  if (n == "x") {
    if (numberOf(value, d)) setX(d);
    return;
  }
  if (n == "y") {
    if (numberOf(value, d)) setY(d);
    return;
  }
  if (n == "xScale") {
    if (numberOf(value, d)) setScale(d, yScale_);
    return;
  }
  if (n == "yScale") {
    if (numberOf(value, d)) setScale(xScale_, d);
    return;
  }
  if (n == "rotation") {
    if (numberOf(value, d)) setRotation(d);
    return;
  }
  if (n == "alpha") {
    if (numberOf(value, d)) setAlpha(d);
    return;
  }
  if (n == "isVisible") return setVisible(value.truthy());
  if (n == "isHitTestable") return setHitTestable(value.truthy());
  if (n == "anchorX") {
    if (numberOf(value, d)) setAnchor(d, anchorY_);
    return;
  }
  if (n == "anchorY") {
    if (numberOf(value, d)) setAnchor(anchorX_, d);
    return;
  }
  if (n == "width") {
    // The other side is passed at its current value, so that only the width changes. Kinds that do
    // not override setSizeField ignore the write.
    if (numberOf(value, d)) setSizeField(d, height());
    return;
  }
  if (n == "height") {
    if (numberOf(value, d)) setSizeField(width(), d);
    return;
  }
  // Read-only: the identity and measures come from the object itself.
  if (n == "hash" || n == "contentWidth" || n == "contentHeight" || n == "numChildren") return;
  // The body is asked before the object's kind; true means it took the name, and the search ends.
  if (body_ && body_->setProperty(n, value)) return;
  if (setOwnField(n, value)) return;
  Object::setField(key, std::move(value));
}

// False means the name is not one of this kind's fields, which sends getField and setField on to
// Object.
bool DisplayObject::getOwnField(std::string_view, Value&) const { return false; }
bool DisplayObject::setOwnField(std::string_view, const Value&) { return false; }
void DisplayObject::setSizeField(double, double) {}

// ---- Group ------------------------------------------------------------------

bool Group::insert(const Ref<DisplayObject>& child) { return insert(children_.size(), child); }

// Refuses an empty reference, a removed child or group, and a child that contains this group. A
// child that has a parent is moved, not shared, so it sits in one list at a time.
bool Group::insert(std::size_t index, const Ref<DisplayObject>& child) {
  DisplayObject* c = child.get();
  if (!c || c->removed_ || removed()) return false;
  // The walk starts at this group itself, so inserting it into itself is refused too. A cycle
  // would make the parent walk in contentTransform endless.
  for (const DisplayObject* p = this; p; p = p->parent_)
    if (p == c) return false;
  // Detaching drops the old parent's reference, and child may itself refer to the entry being
  // erased; from here on only this copy is used.
  Ref<DisplayObject> keep = child;
  if (c->parent_) c->parent_->detach(c);
  // Limited after the detach, because a move within one group shortens the list first. Moving A to
  // index 1 in A, B, C gives B, A, C; moving it to index 3 is cut to 2 and puts it last.
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  c->parent_ = this;
  return true;
}

// Only unlinks: the child is not marked removed and can be inserted again. The returned reference
// keeps it alive, and is empty when the object is not a child of this group.
Ref<DisplayObject> Group::detach(DisplayObject* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const Ref<DisplayObject>& c) { return c.get() == child; });
  if (it == children_.end()) return {};
  Ref<DisplayObject> out = *it;
  children_.erase(it);
  child->parent_ = nullptr;
  return out;
}

// Removes the children for good. The list is swapped out first, so code that runs during their
// removal finds an empty group rather than a list being walked.
void Group::clear() {
  Children kids;
  kids.swap(children_);
  for (auto& c : kids) {
    c->parent_ = nullptr;
    c->markRemoved();
  }
}

void Group::onRemoved() { clear(); }

// Union of the visible children's boxes in content coordinates, not derived from a stored size.
Bounds Group::contentBounds() const {
  Bounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool any = false;
  for (const auto& c : children_) {
    if (!c->isVisible()) continue;
    Bounds cb = c->contentBounds();
    // Skips inverted boxes, such as that of a line without points, and boxes with NaN in x; the
    // negated test catches both.
    if (!(cb.xMin <= cb.xMax)) continue;
    b.xMin = std::min(b.xMin, cb.xMin);
    b.yMin = std::min(b.yMin, cb.yMin);
    b.xMax = std::max(b.xMax, cb.xMax);
    b.yMax = std::max(b.yMax, cb.yMax);
    any = true;
  }
  // A group with nothing to show shrinks to a point at its own origin, so callers do not get
  // infinities. Inside another group that point counts as a child's box.
  if (!any) {
    Point p = localToContent({0, 0});
    return {p.x, p.y, p.x, p.y};
  }
  if (clip_) {
    // What is clipped away takes no room: the bounds end at the clip box.
    const Bounds& c = *clip_;
    // The clip box is in the group's own coordinates, so it is transformed like the content; under
    // rotation the upright box around it is used. Content from 50 to 300 clipped to 0 to 100
    // leaves 50 to 100.
    Bounds box = boundsOf(contentTransform(), {{c.xMin, c.yMin}, {c.xMax, c.yMin}, {c.xMax, c.yMax}, {c.xMin, c.yMax}});
    b.xMin = std::max(b.xMin, box.xMin);
    b.yMin = std::max(b.yMin, box.yMin);
    b.xMax = std::min(b.xMax, box.xMax);
    b.yMax = std::min(b.yMax, box.yMax);
    // Content and clip box do not overlap, which leaves the intersection inverted; it becomes the
    // same origin point as for an empty group.
    if (!(b.xMin <= b.xMax && b.yMin <= b.yMax)) {
      Point p = localToContent({0, 0});
      return {p.x, p.y, p.x, p.y};
    }
  }
  return b;
}

// ---- Stage ------------------------------------------------------------------

Stage::Stage() { --gLive; }  // the root is not counted among live objects

Stage& Stage::current() {
  // Made once and never freed: objects may still point at it during exit.
  static Stage* stage = [] {
    auto* s = new Stage();
    // A reference of its own, so that a passing one, such as the one taken in a dispatch, is not
    // the last.
    static Value hold(static_cast<Object*>(s));
    return s;
  }();
  return *stage;
}

void Stage::setContentSize(double w, double h) {
  // Both sides are taken or neither: zero, negative or NaN in one keeps the whole previous size.
  if (w > 0 && h > 0) {
    contentWidth_ = w;
    contentHeight_ = h;
  }
}

// ---- colours ----------------------------------------------------------------

std::optional<Color> colorFromValue(const Value& value) {
  const Table* t = value.asTable();
  if (!t) return std::nullopt;
  Color c;
  double* parts[] = {&c.r, &c.g, &c.b, &c.a};
  // List form: three or four numbers, each clamped to 0..1, so {2, 0.5, -1} becomes 1, 0.5, 0 with
  // the default alpha. Entries after the fourth are ignored. One bad entry rejects the whole
  // colour.
  if (t->length() >= 3) {
    for (std::size_t i = 0; i < 4 && i < t->length(); ++i) {
      const Value v = t->positional()[i];
      if (!v.isNumber() || std::isnan(v.asNumber())) return std::nullopt;
      *parts[i] = std::clamp(v.asNumber(), 0.0, 1.0);
    }
    return c;
  }
  // Named form, also reached by lists shorter than three. It is more lenient: a missing or
  // unusable part keeps its default, and one usable part is enough.
  const char* names[] = {"r", "g", "b", "a"};
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    Value v = t->get(std::string_view(names[i]));
    if (v.isNumber() && !std::isnan(v.asNumber())) {
      *parts[i] = std::clamp(v.asNumber(), 0.0, 1.0);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return c;
}

// Writes the four-entry list form, which colorFromValue reads back.
Value colorToValue(const Color& c) { return Value::list({c.r, c.g, c.b, c.a}); }

// ---- Shape and its kinds ----------------------------------------------------

bool Shape::getOwnField(std::string_view name, Value& out) const {
  if (name == "fillColor") {
    out = colorToValue(fill_);
    return true;
  }
  if (name == "strokeColor") {
    out = colorToValue(stroke_);
    return true;
  }
  if (name == "strokeWidth") {
    out = strokeWidth_;
    return true;
  }
  return false;
}

// True means the name belongs to this kind, not that the value was accepted. An unusable colour or
// width is dropped here; returning false would store it as a plain field on Object.
bool Shape::setOwnField(std::string_view name, const Value& value) {
  if (name == "fillColor") {
    if (auto c = colorFromValue(value)) setFill(*c);
    return true;
  }
  if (name == "strokeColor") {
    if (auto c = colorFromValue(value)) setStroke(*c);
    return true;
  }
  if (name == "strokeWidth") {
    double d;
    if (numberOf(value, d)) setStrokeWidth(d);
    return true;
  }
  return false;
}

void Rect::setSize(double w, double h) {
  w_ = nonNegative(w);
  h_ = nonNegative(h);
}

// Replaces the box test, so the corners of the box around the circle do not count as hits. The
// edge does: with radius 10, a point 6 and 8 away from the centre gives 36 + 64 = 100 and is
// inside.
bool Circle::containsLocal(Point local) const {
  Point o = anchorOffset();
  double dx = local.x - o.x, dy = local.y - o.y;
  return dx * dx + dy * dy <= r_ * r_;
}

bool Circle::getOwnField(std::string_view name, Value& out) const {
  if (name == "radius") {
    out = r_;
    return true;
  }
  return Shape::getOwnField(name, out);
}

bool Circle::setOwnField(std::string_view name, const Value& value) {
  if (name == "radius") {
    double d;
    if (numberOf(value, d)) setRadius(d);
    return true;
  }
  // Names the circle does not know go to the shared shape fields, so an override must end with
  // this call.
  return Shape::setOwnField(name, value);
}

// Stores the points relative to the centre of their bounding box, which is what anchorOffset
// assumes. For x values 0, 10 and 40 the centre is 20, so they become -20, -10 and 20, with width
// 40. Where the points lay before is lost.
void Polygon::setVertices(std::vector<Point> vertices) {
  Bounds b = boundsOf(Affine{}, vertices);
  // For no points boundsOf returns infinities of opposite sign, whose sum would make the centre
  // NaN.
  if (vertices.empty()) b = {};
  double cx = (b.xMin + b.xMax) / 2, cy = (b.yMin + b.yMax) / 2;
  for (Point& p : vertices) {
    p.x -= cx;
    p.y -= cy;
  }
  vertices_ = std::move(vertices);
  w_ = b.width();
  h_ = b.height();
}

bool Polygon::containsLocal(Point local) const {
  Point o = anchorOffset();
  // Undoes the anchor shift, so that the point is relative to the box centre like the stored
  // vertices.
  double px = local.x - o.x, py = local.y - o.y;
  bool inside = false;
  std::size_t n = vertices_.size();
  // Pairs each vertex with the one before it, starting with the last, which closes the outline.
  // With no vertices the body does not run, so the wrapped n - 1 is not used.
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point& a = vertices_[i];
    const Point& b = vertices_[j];
    // Counts the edges crossed by a ray going towards larger x; an odd number means inside. The
    // first test passes only when the ends lie on different sides of py, so a horizontal edge is
    // skipped and the division is never by zero.
    if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Takes a point in the parent's coordinates and stores it in the line's own: on an unrotated,
// unscaled line at (10, 20), the point (15, 20) is kept as (5, 0).
void Line::append(double parentX, double parentY) {
  points_.push_back(localTransform().inverse().apply({parentX, parentY}));
}

// Uses the points themselves, since a line is not a box around its position. The stroke width is
// not added, and a line without points gives the inverted box.
Bounds Line::contentBounds() const { return boundsOf(contentTransform(), points_); }

// ---- Image and Text ---------------------------------------------------------

void Image::setSize(double w, double h) {
  w_ = nonNegative(w);
  h_ = nonNegative(h);
}

// Leaves the displayed size alone; the factories set it separately.
void Image::setImage(std::shared_ptr<const ImageData> image, Source source) {
  image_ = std::move(image);
  source_ = source;
}

bool Image::getOwnField(std::string_view name, Value& out) const {
  if (name == "fillColor") {
    out = colorToValue(tint_);
    return true;
  }
  return false;
}

bool Image::setOwnField(std::string_view name, const Value& value) {
  if (name == "fillColor") {
    // An image has no fill of its own: the name used for a shape's fill reaches the tint here.
    if (auto c = colorFromValue(value)) setTint(*c);
    return true;
  }
  return false;
}

void Text::setText(std::string text) {
  // An unchanged text skips the measuring and leaves version_ as it was, so setting it repeatedly
  // is cheap.
  if (text == text_) return;
  text_ = std::move(text);
  measure();
}

void Text::setFont(std::string font, double size) {
  font_ = std::move(font);
  // Zero, negative and NaN sizes fall back to 14. Unlike setText, this measures again even when
  // nothing changed.
  size_ = std::isnan(size) || size <= 0 ? 14 : size;
  measure();
}

// Must run after a change to the text, font or size, because width and height are only stored
// results. version_ rises with each run, so a holder of an older number can tell that the text may
// differ.
void Text::measure() {
  ++version_;
  fonts::TextSize s = fonts::measure(font_, size_, text_);
  w_ = s.width;
  h_ = s.height;
}

bool Text::getOwnField(std::string_view name, Value& out) const {
  if (name == "text") {
    out = Value(text_);
    return true;
  }
  if (name == "size") {
    out = size_;
    return true;
  }
  if (name == "fillColor") {
    out = colorToValue(color_);
    return true;
  }
  return false;
}

bool Text::setOwnField(std::string_view name, const Value& value) {
  if (name == "text") {
    if (value.isText())
      setText(std::string(value.asText()));
    else if (value.isNumber())
      setText(formatNumber(value.asNumber()));
    // Values that are neither text nor number leave the text as it is, yet the name still counts
    // as handled.
    return true;
  }
  if (name == "size") {
    double d;
    // Goes through setFont, so the fallback size and the new measuring apply here as well.
    if (numberOf(value, d)) setFont(font_, d);
    return true;
  }
  if (name == "fillColor") {
    if (auto c = colorFromValue(value)) setColor(*c);
    return true;
  }
  return false;
}

// ---- factories --------------------------------------------------------------

namespace display {

Ref<Group> newGroup(Group* parent) { return place(parent, new Group()); }

Ref<Rect> newRect(Group* parent, double x, double y, double width, double height) {
  auto* r = new Rect();
  r->setSize(width, height);
  r->setPosition(x, y);
  return place(parent, r);
}

Ref<Rect> newRoundedRect(Group* parent, double x, double y, double width, double height, double cornerRadius) {
  Ref<Rect> r = newRect(parent, x, y, width, height);
  // Capped at half the shorter side: for 100 by 40, a radius of 30 becomes 20.
  r->setCornerRadius(std::min({cornerRadius, width / 2, height / 2}));
  return r;
}

Ref<Circle> newCircle(Group* parent, double x, double y, double radius) {
  auto* c = new Circle();
  c->setRadius(radius);
  c->setPosition(x, y);
  return place(parent, c);
}

// The points are in the parent's coordinates. The first becomes the position and all are stored
// relative to it: (10, 10) and (30, 20) give a line at (10, 10) with points (0, 0) and (20, 10).
// Fewer than two points give an empty reference, which callers must expect.
Ref<Line> newLine(Group* parent, const std::vector<Point>& points) {
  if (points.size() < 2) {
    console::writeLine("display.newLine: a line needs at least 2 points (got " + std::to_string(points.size()) + ")");
    return {};
  }
  auto* l = new Line();
  l->setPosition(points[0].x, points[0].y);
  l->setStrokeWidth(1);
  std::vector<Point> local;
  local.reserve(points.size());
  for (Point p : points) local.push_back({p.x - points[0].x, p.y - points[0].y});
  l->setPoints(std::move(local));
  return place(parent, l);
}

Ref<Polygon> newPolygon(Group* parent, double x, double y, const std::vector<Point>& vertices) {
  if (vertices.size() < 3) {
    console::writeLine("display.newPolygon: a polygon needs at least 3 points (got " + std::to_string(vertices.size()) +
                       ")");
    return {};
  }
  for (Point p : vertices) {
    // An infinite or NaN vertex would turn the box centre, and with it the stored vertices, into
    // NaN.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      console::writeLine("display.newPolygon: a vertex is not a finite number");
      return {};
    }
  }
  auto* p = new Polygon();
  // Recentres the vertices, so they give only the shape; x and y alone decide where it goes.
  p->setVertices(vertices);
  p->setPosition(x, y);
  return place(parent, p);
}

namespace {
constexpr double kPlaceholderSize = 32;
}

// A failed load still returns an image, with no picture and the placeholder size, so callers get
// an object they can place. newLine and newPolygon return an empty reference instead.
Ref<Image> newImage(Group* parent, std::string_view path, double x, double y) {
  auto* img = new Image();
  auto data = images::load(path);
  if (data) {
    img->setSize(data->width, data->height);
    img->setImage(data, {0, 0, data->width, data->height});
  } else {
    img->setSize(kPlaceholderSize, kPlaceholderSize);
  }
  img->setPosition(x, y);
  return place(parent, img);
}

Ref<Image> newImageRect(Group* parent, std::string_view path, double width, double height) {
  auto* img = new Image();
  auto data = images::load(path);
  if (data) img->setImage(data, {0, 0, data->width, data->height});
  // The caller's size holds whether or not the picture loaded, so a layout does not shift when a
  // file is missing.
  img->setSize(width, height);
  return place(parent, img);
}

Ref<Text> newText(Group* parent, std::string_view text, double x, double y, std::string_view font, double size) {
  auto* t = new Text();
  t->setText(std::string(text));
  // Measures again with the final font, replacing the size that setText worked out with the
  // default one. An empty font name selects the system font.
  t->setFont(std::string(font.empty() ? kSystemFont : font), size);
  t->setPosition(x, y);
  return place(parent, t);
}

}  // namespace display

}  // namespace platform
