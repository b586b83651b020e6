// libFuzzer target for the brace literal reader: any text must read to a table without
// crashing or running away on deep nesting. Leans on kurlo and platform::Value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Quarrow/quarrow_core/external/kurlo.hpp"

namespace {
// Walks the whole result so that every stored value is touched.
std::size_t count(const platform::Value& v, int depth) {
  if (depth > 300) __builtin_trap();  // nesting is capped well below this
  std::size_t n = 1;
  if (const platform::Table* t = v.asTable())
    t->forEach(
        [&](const platform::Value& k, const platform::Value& x) { n += count(k, depth + 1) + count(x, depth + 1); });
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::Value table = quarrow::kurlo::read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!table.isTable()) __builtin_trap();
  (void)count(table, 0);
  return 0;
}
