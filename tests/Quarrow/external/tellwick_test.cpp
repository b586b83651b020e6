// Console reporting: exact lines, code tags, indentation and the engine error.
#include "Quarrow/quarrow_core/external/tellwick.hpp"

#include <gtest/gtest.h>

#include "quarrow_platform/console/Console.hpp"

namespace tw = quarrow::tellwick;

namespace {
// The sequences are spelled out here and not taken from the reporter, so a changed colour or order
// there fails the exact comparisons below.
const std::string E = "\x1b";
const std::string RED = E + "[31m" + E + "[1m";
const std::string RESET = E + "[30m" + E + "[0m";
const std::string CODE = E + "[35m";
const std::string UNIT = E + "[2m  " + E + "[0m";

// The indentation level and the code tag switch are shared by the whole process. They are set both
// before and after each test, so a test that ends early or at a negative level does not affect the
// next one.
struct TellwickTest : ::testing::Test {
  void SetUp() override {
    tw::resetIndent();
    tw::allowCodeTags = true;
  }
  void TearDown() override {
    tw::resetIndent();
    tw::allowCodeTags = true;
  }
  platform::console::Capture console;
};
}  // namespace

TEST_F(TellwickTest, LinesOfEachKind) {
  struct Case {
    std::function<void()> run;
    std::string line;
  };
  // An empty `line` means that nothing at all may be written. The separator holds a line break but
  // still counts as one captured line.
  const Case cases[] = {
      {[] { tw::print("hi"); }, RESET + "hi" + E + "[0m"},
      {[] { tw::alert("careful"); }, RED + "careful" + RESET},
      {[] { tw::print(2.5); }, RESET + "2.5" + E + "[0m"},
      {[] { tw::write("x", 1, std::string_view(E + "[1m")); }, E + "[1m" + "x" + E + "[0m"},
      {[] { tw::write("nothing", 7); }, ""},
      {[] { tw::separate(); }, RESET + "\n" + E + "[1m----------" + RESET + E + "[0m"},
  };
  for (const auto& c : cases) {
    console.clear();
    c.run();
    if (c.line.empty()) {
      EXPECT_TRUE(console.lines().empty());
    } else {
      ASSERT_EQ(console.lines().size(), 1u);
      EXPECT_EQ(console.lines()[0], c.line);
    }
  }
}

TEST_F(TellwickTest, DeprecationAlertColoursCodeSpans) {
  tw::alert("Warning: `map.tileWithinMap()` is deprecated in favor of `map.isTileWithinMap()`.");
  ASSERT_EQ(console.lines().size(), 1u);
  // After each code span the colour of the line itself is put back, red for an alert; without it
  // the rest of the sentence would keep the code colour.
  EXPECT_EQ(console.lines()[0], RED + "Warning: " + CODE + "map.tileWithinMap()" + RED + " is deprecated in favor of " +
                                    CODE + "map.isTileWithinMap()" + RED + "." + RESET);
}

TEST_F(TellwickTest, UnpairedBackquoteAndDisabledTags) {
  tw::print("a `b` c `d");
  // Only pairs of backquotes mark code: the third one has no partner and is printed as it stands.
  EXPECT_EQ(console.lines()[0], RESET + "a " + CODE + "b" + RESET + " c `d" + E + "[0m");
  tw::allowCodeTags = false;
  tw::print("a `b`");
  EXPECT_EQ(console.lines()[1], RESET + "a `b`" + E + "[0m");
}

TEST_F(TellwickTest, ErrorWritesAbortLineResetsIndentAndThrows) {
  tw::indent();
  tw::indent();
  EXPECT_THROW(tw::error("bad `x`"), quarrow::EngineError);
  ASSERT_EQ(console.lines().size(), 1u);
  // No indentation unit stands before the text although two levels were set: an error starts at
  // the margin.
  EXPECT_EQ(console.lines()[0], RED + "Error: bad " + CODE + "x" + RED + "\n(aborting)" + RESET);
  EXPECT_EQ(tw::indentLevel(), 0);
  tw::print("after");
  EXPECT_EQ(console.lines()[1], RESET + "after" + E + "[0m");
  // The error carries the line it wrote, without the colour and style sequences.
  try {
    tw::error("again `with code`");
    ADD_FAILURE() << "no error was thrown";
  } catch (const quarrow::EngineError& e) {
    // The backquotes are missing as well, since they had become colour sequences before those were
    // removed.
    EXPECT_STREQ(e.what(), "Error: again with code\n(aborting)");
  }
}

TEST_F(TellwickTest, StylesTakenOffALine) {
  struct Case {
    std::string line, plain;
  };
  // A sequence cut off by the end of the text is dropped as a whole, leaving no stray "[3" behind.
  const Case cases[] = {
      {RED + "Error: bad " + CODE + "x" + RED + "\n(aborting)" + RESET, "Error: bad x\n(aborting)"},
      {UNIT + "two", "  two"},
      {"no styles", "no styles"},
      {"cut short " + E + "[3", "cut short "},
      {E + "[38;5;208mlong form" + E + "[0m", "long form"},
  };
  for (const Case& c : cases) EXPECT_EQ(tw::withoutStyles(c.line), c.plain) << c.plain;
}

TEST_F(TellwickTest, CodeColourIsNeitherBlackNorWhite) {
  // Black code text vanishes on a dark terminal, white on a light one.
  EXPECT_NE(tw::CODE, E + "[30m");
  EXPECT_NE(tw::CODE, E + "[37m");
  EXPECT_NE(tw::CODE, E + "[97m");
  EXPECT_NE(tw::CODE, E + "[90m");
}

TEST_F(TellwickTest, IndentationAndNegativeLevels) {
  tw::indent();
  tw::indent();
  tw::alert("two");
  EXPECT_EQ(console.lines()[0], UNIT + UNIT + RED + "two" + RESET);
  tw::writeBase("base");
  // writeBase leaves out the indentation for its own line and does not change the level, which is
  // still 2 afterwards.
  EXPECT_EQ(console.lines()[1], RESET + "base" + E + "[0m");
  EXPECT_EQ(tw::indentLevel(), 2);
  tw::resetIndent();
  // The level may fall below zero, and each step down has to be made up for: from -1 the first
  // indent only reaches 0, which still prints flat, and the second reaches 1 and prints one unit.
  tw::dedent();
  EXPECT_EQ(tw::indentLevel(), -1);
  tw::print("flat");
  tw::indent();
  tw::print("still flat");
  tw::indent();
  tw::print("one");
  EXPECT_EQ(console.lines()[2], RESET + "flat" + E + "[0m");
  EXPECT_EQ(console.lines()[3], RESET + "still flat" + E + "[0m");
  EXPECT_EQ(console.lines()[4], UNIT + RESET + "one" + E + "[0m");
}
