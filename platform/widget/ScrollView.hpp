// A scroll view: a window of a given size on a content group that drags move,
// with elastic ends (the content follows the finger with growing resistance
// beyond an end and springs back when the touch ends). Leans on the display
// tree (the window is a clipped Group), the runtime's touch focus and tweens.
//
// What is put in with insert() is placed in content coordinates: (0, 0) is the
// window's top-left corner while the content is at rest. A display factory
// given the scroll view as parent puts the object into the frame instead; give
// it &content() to make it inside.
//
// Buttons inside pass a touch on to the view once it has moved more than
// kDragSlop units along an axis the view scrolls, so a tap reaches the button
// and a drag that begins on one moves the view (see Button).
#pragma once

#include <functional>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/display/Events.hpp"

namespace platform::widget {

class ScrollView;

inline constexpr double kDragSlop = 10;         // units a touch moves before it is a drag
inline constexpr double kScrollReturnMs = 300;  // the spring back from an elastic end

struct ScrollEvent {
  TouchPhase phase = TouchPhase::Began;
  ScrollView* target = nullptr;
  double x = 0, y = 0;  // the touch, content coordinates
  Point position;       // the content's offset after the event (see getContentPosition)
};
using ScrollListener = std::function<void(const ScrollEvent&)>;

struct ScrollViewOptions {
  double x = 0, y = 0;           // the window's centre in the parent
  double width = 0, height = 0;  // the window's size
  bool horizontalScrollDisabled = false;
  bool verticalScrollDisabled = false;
  bool isBounceEnabled = true;               // false: the content stops hard at the ends
  double scrollWidth = 0, scrollHeight = 0;  // the content's extent; 0: measured from what is inside
  bool hideBackground = false;               // a hidden background still takes the drags
  Color backgroundColor{1, 1, 1, 1};
  ScrollListener listener;  // began, moved, ended of the drags the view takes
};

class ScrollView : public Group {
 public:
  explicit ScrollView(const ScrollViewOptions& options);

  // Puts an object into the content, at its position in content coordinates.
  // (Hides Group::insert on purpose: the frame is not for the game's objects.)
  bool insert(const Ref<DisplayObject>& object);
  Group& content() const { return *content_; }
  Rect& background() const { return *background_; }
  double viewWidth() const { return w_; }
  double viewHeight() const { return h_; }

  // The content's offset from its rest position: (0, 0) at the top-left end,
  // negative y once scrolled down. Beyond an end only while dragged or springing back.
  Point getContentPosition() const;
  // Moves the content to an offset (clamped to the scroll range), at once or over `timeMs`.
  void scrollToPosition(double x, double y, double timeMs = 0);
  // The offsets the content may rest at, per axis: [min, 0].
  double minOffsetX() const;
  double minOffsetY() const;

  bool scrollsHorizontally() const { return !noX_; }
  bool scrollsVertically() const { return !noY_; }
  // Whether a touch that has moved by (dx, dy) since it began is a drag of this view.
  bool isDragOf(double dx, double dy) const;
  // Takes over a touch that began on something inside (a button): from now on
  // the touch drags the view, as if it had begun on it.
  void takeFocus(const TouchEvent& event);
  bool isDragging() const { return dragging_; }

  ScrollListener listener;

 private:
  bool onTouch(const TouchEvent& event);
  void beginDrag(const TouchEvent& event);
  void dragTo(const TouchEvent& event);
  void release(const TouchEvent& event);
  void setOffset(double x, double y);
  void notify(TouchPhase phase, const TouchEvent& event);
  // The content's extent in content coordinates (its right and bottom edges).
  Point extent() const;

  double w_, h_;
  bool noX_, noY_, bounce_;
  double scrollW_, scrollH_;
  Ref<Rect> background_;
  Ref<Group> content_;
  bool dragging_ = false;
  Point touchStart_, offsetStart_;
  std::uint64_t returnTween_ = 0;
};

// `parent` null means the current stage.
Ref<ScrollView> newScrollView(Group* parent, const ScrollViewOptions& options);

}  // namespace platform::widget
