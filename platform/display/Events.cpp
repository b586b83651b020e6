// Names of event phases and the listener id counter shared by every listener list.
#include "quarrow_platform/display/Events.hpp"

namespace platform {

ListenerId nextListenerId() {
  static ListenerId next = 0;
  return ++next;
}

const char* touchPhaseName(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began: return "began";
    case TouchPhase::Moved: return "moved";
    case TouchPhase::Ended: return "ended";
    case TouchPhase::Cancelled: return "cancelled";
  }
  return "";
}

const char* collisionPhaseName(CollisionPhase phase) { return phase == CollisionPhase::Began ? "began" : "ended"; }

const char* spritePhaseName(SpritePhase phase) {
  switch (phase) {
    case SpritePhase::Began: return "began";
    case SpritePhase::Next: return "next";
    case SpritePhase::Loop: return "loop";
    case SpritePhase::Ended: return "ended";
  }
  return "";
}

}  // namespace platform
