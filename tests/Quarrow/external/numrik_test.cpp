// The expression evaluator: precedence and associativity, unary minus, functions, variables,
// text joining and repeating, number forms, and the failure line written before each error.
#include "Quarrow/quarrow_core/external/numrik.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quarrow_platform/console/Console.hpp"

namespace numrik = quarrow::numrik;
using platform::Value;

namespace {

// The expected result is a Value, so one table can hold numbers, texts and the empty Value that an
// expression without tokens gives.
struct Case {
  const char* expression;
  Value expected;
};

struct NumrikTest : ::testing::Test {
  // Names are matched by exact case: `tileWidth` gives 32 here, while `tilewidth` would be taken
  // as a text.
  Value variables = platform::makeTable({{"tileWidth", 32}});
  platform::console::Capture console;

  // Solves an expression that must fail; gives the console lines it wrote.
  std::vector<std::string> failureOf(std::string_view expression, const Value& vars) {
    // Lines from an earlier expression are dropped first, so the list returned belongs to this
    // failure alone.
    console.clear();
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function giving back
    // a vector cannot do.
    EXPECT_THROW(numrik::solve(expression, vars), numrik::EvaluationError) << expression;
    return console.lines();
  }
};

// Puts the kind in front of the value, so that a failure message tells the number 8 from the text
// '8'.
std::string show(const Value& v) {
  if (v.isText()) return "text '" + std::string(v.asText()) + "'";
  return std::string(platform::kindName(v.kind())) + " " + v.toString();
}

}  // namespace

TEST_F(NumrikTest, EvaluatesArithmetic) {
  // `^` groups from the right, so 2^3^2 is 2^9 = 512, while 8/2/2 groups from the left and gives
  // 2. A minus straight before a number belongs to that number: -2^2 is (-2)^2 = 4. In (2)(3) no
  // operator joins the two values; both stay on the stack and the bottom one, 2, is the result.
  const Case cases[] = {
      {"2+3*4", 14},       {"(2+3)*4", 20},
      {"2^3^2", 512},      {"8/2/2", 2},
      {"8-2-2", 4},        {"sqrt(16)*2", 8},
      {"2*sqrt(16)", 8},   {"-3+5", 2},
      {"-2^2", 4},         {"2*-3", -6},
      {"2^-1", 0.5},       {"-(2)+3", 1},
      {"1-(2)", -1},       {"-(2+3)*4", -20},
      {"(-(2))", -2},      {"abs(-(4-9))", 5},
      {"tileWidth/2", 16}, {"tileWidth-2*tileWidth", -32},
      {"(2)(3)", 2},       {"2*(3+1)*(((2)))", 16},
      {"1/0", HUGE_VAL},   {"3-2+1", 2},
      {"2*3^2", 18},       {"12/4*3", 9},
  };
  for (const auto& c : cases) {
    console.clear();
    Value result = numrik::solve(c.expression, variables);
    EXPECT_EQ(result, c.expected) << c.expression << " gave " << show(result);
    // An evaluation that succeeds writes nothing, not even when a division by zero gives infinity.
    EXPECT_TRUE(console.lines().empty()) << c.expression;
  }
}

