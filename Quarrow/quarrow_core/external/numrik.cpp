// Expression evaluation for `!math!` values: white space is dropped, the text is cut into
// number, name and one-character tokens, reordered by shunting-yard and run on a value stack.
// Leans on platform::Value for tokens and results and on the console for failure lines.
#include "Quarrow/quarrow_core/external/numrik.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/value/NumberChars.hpp"

namespace quarrow::numrik {

namespace {

// Since this never returns, code after each failed check may rely on the checked condition. The
// console line goes out before the throw, so it appears even if a caller swallows the exception.
[[noreturn]] void fail(std::string_view reason) {
  std::string line = "Evaluation failed: ";
  line.append(reason);
  platform::console::writeLine(line);
  throw EvaluationError();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '$'; }
bool isOperatorChar(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '^'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an exponent's digits (after an optional sign), clamped far beyond any double's range.
std::optional<long> readExponent(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // An exponent mark with no digits after it, as in `1e`, makes the whole text no number.
  if (s.empty()) return std::nullopt;
  long e = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    // Once e reaches 1000000 further digits are checked but no longer added, so e stays at or
    // below 9999999 and cannot overflow a long.
    if (e < 1000000) e = e * 10 + (c - '0');
  }
  return negative ? -e : e;
}

// 0x followed by hex digits, an optional fraction and an optional binary exponent (p).
std::optional<double> convertHex(std::string_view s) {
  double value = 0;
  std::size_t i = 0, digits = 0;
  // Each digit shifts the value by 16: `1F` gives 1 * 16 + 15 = 31. The digit count is kept apart
  // from the value so that a plain zero still counts as a number.
  for (; i < s.size() && hexDigit(s[i]) >= 0; ++i, ++digits) value = value * 16 + hexDigit(s[i]);
  long scale = 0;
  if (i < s.size() && s[i] == '.') {
    // Fraction digits are gathered as if they were whole ones, and each takes 4 off the binary
    // scale: `1.8` gives 24 with scale -4, which is 24 / 16 = 1.5.
    for (++i; i < s.size() && hexDigit(s[i]) >= 0; ++i, ++digits) {
      value = value * 16 + hexDigit(s[i]);
      scale -= 4;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != 'p' && s[i] != 'P') return std::nullopt;
    auto e = readExponent(s.substr(i + 1));
    if (!e) return std::nullopt;
    scale += *e;
  }
  // The clamp keeps the narrowing to int below in range; scales this large already end in zero or
  // infinity for a nonzero value.
  if (scale < -100000) scale = -100000;
  if (scale > 100000) scale = 100000;
  return std::ldexp(value, static_cast<int>(scale));
}

// Digits with an optional fraction and an optional exponent; out of range gives an infinity or zero.
std::optional<double> convertDecimal(std::string_view s) {
  std::size_t i = 0, intDigits = 0, leadingZeros = 0, fracZeros = 0;
  bool nonzero = false;
  // Counts the zeros before the first nonzero digit. They are needed only if the conversion goes
  // out of range, to tell how large the number is.
  for (; i < s.size() && isDigit(s[i]); ++i) {
    if (!nonzero && s[i] == '0')
      ++leadingZeros;
    else
      nonzero = true;
  }
  intDigits = i;
  std::size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && isDigit(s[i]); ++i, ++fracDigits) {
      if (!nonzero && s[i] == '0')
        ++fracZeros;
      else
        nonzero = true;
    }
  }
  // One digit on either side of the point is enough, but a lone point is no number.
  if (intDigits + fracDigits == 0) return std::nullopt;
  long exponent = 0;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    auto e = readExponent(s.substr(i + 1));
    if (!e) return std::nullopt;
    exponent = *e;
  }
  double value = 0;
  auto [end, ec] = platform::fromChars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The scan above has already proved the form of the text, so an out-of-range result here is a
  // real number that is too large or too small, not bad input.
  if (ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the first significant digit decides between overflow and underflow.
    long significantInt = static_cast<long>(intDigits - leadingZeros);
    // `1e400` has one significant whole digit, so 1 + 400 = 401 and the result is infinity.
    // `0.001e-400` has none and two zeros after the point, so -400 - 2 = -402 and the result is
    // zero.
    long magnitude = significantInt > 0 ? significantInt + exponent : exponent - static_cast<long>(fracZeros);
    return magnitude > 0 ? HUGE_VAL : 0.0;
  }
  // The conversion must use up the whole text; a number followed by anything else is refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<double> convertNumber(std::string_view s) {
  // A bare `0x` is too short for this branch and goes to convertDecimal, which refuses the `x`
  // after the zero.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return convertHex(s.substr(2));
  return convertDecimal(s);
}

