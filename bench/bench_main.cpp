// The one entry point of the benchmark binary; the cases live in the other bench/*.cpp files.
// Leans on Google Benchmark.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
