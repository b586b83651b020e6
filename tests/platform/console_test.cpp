// The console's default: standard error, colour codes only for a terminal.
#include "quarrow_platform/console/Console.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Console, WithoutASinkLinesGoToStandardErrorWithoutColourWhenItIsNoTerminal) {
  // An empty sink selects the default output; the old one is put back before the checks.
  platform::console::Sink old = platform::console::setSink({});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  platform::console::writeLine("\x1b[31m\x1b[1mError: no map\x1b[30m\x1b[0m");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  platform::console::setSink(std::move(old));
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Error: no map\n");  // captured, so no terminal
}

// An escape runs through its closing letter, with digits and semicolons inside. One cut short is
// dropped up to the end of the text, so "cut \x1b[3" leaves "cut " with its space.
TEST(Console, EscapesAreTakenOutWhole) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"\x1b[2m  \x1b[0mindented", "  indented"},
      {"a\x1b[38;5;208mb", "ab"},
      {"cut \x1b[3", "cut "},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::console::withoutEscapes(c.in), c.out) << c.in;
}

}  // namespace
