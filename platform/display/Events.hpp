// The events the runtime delivers: touches, taps, keys, accelerometer samples,
// collisions, sprite playback and frames. Listeners are plain std::functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class DisplayObject;

// Every added listener gets an id that removes it again.
using ListenerId = std::uint64_t;
ListenerId nextListenerId();

enum class TouchPhase { Began, Moved, Ended, Cancelled };
const char* touchPhaseName(TouchPhase phase);  // "began", "moved", "ended", "cancelled"

// A touch at content coordinates. `target` is the object whose listener is called.
struct TouchEvent {
  TouchPhase phase = TouchPhase::Began;
  double x = 0, y = 0;            // where the touch is now
  double xStart = 0, yStart = 0;  // where it began
  int id = 0;                     // one id per finger (the mouse is 0)
  double time = 0;                // runtime clock, ms
  DisplayObject* target = nullptr;
};
// Returns true when the touch was handled; an unhandled "began" goes on to the
// object underneath, then to the runtime's own touch listeners.
using TouchListener = std::function<bool(const TouchEvent&)>;

struct TapEvent {
  double x = 0, y = 0;
  int numTaps = 1;
  double time = 0;
  DisplayObject* target = nullptr;
};
using TapListener = std::function<bool(const TapEvent&)>;

enum class KeyPhase { Down, Up };
struct KeyEvent {
  std::string keyName;  // "a", "left", "space", "enter", "escape", "back", "f12", ...
  KeyPhase phase = KeyPhase::Down;
  bool shift = false, ctrl = false, alt = false;
  double time = 0;
};
// Returns true when the key was handled (then later listeners are not asked).
using KeyListener = std::function<bool(const KeyEvent&)>;

// Gravity along the device's x, y and z axes, in g. The device is held in
// landscape with its top to the left: tilting the right edge down gives a
// negative yGravity, tilting the bottom edge down a negative xGravity.
struct AccelerometerEvent {
  double xGravity = 0, yGravity = 0, zGravity = -1;
  double xInstant = 0, yInstant = 0, zInstant = 0;  // change since the previous sample
  double deltaTime = 0;                             // seconds since the previous sample
  bool isShake = false;
  double time = 0;
};
using AccelerometerListener = std::function<void(const AccelerometerEvent&)>;

enum class CollisionPhase { Began, Ended };
const char* collisionPhaseName(CollisionPhase phase);  // "began", "ended"

// One contact between two bodies. For an object's own listener `self` is that
// object and `other` the one it touched; the runtime listener sees both as
// object1 / object2 in `self` / `other`. Elements are the 1-based part numbers.
struct CollisionEvent {
  CollisionPhase phase = CollisionPhase::Began;
  DisplayObject* self = nullptr;
  DisplayObject* other = nullptr;
  int selfElement = 1, otherElement = 1;
  double time = 0;
};
using CollisionListener = std::function<void(const CollisionEvent&)>;

enum class SpritePhase { Began, Next, Loop, Ended };
const char* spritePhaseName(SpritePhase phase);  // "began", "next", "loop", "ended"
struct SpriteEvent {
  SpritePhase phase = SpritePhase::Began;
  DisplayObject* target = nullptr;  // the sprite
  int frame = 1;                    // frame shown after the event
};
using SpriteListener = std::function<void(const SpriteEvent&)>;

struct FrameEvent {
  double time = 0;          // runtime clock, ms
  std::uint64_t frame = 0;  // 1 for the first frame
};
using FrameListener = std::function<void(const FrameEvent&)>;

}  // namespace platform
