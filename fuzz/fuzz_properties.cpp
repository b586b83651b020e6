// libFuzzer target for the property language: lines "name=text" become a property
// table that is filed into a property set and applied to an empty target.
// The first byte picks the layer flag, the object prefix and two settings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/console/Console.hpp"

namespace fn = quarrow::functions;
using platform::Value;

// Turns one input into a property table, passes it through getProperties and addProperties, then
// hands each text to stringToValue by itself. An EngineError is an accepted outcome and is
// swallowed; anything else that escapes ends the run. Both settings are written anew from the
// first byte and the indent is reset at the end, so that a run does not depend on the one before.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::console::setSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;

  const std::uint8_t flags = data[0];
  const bool layerFlag = flags & 1;
  static constexpr std::string_view kPrefixes[] = {"tiles", "objects", "image", "object"};
  // Bits 1 and 2 pick the prefix: flags 13 (binary 01101) gives (13 >> 1) & 3 = 2, "image", with
  // the layer flag on and dotImpliesTable off.
  const std::string_view prefix = kPrefixes[(flags >> 1) & 3];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  constexpr int kMaxPairs = 8;
  Value properties = Value::table();
  Value texts = Value::table();
  for (int pairs = 0; pairs < kMaxPairs && !rest.empty(); ++pairs) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::size_t eq = line.find('=');
    // Without '=' the whole line is the name and the text is empty; "a=b=c" splits at the first
    // '='.
    std::string_view name = line.substr(0, eq);
    std::string_view text = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
    properties.set(name, text);
    texts.asTable()->append(text);
  }

  try {
    quarrow::settings::set("dotImpliesTable", (flags & 8) == 0);
    quarrow::settings::set("spaceAfterEscapedPrefix", (flags & 16) != 0);
    Value set = fn::getProperties(properties, prefix, layerFlag);
    for (const char* part : {"object", "props", "layer"}) {
      Value target = Value::table();
      fn::addProperties(set, part, target);
    }
  } catch (const quarrow::EngineError&) {
  }
  for (std::size_t i = 1; i <= texts.length(); ++i) {
    // Caught per text, so one that fails does not keep the later ones from being tried.
    try {
      fn::stringToValue(texts.get(static_cast<double>(i)));
    } catch (const quarrow::EngineError&) {
    }
  }
  quarrow::tellwick::resetIndent();
  return 0;
}