// Only add() calls this, after checking that both operands are texts or numbers.
std::string textOf(const Value& v) {
  return v.isNumber() ? platform::formatNumber(v.asNumber()) : std::string(v.asText());
}

Value power(const Value& left, const Value& right) {
  if (!left.isNumber() || !right.isNumber()) fail("`^` needs two numbers");
  return std::pow(left.asNumber(), right.asNumber());
}

// The left operand picks the meaning: a text is repeated, a number multiplied. A number before a
// text fails, as the order is not swapped.
Value multiply(const Value& left, const Value& right) {
  if (left.isText()) {
    if (!right.isNumber()) fail("`*` needs a number of repeats after a text");
    // Fractions of a repeat are dropped: `ab` times 2.7 is `abab`.
    double count = std::floor(right.asNumber());
    // NaN needs its own test because it compares false with everything and would pass both this
    // range check and the next one.
    if (std::isnan(count) || count < 0) fail("`*` needs a repeat count of zero or more");
    std::string_view piece = left.asText();
    // The count is bounded while still a double, so infinity never reaches the integer cast.
    // Dividing the limit by the piece size avoids an overflowing product: a 3-byte piece may
    // repeat 5592405 times. An empty piece skips that division but not the first bound.
    if (count > static_cast<double>(kMaxTextLength) ||
        (!piece.empty() && count > static_cast<double>(kMaxTextLength / piece.size())))
      fail("`*` would build a text longer than 16 MiB");
    const std::size_t total = piece.size() * static_cast<std::size_t>(count);
    std::string out;
    out.reserve(total);
    // Must come before the doubling loop: with an empty piece that loop would never end, and with
    // a count of zero the last append would get a wrapped-around length.
    if (total == 0) return out;
    out.append(piece);
    while (out.size() * 2 <= total) out.append(out);  // doubling keeps long repeats cheap
    // Copies what is left from the start of the text. `ab` times 5 needs 10 bytes: doubling
    // reaches 8, and the last 2 come from here. The remainder is always a whole number of pieces.
    out.append(out.data(), total - out.size());
    return out;
  }
  if (!left.isNumber() || !right.isNumber()) fail("`*` needs two numbers, or a text and a repeat count");
  return left.asNumber() * right.asNumber();
}

// A zero divisor is no failure here: the usual floating-point rules apply, giving an infinity, or
// NaN for 0 / 0.
Value divide(const Value& left, const Value& right) {
  if (!left.isNumber() || !right.isNumber()) fail("`/` needs two numbers");
  return left.asNumber() / right.asNumber();
}

Value add(const Value& left, const Value& right) {
  bool joinable = (left.isText() || left.isNumber()) && (right.isText() || right.isNumber());
  // One text is enough to turn the sum into a join, and the number beside it is formatted as text.
  // Values of other kinds fall through to the failure below.
  if (joinable && (left.isText() || right.isText())) {
    std::string a = textOf(left), b = textOf(right);
    // Checked before joining, so a text over the limit is never built.
    if (a.size() + b.size() > kMaxTextLength) fail("`+` would build a text longer than 16 MiB");
    return a + b;
  }
  if (!left.isNumber() || !right.isNumber()) fail("`+` needs numbers or texts");
  return left.asNumber() + right.asNumber();
}

Value subtract(const Value& left, const Value& right) {
  if (!left.isNumber() || !right.isNumber()) fail("`-` needs two numbers");
  return left.asNumber() - right.asNumber();
}

// A third cut short, so `cbrt` can differ from std::cbrt in the last digits.
constexpr double kThird = 0.33333333333333;

double neg(double x) { return -x; }
double absolute(double x) { return std::fabs(x); }
double squareRoot(double x) { return std::pow(x, 0.5); }
double cubeRoot(double x) { return std::pow(x, kThird); }
// The trigonometric functions work in radians; an angle in degrees goes through `rad` first, as in
// `sin(rad(90))`.
double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }
double tangent(double x) { return std::tan(x); }
double arcSine(double x) { return std::asin(x); }
double arcCosine(double x) { return std::acos(x); }
double arcTangent(double x) { return std::atan(x); }
double hyperbolicSine(double x) { return std::sinh(x); }
double hyperbolicCosine(double x) { return std::cosh(x); }
double ceiling(double x) { return std::ceil(x); }
double flooring(double x) { return std::floor(x); }
double rounding(double x) { return std::round(x); }  // halfway cases away from zero
// Zero gives minus infinity and a negative number NaN; neither raises an evaluation failure.
double naturalLog(double x) { return std::log(x); }
double log10(double x) { return std::log10(x); }
double degrees(double x) { return x * (180.0 / std::numbers::pi); }
double radians(double x) { return x * (std::numbers::pi / 180.0); }
// With one argument there is no x to pair with: atan2(y) is taken as atan2(y, 1).
double arcTangent2(double y) { return std::atan2(y, 1.0); }

