// The millisecond clock of the running runtime, for code below the runtime
// (sprites, for instance). 0 when no runtime exists.
#pragma once

namespace platform::clock {
double nowMs();
int frameRate();  // frames per second of the display (30 or 60); 60 without a runtime
}  // namespace platform::clock
