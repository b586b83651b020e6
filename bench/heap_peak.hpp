// The heap the benchmark process holds now and at most since the last resetPeak(),
// in bytes, counting every allocation of every library (glibc builds; elsewhere
// `counting()` is false and the figures are 0).
#pragma once

namespace heap_peak {
double inUse();
double peak();
void resetPeak();
bool counting();
}  // namespace heap_peak
