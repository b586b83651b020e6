// Buttons: the touch handling both kinds share (press, track, act on release,
// hand a drag over to an enclosing scroll view) and the two looks. Leans on the
// display factories for images, rounded rectangles and texts.
#include "quarrow_platform/widget/Button.hpp"

#include <cmath>

#include "quarrow_platform/runtime/Runtime.hpp"
#include "quarrow_platform/widget/ScrollView.hpp"

namespace platform::widget {

namespace {

// Returns the nearest ScrollView among the ancestors, so with nested views the innermost gets the
// drag, and null when the button is in none. onTouch asks again at every tracked move, so a button
// that changed parents is judged by its present ones.
ScrollView* enclosingScrollView(const DisplayObject& obj) {
  for (Group* g = obj.parent(); g; g = g->parent())
    if (auto* sv = dynamic_cast<ScrollView*>(g)) return sv;
  return nullptr;
}

template <class B>
Ref<B> place(Group* parent, B* button) {
  // The Ref is made before the insert, so the new button is held while the group takes it in and
  // the caller gets back the concrete type, not a DisplayObject.
  Ref<B> ref(button);
  (parent ? parent : &Stage::current())->insert(Ref<DisplayObject>(ref));
  return ref;
}

}  // namespace

// ---- Button ----------------------------------------------------------------

Button::Button(const ButtonOptions& o)
    : onPress(o.onPress),
      onRelease(o.onRelease),
      onEvent(o.onEvent),
      id_(o.id),
      enabled_(o.enabled),
      labelColor_(o.labelColor),
      labelOverColor_(o.labelOverColor) {
  setPosition(o.x, o.y);
  if (o.emboss) {
    // Both copies are made before the label, so they lie beneath it. With offsets of 0 the light
    // one sits at (1, 1), down and to the right, and the dark one at (-1, -1).
    highlight_ = display::newText(this, o.label, o.labelXOffset + 1, o.labelYOffset + 1, o.font, o.fontSize);
    shadow_ = display::newText(this, o.label, o.labelXOffset - 1, o.labelYOffset - 1, o.font, o.fontSize);
    highlight_->setColor({1, 1, 1, 0.5});
    shadow_->setColor({0, 0, 0, 0.3});
  }
  label_ = display::newText(this, o.label, o.labelXOffset, o.labelYOffset, o.font, o.fontSize);
  // The colour is set directly, not through applyLook: in this constructor the virtual call would
  // reach Button's own version, so the derived constructors call applyLook(false) once their image
  // or shape exists.
  label_->setColor(labelColor_);
  addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

void Button::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  // Stored before the touch is ended, so a listener told of the cancel already reads isEnabled()
  // as false, and a repeated setEnabled(false) from it returns at the first line.
  enabled_ = enabled;
  if (!enabled && tracking_) {
    // This event is made up here with phase, id and time alone; its coordinates are TouchEvent's
    // defaults, not the finger's place.
    TouchEvent e;
    e.phase = TouchPhase::Cancelled;
    e.id = touchId_;
    if (Runtime* rt = Runtime::current()) {
      e.time = rt->now();
      // The focus is given back only while this button holds it, so one that another object has
      // taken stays there.
      if (rt->touchFocus(touchId_) == this) rt->setTouchFocus(nullptr, touchId_);
    }
    endTouch(e, false);
  }
}

std::string Button::getLabel() const { return label_->text(); }

void Button::setLabel(std::string text) {
  if (highlight_) highlight_->setText(text);
  if (shadow_) shadow_->setText(text);
  // The move comes last because the emboss copies need the text first.
  label_->setText(std::move(text));
}

void Button::applyLook(bool pressed) { label_->setColor(pressed ? labelOverColor_ : labelColor_); }

bool Button::getOwnField(std::string_view name, Value& out) const {
  if (name == "id") {
    out = Value(id_);
    return true;
  }
  if (name == "isEnabled") {
    out = Value(enabled_);
    return true;
  }
  return Group::getOwnField(name, out);
}

bool Button::setOwnField(std::string_view name, const Value& value) {
  if (name == "id") {
    id_ = value.isText() ? std::string(value.asText()) : formatNumber(value.asNumber(0));
    return true;
  }
  return Group::setOwnField(name, value);
}

bool Button::over(double x, double y) const {
  // Outside a clipping ancestor (a scroll view's window) nothing of the button shows.
  for (const Group* g = parent(); g; g = g->parent()) {
    if (const auto& clip = g->clip()) {
      // The point is tested in each clipping ancestor's own coordinates, edges included. In a
      // window of 200 x 100, clipped to -50..50 in y, a touch at local y 60 misses the button even
      // where its face reaches that far.
      Point q = g->contentToLocal({x, y});
      if (q.x < clip->xMin || q.x > clip->xMax || q.y < clip->yMin || q.y > clip->yMax) return false;
    }
  }
  const DisplayObject* f = face();
  if (!f) return false;
  return f->containsLocal(f->contentToLocal({x, y}));
}

void Button::report(const ButtonListener& fn, TouchPhase phase, const TouchEvent& e) {
  if (!fn) return;
  ButtonEvent be{phase, this, e.x, e.y, e.xStart, e.yStart, e.time};
  ButtonListener call = fn;  // the listener may replace itself
  call(be);
}

void Button::endTouch(const TouchEvent& e, bool acted) {
  // The state is cleared before the listeners run, so one that disables the button finds tracking_
  // false and setEnabled reports no second Cancelled.
  tracking_ = false;
  pressed_ = false;
  applyLook(false);
  if (acted) {
    report(onRelease, TouchPhase::Ended, e);
    report(onEvent, TouchPhase::Ended, e);
  } else {
    report(onEvent, TouchPhase::Cancelled, e);
  }
}

bool Button::onTouch(const TouchEvent& e) {
  Ref<DisplayObject> keep(this);  // a handler may remove the button
  switch (e.phase) {
    case TouchPhase::Began:
      // Off the face (on a label that sticks out, say) the touch is not the button's.
      if (!enabled_ || !over(e.x, e.y)) return false;
      tracking_ = true;
      touchId_ = e.id;
      pressed_ = true;
      applyLook(true);
      report(onPress, TouchPhase::Began, e);
      report(onEvent, TouchPhase::Began, e);
      return true;
    case TouchPhase::Moved: {
      if (!tracking_ || e.id != touchId_) return false;
      ScrollView* sv = enclosingScrollView(*this);
      // The whole distance since the touch began counts, not the last step: 10 units sideways is
      // still a press, 11 is a drag if the view scrolls that way. The button's touch ends first,
      // so onEvent hears Cancelled before the view's listener hears Began.
      if (sv && sv->isDragOf(e.x - e.xStart, e.y - e.yStart)) {
        endTouch(e, false);
        sv->takeFocus(e);
        return true;
      }
      bool inside = over(e.x, e.y);
      // Leaving the face drops the pressed look but not the tracking, so sliding back on restores
      // it and the button can still act.
      if (inside != pressed_) {
        pressed_ = inside;
        applyLook(inside);
      }
      report(onEvent, TouchPhase::Moved, e);
      return true;
    }
    case TouchPhase::Ended:
      if (!tracking_ || e.id != touchId_) return false;
      // A new hit test at the place of release decides, not pressed_, which dates from the last
      // move.
      endTouch(e, over(e.x, e.y));
      return true;
    case TouchPhase::Cancelled:
      if (!tracking_ || e.id != touchId_) return false;
      endTouch(e, false);
      return true;
  }
  return false;
}

// ---- ImageButton -------------------------------------------------------------

ImageButton::ImageButton(const ImageButtonOptions& o) : Button(o), overTint_(o.overTint) {
  auto make = [&](const std::string& file) {
    Ref<Image> img = o.width > 0 && o.height > 0 ? display::newImageRect(this, file, o.width, o.height)
                                                 : display::newImage(this, file, 0, 0);
    img->setPosition(0, 0);
    return img;
  };
  // Under the label: the images go to the back, the pressed one above the default.
  if (!o.overFile.empty()) {
    over_ = make(o.overFile);
    over_->toBack();
  }
  default_ = make(o.defaultFile);
  default_->toBack();
  applyLook(false);
}

void ImageButton::applyLook(bool pressed) {
  Button::applyLook(pressed);
  if (over_) {
    // One image shows at a time, but face() stays default_ even while it is hidden, so the area
    // that counts as "over" is the same in both looks.
    default_->setVisible(!pressed);
    over_->setVisible(pressed);
  } else {
    default_->setTint(pressed ? overTint_ : Color{1, 1, 1, 1});
  }
}

// ---- ShapeButton -------------------------------------------------------------

ShapeButton::ShapeButton(const ShapeButtonOptions& o)
    : Button(o),
      fill_(o.fillColor),
      fillOver_(o.fillOverColor),
      stroke_(o.strokeColor),
      strokeOver_(o.strokeOverColor) {
  shape_ = display::newRoundedRect(this, 0, 0, o.width, o.height, o.cornerRadius);
  shape_->setStrokeWidth(o.strokeWidth);
  // The base constructor has already put the label in, so the shape must go behind it.
  shape_->toBack();
  applyLook(false);
}

void ShapeButton::applyLook(bool pressed) {
  Button::applyLook(pressed);
  shape_->setFill(pressed ? fillOver_ : fill_);
  shape_->setStroke(pressed ? strokeOver_ : stroke_);
}

Ref<ImageButton> newButton(Group* parent, const ImageButtonOptions& options) {
  return place(parent, new ImageButton(options));
}

Ref<ShapeButton> newButton(Group* parent, const ShapeButtonOptions& options) {
  return place(parent, new ShapeButton(options));
}

}  // namespace platform::widget
