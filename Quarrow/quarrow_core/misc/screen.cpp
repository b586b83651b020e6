// Screen metrics storage.
#include "Quarrow/quarrow_core/misc/screen.hpp"

namespace quarrow::screen {

// Keeps one process-wide Metrics, built on first use, which set() and reset() overwrite in place.
Metrics& current() {
  static Metrics metrics;
  return metrics;
}

void set(const Metrics& metrics) { current() = metrics; }
void reset() { current() = Metrics{}; }

}  // namespace quarrow::screen
