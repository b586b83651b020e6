// The display tree's bookkeeping at map sizes: a tile layer puts every new tile
// at the back of its group, and a map's removal takes every object at once. The
// cost per object should not grow with the number of children.
#include <benchmark/benchmark.h>

#include "quarrow_platform/display/Display.hpp"

using namespace platform;

static void BM_insertAtBack(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto layer = display::newGroup();
    for (int i = 0; i < n; ++i) {
      auto tile = display::newRect(layer.get(), i % 256, i / 256, 32, 32);
      tile->toBack();
    }
    state.PauseTiming();
    layer->removeSelf();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_insertAtBack)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

static void BM_removeGroup(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto layer = display::newGroup();
    for (int i = 0; i < n; ++i) display::newRect(layer.get(), 0, 0, 32, 32);
    state.ResumeTiming();
    layer->removeSelf();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_removeGroup)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 18)->Unit(benchmark::kMillisecond);
