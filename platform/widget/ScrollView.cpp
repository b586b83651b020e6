// The scroll view: its frame (a clipped group with a background), the content
// group that drags move, the elastic ends and the spring back. Leans on the
// runtime for the touch focus and the tween of the spring back.
#include "quarrow_platform/widget/ScrollView.hpp"

#include <algorithm>
#include <cmath>

#include "quarrow_platform/runtime/Runtime.hpp"

namespace platform::widget {

namespace {

// How far the content goes for a pull of `d` units beyond an end of a window
// of size `size`: at first about half the pull, never more than the window.
double elastic(double d, double size) {
  if (size <= 0) return 0;
  constexpr double c = 0.55;
  return d * c * size / (size + c * d);
}

// An offset dragged to `v` on an axis that may rest in [lo, 0].
double dragged(double v, double lo, double size, bool bounce) {
  if (v > 0) return bounce ? elastic(v, size) : 0;
  if (v < lo) return bounce ? lo - elastic(lo - v, size) : lo;
  return v;
}

}  // namespace

ScrollView::ScrollView(const ScrollViewOptions& o)
    : listener(o.listener),
      w_(std::max(0.0, o.width)),
      h_(std::max(0.0, o.height)),
      noX_(o.horizontalScrollDisabled),
      noY_(o.verticalScrollDisabled),
      bounce_(o.isBounceEnabled),
      scrollW_(o.scrollWidth),
      scrollH_(o.scrollHeight) {
  setPosition(o.x, o.y);
  setClip(Bounds{-w_ / 2, -h_ / 2, w_ / 2, h_ / 2});
  background_ = display::newRect(this, 0, 0, w_, h_);
  background_->setFill(o.backgroundColor);
  if (o.hideBackground) {
    background_->setVisible(false);
    background_->setHitTestable(true);  // drags on the empty parts still reach the view
  }
  content_ = display::newGroup(this);
  content_->setPosition(-w_ / 2, -h_ / 2);
  addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

bool ScrollView::insert(const Ref<DisplayObject>& object) { return content_->insert(object); }

Point ScrollView::getContentPosition() const { return {content_->x() + w_ / 2, content_->y() + h_ / 2}; }

void ScrollView::setOffset(double x, double y) {
  content_->setPosition((noX_ ? 0 : x) - w_ / 2, (noY_ ? 0 : y) - h_ / 2);
}

Point ScrollView::extent() const {
  double right = scrollW_, bottom = scrollH_;
  if (right <= 0 || bottom <= 0) {
    // The content's own bounds, seen from the content group (it is only moved,
    // never scaled or turned, by the view).
    Bounds b = content_->contentBounds();
    Point lo = content_->contentToLocal({b.xMin, b.yMin});
    Point hi = content_->contentToLocal({b.xMax, b.yMax});
    if (right <= 0) right = std::max(lo.x, hi.x);
    if (bottom <= 0) bottom = std::max(lo.y, hi.y);
  }
  return {right, bottom};
}

double ScrollView::minOffsetX() const { return noX_ ? 0 : std::min(0.0, w_ - extent().x); }
double ScrollView::minOffsetY() const { return noY_ ? 0 : std::min(0.0, h_ - extent().y); }

void ScrollView::scrollToPosition(double x, double y, double timeMs) {
  Runtime* rt = Runtime::current();
  if (rt && returnTween_) rt->cancelTween(returnTween_);
  returnTween_ = 0;
  x = std::clamp(x, minOffsetX(), 0.0);
  y = std::clamp(y, minOffsetY(), 0.0);
  if (!rt || !(timeMs > 0)) {
    setOffset(x, y);
    return;
  }
  TweenOptions t;
  t.time = timeMs;
  t.easing = easing::outQuad;
  t.to = {{"x", (noX_ ? 0 : x) - w_ / 2}, {"y", (noY_ ? 0 : y) - h_ / 2}};
  returnTween_ = rt->tweenTo(Ref<DisplayObject>(content_), std::move(t));
}

bool ScrollView::isDragOf(double dx, double dy) const {
  return (!noX_ && std::fabs(dx) > kDragSlop) || (!noY_ && std::fabs(dy) > kDragSlop);
}

void ScrollView::notify(TouchPhase phase, const TouchEvent& e) {
  if (!listener) return;
  ScrollListener call = listener;  // the listener may replace itself
  call(ScrollEvent{phase, this, e.x, e.y, getContentPosition()});
}

void ScrollView::beginDrag(const TouchEvent& e) {
  if (Runtime* rt = Runtime::current(); rt && returnTween_) rt->cancelTween(returnTween_);
  returnTween_ = 0;
  dragging_ = true;
  touchStart_ = {e.xStart, e.yStart};
  offsetStart_ = getContentPosition();
}

void ScrollView::dragTo(const TouchEvent& e) {
  double x = dragged(offsetStart_.x + (e.x - touchStart_.x), minOffsetX(), w_, bounce_);
  double y = dragged(offsetStart_.y + (e.y - touchStart_.y), minOffsetY(), h_, bounce_);
  setOffset(x, y);
}

void ScrollView::release(const TouchEvent& e) {
  dragging_ = false;
  Point p = getContentPosition();
  double x = std::clamp(p.x, minOffsetX(), 0.0), y = std::clamp(p.y, minOffsetY(), 0.0);
  if (x != p.x || y != p.y) scrollToPosition(x, y, kScrollReturnMs);
  notify(TouchPhase::Ended, e);
}

void ScrollView::takeFocus(const TouchEvent& e) {
  if (Runtime* rt = Runtime::current()) rt->setTouchFocus(this, e.id);
  beginDrag(e);
  notify(TouchPhase::Began, e);
  dragTo(e);
  notify(TouchPhase::Moved, e);
}

bool ScrollView::onTouch(const TouchEvent& e) {
  Ref<DisplayObject> keep(this);  // a listener may remove the view
  switch (e.phase) {
    case TouchPhase::Began:
      beginDrag(e);
      notify(TouchPhase::Began, e);
      return true;
    case TouchPhase::Moved:
      if (!dragging_) return false;
      dragTo(e);
      notify(TouchPhase::Moved, e);
      return true;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      if (!dragging_) return false;
      release(e);
      return true;
  }
  return false;
}

Ref<ScrollView> newScrollView(Group* parent, const ScrollViewOptions& options) {
  Ref<ScrollView> view(new ScrollView(options));
  (parent ? parent : &Stage::current())->insert(Ref<DisplayObject>(view));
  return view;
}

}  // namespace platform::widget