bool isText(const Value& token, char c) {
  return token.isText() && token.asText().size() == 1 && token.asText()[0] == c;
}

// Null means the token is no operator. The pointer leads into the static table, so it stays valid
// after the call.
const Operator* operatorOf(const Value& token) {
  if (!token.isText() || token.asText().size() != 1) return nullptr;
  const auto& table = operators();
  auto it = table.find(token.asText()[0]);
  return it == table.end() ? nullptr : &it->second;
}

// Null means the token is no function. Numbers, operators and names starting with `$` are turned
// away before the table is searched.
double (*functionOf(const Value& token))(double) {
  if (!token.isText() || token.asText().empty() || !isLetter(token.asText()[0])) return nullptr;
  const auto& table = functions();
  auto it = table.find(token.asText());
  return it == table.end() ? nullptr : it->second;
}

// Also true for function names, so solvePostfix() asks functionOf() first and treats only the
// remaining names as variables.
bool isName(const Value& token) {
  if (!token.isText() || token.asText().empty()) return false;
  char c = token.asText()[0];
  return isLetter(c) || c == '$';
}

// One-character tokens are shared texts, made once, so tokenizing allocates only for names.
const Value& charToken(char c) {
  static const std::array<Value, 256> tokens = [] {
    std::array<Value, 256> all;
    for (int i = 0; i < 256; ++i) {
      char ch = static_cast<char>(i);
      all[static_cast<std::size_t>(i)] = Value(std::string_view(&ch, 1));
    }
    return all;
  }();
  // A plain char may be signed; without the cast, bytes above 127 would become wrong indexes.
  return tokens[static_cast<unsigned char>(c)];
}

}  // namespace

const std::map<char, Operator>& operators() {
  // A higher precedence binds tighter. Only `^` groups from the right, so `2^3^2` is 2^9 = 512 and
  // not 64.
  static const std::map<char, Operator> table = {
      {'^', {4, 2, power}}, {'*', {3, 1, multiply}}, {'/', {3, 1, divide}}, {'+', {2, 1, add}}, {'-', {2, 1, subtract}},
  };
  return table;
}

const std::map<std::string, double (*)(double), std::less<>>& functions() {
  // The transparent comparison lets functionOf() search by string view without making a string for
  // each token.
  static const std::map<std::string, double (*)(double), std::less<>> table = {
      {"neg", neg},        {"abs", absolute},    {"sqrt", squareRoot},     {"cbrt", cubeRoot},
      {"sin", sine},       {"cos", cosine},      {"tan", tangent},         {"asin", arcSine},
      {"acos", arcCosine}, {"atan", arcTangent}, {"sinh", hyperbolicSine}, {"cosh", hyperbolicCosine},
      {"ceil", ceiling},   {"floor", flooring},  {"round", rounding},      {"log", naturalLog},
      {"log10", log10},    {"deg", degrees},     {"rad", radians},         {"atan2", arcTangent2},
  };
  return table;
}

std::vector<Value> tokenize(std::string_view expression) {
  std::string text;
  text.reserve(expression.size());
  // Spaces go before the text is cut, so they separate nothing: `1 2` reads as 12.
  for (char c : expression)
    if (!isSpace(c)) text.push_back(c);

  std::vector<Value> tokens;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    // A minus is a sign at the start, after an operator or after `(`; anywhere else it subtracts.
    // In `3*-2` it is a sign, in `3-2` it is not.
    const bool unaryMinus = c == '-' && (i == 0 || isOperatorChar(text[i - 1]) || text[i - 1] == '(');
    // The sign becomes part of the number token and so binds before any operator: `-2^2` is 4.
    if (isDigit(c) || (unaryMinus && i + 1 < n && isDigit(text[i + 1]))) {
      // The number's text runs to the next operator or `)`, whatever lies between; convertNumber()
      // then takes or refuses it as a whole.
      std::size_t end = i + 1;
      while (end < n && !isOperatorChar(text[end]) && text[end] != ')') ++end;
      std::string_view body(text.data() + i, end - i);
      const bool negative = body[0] == '-';
      if (negative) body.remove_prefix(1);
      // A text that is no number makes no token at all.
      if (auto number = convertNumber(body)) tokens.emplace_back(negative ? -*number : *number);
      i = end;
    } else if (unaryMinus) {
      // `-(` becomes a call of the function `neg`. Only the minus is consumed here; the next round
      // reads the `(`.
      if (i + 1 < n && text[i + 1] == '(') {
        tokens.emplace_back("neg");
        ++i;
      } else {
        fail("a unary `-` must stand before a number or `(`");
      }
    } else if (isLetter(c) || c == '$') {
      std::size_t end = i + 1;
      while (end < n && isNameChar(text[end])) ++end;
      tokens.emplace_back(std::string_view(text.data() + i, end - i));
      i = end;
    } else {
      // Operators, parentheses and any unknown character end up here as one-character texts; later
      // stages tell them apart.
      tokens.push_back(charToken(c));
      ++i;
    }
  }
  return tokens;
}

