// Arithmetic expressions for `!math!` property values: tokenizer, shunting-yard
// reordering and postfix evaluation against a table of named variables.
// Numbers flow through all operators; texts through + (join) and * (repeat).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow::numrik {

using platform::Value;

// Raised when an expression cannot be evaluated. A console line beginning
// "Evaluation failed: " is written first.
struct EvaluationError : EngineError {};

// Limits that keep hostile expressions from eating memory: no text made by `*` or `+`
// may be longer than kMaxTextLength, and one evaluation may make at most kMaxBuiltText
// bytes of text in all. Passing either is an evaluation failure.
inline constexpr std::size_t kMaxTextLength = std::size_t{16} << 20;
inline constexpr std::size_t kMaxBuiltText = std::size_t{64} << 20;

struct Operator {
  int precedence;
  int associativity;  // 1 left, 2 right
  Value (*operation)(const Value& left, const Value& right);
};

// The five operators by character, and the one-argument functions by name.
const std::map<char, Operator>& operators();
const std::map<std::string, double (*)(double), std::less<>>& functions();

// Tokens are values: numbers, names (texts) and one-character texts.
std::vector<Value> tokenize(std::string_view expression);
std::vector<Value> shuntingYard(const std::vector<Value>& tokens);
Value solvePostfix(const std::vector<Value>& postfix, const Value& variables);
// Evaluates an expression; absent for an empty one. Variables may be absent.
Value solve(std::string_view expression, const Value& variables = Value());

}  // namespace quarrow::numrik
