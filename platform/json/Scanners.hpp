// The list scanners the JSON reader can use for lists of whole numbers: a portable one
// and one on AVX-512 (taken when the processor has it). Both give the same Values; the
// choice is only for tests and fuzzing, which run every scanner on the same input.
#pragma once

namespace platform::json::scanners {

enum class Scanner { Portable, Avx512 };

// Whether this processor (and this build) can run the scanner.
bool available(Scanner scanner);

// The scanner decode uses on the calling thread: the fastest available one unless
// chosen with use().
Scanner current();

// Makes decode use the scanner on the calling thread; false, and no change, when it
// is not available here.
bool use(Scanner scanner);

}  // namespace platform::json::scanners