// Values go straight to the output while operators, functions and `(` wait on the stack, so
// `2+3*4` becomes 2 3 4 * +. Parentheses never reach the output.
std::vector<Value> shuntingYard(const std::vector<Value>& tokens) {
  std::vector<Value> output, stack;
  output.reserve(tokens.size());
  for (const Value& token : tokens) {
    if (functionOf(token)) {
      stack.push_back(token);
    } else if (const Operator* o1 = operatorOf(token)) {
      while (!stack.empty()) {
        const Operator* o2 = operatorOf(stack.back());
        if (!o2) break;  // a function name or `(` stops the run
        // Waiting operators that bind tighter, or equally when grouping from the left, must run
        // first. `8-3-2` becomes 8 3 - 2 -, which is 3, while in `2^3^2` the first `^` keeps
        // waiting.
        if (o1->precedence < o2->precedence || (o1->precedence == o2->precedence && o1->associativity == 1)) {
          output.push_back(std::move(stack.back()));
          stack.pop_back();
        } else {
          break;
        }
      }
      stack.push_back(token);
    } else if (isText(token, '(')) {
      stack.push_back(token);
    } else if (isText(token, ')')) {
      while (!stack.empty() && !isText(stack.back(), '(')) {
        output.push_back(std::move(stack.back()));
        stack.pop_back();
      }
      // The loop stops at a `(` or at an empty stack; an empty one means this `)` was never
      // opened.
      if (stack.empty()) fail("Mismatched parentheses");
      stack.pop_back();
      // A function waiting just below the `(` takes the group as its argument and goes out right
      // behind it: `sqrt(9)+1` becomes 9 sqrt 1 +.
      if (!stack.empty() && functionOf(stack.back())) {
        output.push_back(std::move(stack.back()));
        stack.pop_back();
      }
    } else {
      output.push_back(token);
    }
  }
  while (!stack.empty()) {
    // A `(` still waiting after the last token was never closed.
    if (isText(stack.back(), '(') || isText(stack.back(), ')')) fail("Mismatched parentheses");
    output.push_back(std::move(stack.back()));
    stack.pop_back();
  }
  return output;
}

Value solvePostfix(const std::vector<Value>& postfix, const Value& variables) {
  std::vector<Value> stack;
  std::size_t built = 0;  // bytes of text made by operators so far
  for (const Value& token : postfix) {
    if (const Operator* op = operatorOf(token)) {
      if (stack.size() < 2) fail("`" + std::string(token.asText()) + "` needs two operands");
      // The right operand was pushed last, so it comes off first. Swapping the two would break
      // `-`, `/`, `^` and text repeats.
      Value right = std::move(stack.back());
      stack.pop_back();
      Value left = std::move(stack.back());
      stack.pop_back();
      Value result = op->operation(left, right);
      if (result.isText()) {
        // The limit is on the running total, not on what is still held. Four texts of 16 MiB reach
        // exactly 64 MiB and pass; any further text fails.
        built += result.asText().size();
        if (built > kMaxBuiltText) fail("the expression builds more than 64 MiB of text");
      }
      stack.push_back(std::move(result));
    } else if (auto function = functionOf(token)) {
      if (stack.empty()) fail("`" + std::string(token.asText()) + "` needs an argument");
      if (!stack.back().isNumber()) fail("`" + std::string(token.asText()) + "` needs a number");
      // The result replaces its argument, so the stack depth does not change.
      stack.back() = function(stack.back().asNumber());
    } else if (isName(token)) {
      Value value = variables.get(token);
      // A name whose value is not truthy stands for itself as a text, which lets bare words be
      // joined and repeated: `ab*2` then gives `abab`.
      stack.push_back(value.truthy() ? std::move(value) : token);
    } else {
      stack.push_back(token);
    }
  }
  // A complete expression leaves one value. An empty one leaves none and gives an absent value.
  return stack.empty() ? Value() : stack.front();
}

Value solve(std::string_view expression, const Value& variables) {
  return solvePostfix(shuntingYard(tokenize(expression)), variables);
}

}  // namespace quarrow::numrik
