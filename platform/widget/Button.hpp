// Buttons: image buttons (default and pressed images, or a tint) and shape
// buttons (a rounded rectangle with default and pressed fill and outline), each
// with a label, an id and an enabled switch. Leans on the display tree (a button
// is a Group with its look and label inside) and on the runtime's touch focus.
//
// A touch that begins on an enabled button keeps the focus on it: the button
// looks pressed while the touch is over it and acts (onRelease, then onEvent
// with phase Ended) only when the touch ends over it. Every other outcome is
// reported to onEvent as Cancelled: the touch ended elsewhere, the runtime
// cancelled it, or the button handed the drag to the scroll view it is in. A
// disabled button does not take touches at all, so they reach what lies below.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/display/Events.hpp"

namespace platform::widget {

class Button;
class ScrollView;

struct ButtonEvent {
  TouchPhase phase = TouchPhase::Began;
  Button* target = nullptr;
  double x = 0, y = 0;            // where the touch is now (content coordinates)
  double xStart = 0, yStart = 0;  // where it began
  double time = 0;                // runtime clock, ms
  const char* phaseName() const { return touchPhaseName(phase); }
};
using ButtonListener = std::function<void(const ButtonEvent&)>;

// What both kinds of button share. The button is centred at (x, y) of its parent.
struct ButtonOptions {
  std::string id;
  double x = 0, y = 0;
  std::string label;
  std::string font = std::string(kSystemFont);
  double fontSize = 14;
  Color labelColor{0, 0, 0, 1};
  Color labelOverColor{0, 0, 0, 0.5};         // while pressed
  double labelXOffset = 0, labelYOffset = 0;  // from the button's centre; y grows downward
  bool emboss = false;                        // a light and a dark copy of the label behind it, one unit off
  bool enabled = true;
  ButtonListener onPress;    // the touch began on the button
  ButtonListener onRelease;  // the touch ended on the button: the button acts
  ButtonListener onEvent;    // every phase (see above)
};

struct ImageButtonOptions : ButtonOptions {
  std::string defaultFile;
  std::string overFile;          // empty: the pressed look tints the default image with overTint
  double width = 0, height = 0;  // 0 (either): the image's natural size
  Color overTint{0.75, 0.75, 0.75, 1};
};

struct ShapeButtonOptions : ButtonOptions {
  double width = 0, height = 0, cornerRadius = 0;
  Color fillColor{1, 1, 1, 1};
  Color fillOverColor{0.8, 0.8, 0.8, 1};
  Color strokeColor{0, 0, 0, 1};
  Color strokeOverColor{0, 0, 0, 1};
  double strokeWidth = 0;
};

class Button : public Group {
 public:
  const std::string& id() const { return id_; }
  void setId(std::string id) { id_ = std::move(id); }
  bool isEnabled() const { return enabled_; }
  // Disabling a pressed button ends its touch (reported as Cancelled).
  void setEnabled(bool enabled);
  std::string getLabel() const;
  void setLabel(std::string text);
  Text* label() const { return label_.get(); }
  bool isPressed() const { return pressed_; }
  // The object that stands for the button in hit tests and "over the button".
  virtual DisplayObject* face() const = 0;

  ButtonListener onPress, onRelease, onEvent;

 protected:
  explicit Button(const ButtonOptions& options);
  // Shows the pressed or the default look (the label colours included).
  virtual void applyLook(bool pressed);
  // "id" and "isEnabled" read as fields; "id" can be set as one.
  bool getOwnField(std::string_view name, Value& out) const override;
  bool setOwnField(std::string_view name, const Value& value) override;

 private:
  bool onTouch(const TouchEvent& event);
  bool over(double x, double y) const;
  void report(const ButtonListener& fn, TouchPhase phase, const TouchEvent& event);
  void endTouch(const TouchEvent& event, bool acted);

  std::string id_;
  bool enabled_ = true;
  bool tracking_ = false;  // a touch that began here is in progress
  bool pressed_ = false;   // the pressed look is shown
  int touchId_ = 0;
  Color labelColor_, labelOverColor_;
  Ref<Text> label_;
  Ref<Text> highlight_, shadow_;  // the emboss copies
};

class ImageButton : public Button {
 public:
  explicit ImageButton(const ImageButtonOptions& options);
  DisplayObject* face() const override { return default_.get(); }
  Image* defaultImage() const { return default_.get(); }
  Image* overImage() const { return over_.get(); }  // null without an overFile

 protected:
  void applyLook(bool pressed) override;

 private:
  Ref<Image> default_, over_;
  Color overTint_;
};

class ShapeButton : public Button {
 public:
  explicit ShapeButton(const ShapeButtonOptions& options);
  DisplayObject* face() const override { return shape_.get(); }
  Rect* shape() const { return shape_.get(); }

 protected:
  void applyLook(bool pressed) override;

 private:
  Ref<Rect> shape_;
  Color fill_, fillOver_, stroke_, strokeOver_;
};

// Factories: `parent` null means the current stage; the button goes on top.
Ref<ImageButton> newButton(Group* parent, const ImageButtonOptions& options);
Ref<ShapeButton> newButton(Group* parent, const ShapeButtonOptions& options);

}  // namespace platform::widget