TEST_F(NumrikTest, WhiteSpaceIsDroppedEverywhere) {
  // Blanks go before the text is cut into tokens, so they cannot separate anything: "1 2" is read
  // as 12, and "tile Width / 2" finds the variable and gives 32/2 = 16.
  const Case cases[] = {
      {"2 * ( 3 + 1 )", 8},   {"2\t*\t(3\t+\t1)", 8},
      {"\n2*\n(3+1)\n", 8},   {" 2 *\r\n( 3\v+\f1 ) ", 8},
      {"tile Width / 2", 16},  // two names with only blanks between become one
      {"- 3 + 5", 2},         {"1 2", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(numrik::solve(c.expression, variables), c.expected) << c.expression;
}

TEST_F(NumrikTest, TextsFlowThroughJoinAndRepeat) {
  // `+` joins as soon as one side is a text, and `*` repeats a text on its left. Precedence stays
  // that of arithmetic: ab*3+c repeats first and then joins, and a+1/3 divides first, the quotient
  // being written with 14 digits. An expression that is empty or all blanks gives the empty Value,
  // not an empty text.
  const Case cases[] = {
      {"abc", "abc"},
      {"abc+1", "abc1"},
      {"1+abc", "1abc"},
      {"ab*3", "ababab"},
      {"ab*3+c", "abababc"},
      {"a+0.5", "a0.5"},
      {"a+1/3", "a0.33333333333333"},
      {"a+b", "ab"},
      {"$x1", "$x1"},
      {"ab*2.7", "abab"},  // a repeat count is taken down to a whole number
      {"ab*0", ""},
      {"a_b", "a"},  // the underscore is a stray character left on the stack
      {"", Value()},
      {" \t\n", Value()},
  };
  for (const auto& c : cases) {
    Value result = numrik::solve(c.expression, variables);
    EXPECT_EQ(result, c.expected) << c.expression << " gave " << show(result);
  }
}

TEST_F(NumrikTest, NumberForms) {
  // Hexadecimal texts may carry a fraction and a binary exponent: 0x1.8 is 1 + 8/16 = 1.5, and
  // 0x1p4 is 1 * 2^4 = 16.
  const Case cases[] = {
      {"0x1F", 31},   {"0X1f+1", 32}, {"-0x10", -16}, {"0x1.8", 1.5},      {"0x1p4", 16},      {"1e5", 100000},
      {"2.5E2", 250}, {"2.", 2},      {"007", 7},     {"1e999", HUGE_VAL}, {"12abc", Value()},  // no number and so no
                                                                                                // token at all
  };
  for (const auto& c : cases) {
    Value result = numrik::solve(c.expression, variables);
    EXPECT_EQ(result, c.expected) << c.expression << " gave " << show(result);
  }
  // Subnormal-range and long decimal texts convert exactly as the nearest double.
  EXPECT_EQ(numrik::solve("0.000000000000000000000000000001"), Value(1e-30));
  // Out-of-range numbers are no failure: 400 nines lie above the largest double and become
  // infinity, while the next text, 1e-401, lies below the smallest one and becomes zero.
  EXPECT_EQ(numrik::solve(std::string(400, '9')), Value(HUGE_VAL));
  EXPECT_EQ(numrik::solve("0." + std::string(400, '0') + "1"), Value(0.0));
}

TEST_F(NumrikTest, EveryFunction) {
  const double pi = std::numbers::pi;
  struct FunctionCase {
    const char* expression;
    double expected;
  };
  // The roots are powers, so their expected values are built with std::pow: cbrt uses the exponent
  // 0.33333333333333, and std::cbrt would not give the same number.
  const FunctionCase cases[] = {
      {"neg(3)", -3},
      {"abs(-(3))", 3},
      {"sqrt(2)", std::pow(2.0, 0.5)},
      {"cbrt(27)", std::pow(27.0, 0.33333333333333)},
      {"sin(1)", std::sin(1.0)},
      {"cos(1)", std::cos(1.0)},
      {"tan(1)", std::tan(1.0)},
      {"asin(0.5)", std::asin(0.5)},
      {"acos(0.5)", std::acos(0.5)},
      {"atan(2)", std::atan(2.0)},
      {"sinh(1)", std::sinh(1.0)},
      {"cosh(1)", std::cosh(1.0)},
      {"ceil(1.2)", 2},
      {"ceil(-1.2)", -1},
      {"floor(1.8)", 1},
      {"floor(-1.2)", -2},
      {"round(1.4)", 1},
      {"round(2.5)", 3},  // halfway goes away from zero
      {"round(-2.5)", -3},
      {"log(100)", std::log(100.0)},
      {"log10(1000)", 3},
      {"deg(1)", 180 / pi},
      {"rad(180)", pi},
      {"atan2(1)", std::atan(1.0)},  // one argument: atan2(y, 1)
      {"sqrt(16)+cos(0)*2", 6},
  };
  for (const auto& c : cases) {
    Value result = numrik::solve(c.expression, variables);
    ASSERT_TRUE(result.isNumber()) << c.expression << " gave " << show(result);
    // Allows a few units in the last place, since constants such as 180 / pi may be rounded
    // differently on the two sides.
    EXPECT_DOUBLE_EQ(result.asNumber(), c.expected) << c.expression;
  }
  // The rows above call twenty different functions, so a function added to the evaluator fails
  // here until this count is raised; give it a row as well.
  EXPECT_EQ(numrik::functions().size(), 20u);

  // Not an exact cube root: just below 2.
  double cbrt8 = numrik::solve("cbrt(8)").asNumber();
  EXPECT_EQ(cbrt8, std::pow(8.0, 0.33333333333333));
  // The shortened exponent puts the result about 1.4e-14 under 2, which is between this bound and
  // the next.
  EXPECT_LT(cbrt8, 2.0);
  EXPECT_GT(cbrt8, 1.9999999999999);
  // NaN is unequal to itself, so an equality check could not pass here. The cube root of a
  // negative number is NaN too, because a power with a fractional exponent has no real result for
  // a negative base.
  EXPECT_TRUE(std::isnan(numrik::solve("sqrt(-(4))").asNumber()));
  EXPECT_TRUE(std::isnan(numrik::solve("cbrt(-(8))").asNumber()));
}

TEST_F(NumrikTest, OperatorTable) {
  struct OperatorCase {
    char c;
    // Associativity 1 groups from the left and 2 from the right; a higher precedence binds
    // tighter.
    int precedence, associativity;
    double left, right, result;
  };
  const OperatorCase cases[] = {
      {'^', 4, 2, 2, 10, 1024}, {'*', 3, 1, 6, 7, 42}, {'/', 3, 1, 1, 4, 0.25},
      {'+', 2, 1, 1, 2, 3},     {'-', 2, 1, 1, 2, -1},
  };
  ASSERT_EQ(numrik::operators().size(), 5u);
  for (const auto& c : cases) {
    const auto& op = numrik::operators().at(c.c);
    EXPECT_EQ(op.precedence, c.precedence) << c.c;
    EXPECT_EQ(op.associativity, c.associativity) << c.c;
    // Calls the table's operation directly, without tokenizing or ordering, so a failure here
    // points at the operator itself.
    EXPECT_EQ(op.operation(c.left, c.right), Value(c.result)) << c.c;
  }
}

TEST_F(NumrikTest, VariablesAndNames) {
  Value vars = platform::makeTable({{"w", 10}, {"$h", 4}, {"off", false}, {"sin", 5}, {"label", "hi"}});
  const Case cases[] = {
      {"w*$h", 40},        {"off", "off"},  // a false variable counts as no variable
      {"sin(0)", 0},                        // function names win over variables
      {"label*2", "hihi"},                  // a text variable joins and repeats like a name
      {"label+w", "hi10"}, {"W", "W"},      // names are case-sensitive
  };
  for (const auto& c : cases) {
    Value result = numrik::solve(c.expression, vars);
    EXPECT_EQ(result, c.expected) << c.expression << " gave " << show(result);
  }
  // No variables table at all: every name is its own text.
  EXPECT_EQ(numrik::solve("tileWidth"), Value("tileWidth"));
  EXPECT_EQ(numrik::solve("tileWidth+2", Value()), Value("tileWidth2"));
}

TEST_F(NumrikTest, ShuntingYardOrder) {
  struct OrderCase {
    const char* expression;
    const char* postfix;
  };
  // In postfix an operator or function follows its operands. The minus before a parenthesis turns
  // into the function `neg`: -(2+3)*4 adds to 5, negates to -5 and only then multiplies, giving
  // -20.
  const OrderCase cases[] = {
      {"2+3*4", "2 3 4 * +"},        {"2^3^2", "2 3 2 ^ ^"}, {"8-2-2", "8 2 - 2 -"}, {"sqrt(16)*2", "16 sqrt 2 *"},
      {"-(2+3)*4", "2 3 + neg 4 *"}, {"a_b", "a _ b"},       {"(2)(3)", "2 3"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const Value& token : numrik::shuntingYard(numrik::tokenize(c.expression)))
      joined += (joined.empty() ? "" : " ") + token.toString();
    EXPECT_EQ(joined, c.postfix) << c.expression;
  }
  // A postfix list can be run on its own.
  std::vector<Value> postfix = {Value(3), Value("w"), Value("*")};
  // Names are still names in a postfix list and are looked up while it runs: `w` is 5, so the
  // result is 3 * 5 = 15.
  EXPECT_EQ(numrik::solvePostfix(postfix, platform::makeTable({{"w", 5}})), Value(15));
}

TEST_F(NumrikTest, FailuresWriteOneLineThenThrow) {
  struct FailureCase {
    const char* expression;
    const char* line;
  };
  // Parentheses must match in order as well as in number, which is why ")(" fails. In 1e+5 the
  // text "1e" is no number and yields no token, so `+` finds only the 5. The wording for `*`
  // depends on the left operand: a number in 2*abc, a text in a*b. An infinite repeat count is
  // reported as too long a text, NaN as a bad count.
  const FailureCase cases[] = {
      {"(2+3", "Evaluation failed: Mismatched parentheses"},
      {"2+3)", "Evaluation failed: Mismatched parentheses"},
      {")(", "Evaluation failed: Mismatched parentheses"},
      {"sqrt(2", "Evaluation failed: Mismatched parentheses"},
      {"tilewidth/2", "Evaluation failed: `/` needs two numbers"},
      {"abc-1", "Evaluation failed: `-` needs two numbers"},
      {"a^2", "Evaluation failed: `^` needs two numbers"},
      {"sqrt(abc)", "Evaluation failed: `sqrt` needs a number"},
      {"sqrt", "Evaluation failed: `sqrt` needs an argument"},
      {"2*abc", "Evaluation failed: `*` needs two numbers, or a text and a repeat count"},
      {"a*b", "Evaluation failed: `*` needs a number of repeats after a text"},
      {"+", "Evaluation failed: `+` needs two operands"},
      {"12abc+1", "Evaluation failed: `+` needs two operands"},
      {"1e+5", "Evaluation failed: `+` needs two operands"},  // the sign ends the number text "1e"
      {"1e-999", "Evaluation failed: `-` needs two operands"},
      {"2*", "Evaluation failed: `*` needs two operands"},
      {"-abc", "Evaluation failed: a unary `-` must stand before a number or `(`"},
      {"--3", "Evaluation failed: a unary `-` must stand before a number or `(`"},
      {"off+1", "Evaluation failed: `+` needs numbers or texts"},
      {"ab*1e12", "Evaluation failed: `*` would build a text longer than 16 MiB"},
      {"ab*-1", "Evaluation failed: `*` needs a repeat count of zero or more"},
      {"ab*(0/0)", "Evaluation failed: `*` needs a repeat count of zero or more"},
      {"ab*(1/0)", "Evaluation failed: `*` would build a text longer than 16 MiB"},
      {"ab*1e300", "Evaluation failed: `*` would build a text longer than 16 MiB"},
  };
  // `off` is true here, so the lookup succeeds and hands `+` a boolean, which it refuses. Were it
  // false, the name would stand for itself and off+1 would join to "off1".
  Value vars = platform::makeTable({{"tileWidth", 32}, {"off", true}});
  for (const auto& c : cases) {
    auto lines = failureOf(c.expression, vars);
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(lines.size(), 1u) << c.expression;
    EXPECT_EQ(lines[0], c.line) << c.expression;
  }
  // The failure is an engine error, so callers that stop on engine errors stop here too.
  console.clear();
  EXPECT_THROW(numrik::solve("(1"), quarrow::EngineError);
}

TEST_F(NumrikTest, TextLengthLimits) {
  // Exactly at the cap is fine; one more byte is not.
  Value atCap = numrik::solve("ab*" + std::to_string(numrik::kMaxTextLength / 2));
  EXPECT_EQ(atCap.asText().size(), numrik::kMaxTextLength);
  // The repeat alone just fits the cap; the single byte joined to it goes over, so the message
  // names `+` and not `*`.
  auto lines = failureOf("ab*" + std::to_string(numrik::kMaxTextLength / 2) + "+c", variables);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Evaluation failed: `+` would build a text longer than 16 MiB");

  // Texts left side by side on the stack are bounded in total too.
  std::string many;
  // Each group is at the limit for one text, 16 MiB, and no operator joins them, so all stay on
  // the stack. Four come to 64 MiB; the fifth takes the total to 80.
  for (int i = 0; i < 5; ++i) many += "(a*" + std::to_string(numrik::kMaxTextLength) + ")";
  lines = failureOf(many, variables);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Evaluation failed: the expression builds more than 64 MiB of text");
}

TEST_F(NumrikTest, HostileShapesStayBounded) {
  // Deep parentheses and long operator runs use no recursion.
  std::string deep = std::string(200000, '(') + "1" + std::string(200000, ')');
  EXPECT_EQ(numrik::solve(deep), Value(1));
  std::string chain = "1";
  // As `^` groups from the right, no power can be worked out before the end of the text, and all
  // 100000 operators wait on the stack.
  for (int i = 0; i < 100000; ++i) chain += "^1";
  EXPECT_EQ(numrik::solve(chain), Value(1));
  std::string neg;
  for (int i = 0; i < 10000; ++i) neg += "-(";
  neg += "1" + std::string(10000, ')');
  // 10000 negations are an even number, so the sign comes back to plus.
  EXPECT_EQ(numrik::solve(neg), Value(1));
}
