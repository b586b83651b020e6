// libFuzzer target for the expression evaluator: any text must evaluate or fail with an
// evaluation error, never crash, hang or grow without bound. Leans on numrik and the console sink.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Quarrow/quarrow_core/external/numrik.hpp"
#include "quarrow_platform/console/Console.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::console::setSink([](std::string_view) {});
    return true;
  }();
  static const platform::Value variables = platform::makeTable({{"tileWidth", 32}, {"name", "ab"}, {"off", false}});
  (void)quiet;
  std::string_view expression(reinterpret_cast<const char*>(data), size);
  try {
    platform::Value result = quarrow::numrik::solve(expression, variables);
    if (result.isText() && result.asText().size() > quarrow::numrik::kMaxTextLength) __builtin_trap();
  } catch (const quarrow::EngineError&) {
    // Evaluation failures (and only engine errors) are the expected way out.
  }
  return 0;
}
