// Console reporting for the engine: coloured warnings and errors, an indentation
// level shared by the whole program, and the engine error that stops an operation.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Quarrow/quarrow_core/external/engine_error.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow {

namespace tellwick {

using platform::Value;

// Message kinds for write().
inline constexpr int kError = -1;
inline constexpr int kPlain = 1;
inline constexpr int kAlert = 2;

// When true, backquoted spans in messages are shown in the code colour.
extern bool allowCodeTags;

extern const std::string BOLD;   // ESC [1m
extern const std::string LIGHT;  // ESC [2m
extern const std::string CODE;   // ESC [35m (magenta: readable on dark and light terminals)
extern const std::string RESET;  // ESC [30m ESC [0m

// The pieces the module writes with (exposed for tests and tools).
extern const std::string ERROR_STYLE;  // ESC [31m ESC [1m
extern const std::string INDENT_UNIT;  // ESC [2m, two blanks, ESC [0m

void write(const Value& message, int kind, std::optional<std::string_view> style = std::nullopt);
[[noreturn]] void error(const Value& message);
void print(const Value& message, std::optional<std::string_view> style = std::nullopt);
void alert(const Value& message, std::optional<std::string_view> style = std::nullopt);
void indent();
void dedent();
void resetIndent();
int indentLevel();
void writeBase(const Value& message);
void separate();

// The message text with backquoted spans coloured (as write() does it).
std::string applyCodeTags(std::string_view text, std::string_view style);

// A console line without its colour and style sequences (ESC [ ... final byte).
std::string withoutStyles(std::string_view line);

}  // namespace tellwick
}  // namespace quarrow
