// Expression evaluation cost: a fresh solve of one `!math!` expression against a
// variables table, next to Lua 5.4 compiling and running the same arithmetic.
// Leans on numrik, Google Benchmark and the Lua C API.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "Quarrow/quarrow_core/external/numrik.hpp"

namespace {

void BM_solve(benchmark::State& state) {
  const platform::Value variables = platform::makeTable({{"tileWidth", 32}});
  double sum = 0;
  for (auto _ : state) {
    platform::Value result = quarrow::numrik::solve("2*(3+tileWidth)/4", variables);
    sum += result.asNumber();
    benchmark::DoNotOptimize(result);
  }
  if (sum != 17.5 * static_cast<double>(state.iterations())) state.SkipWithError("wrong result");
}
BENCHMARK(BM_solve);

void BM_luaEval(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushinteger(L, 32);
  lua_setglobal(L, "tileWidth");
  double sum = 0;
  for (auto _ : state) {
    if (luaL_loadstring(L, "return 2*(3+tileWidth)/4") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    sum += lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  lua_close(L);
  if (sum != 17.5 * static_cast<double>(state.iterations())) state.SkipWithError("wrong result");
}
BENCHMARK(BM_luaEval);

}  // namespace
