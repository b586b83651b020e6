// Console reporting: builds each line from style, prefix and message and hands it
// to the platform console. error() resets the indentation and throws EngineError.
#include "Quarrow/quarrow_core/external/tellwick.hpp"

#include "quarrow_platform/console/Console.hpp"

namespace quarrow::tellwick {

// A macro rather than a constant, because it must join with the neighbouring string literals at
// compile time.
#define ESC "\x1b"

bool allowCodeTags = true;
const std::string BOLD = ESC "[1m";
const std::string LIGHT = ESC "[2m";
const std::string CODE = ESC "[35m";
const std::string RESET = ESC "[30m" ESC "[0m";
const std::string ERROR_STYLE = ESC "[31m" ESC "[1m";
const std::string INDENT_UNIT = ESC "[2m  " ESC "[0m";

namespace {
// The prefix is derived from the level, so every change of the level must be followed by
// rebuildPrefix().
int level = 0;
std::string prefix;

void rebuildPrefix() {
  prefix.clear();
  // A level below zero gives an empty prefix, but the number itself is kept: after one dedent()
  // too many, the next indent() only returns to zero.
  for (int i = 0; i < level; ++i) prefix += INDENT_UNIT;
}
}  // namespace

std::string applyCodeTags(std::string_view text, std::string_view style) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find('`', pos);
    // With no opening backquote, npos is passed on as the closing position, so the one test below
    // covers both a missing and an unpaired backquote. The rest is then copied unchanged.
    std::size_t close = open == std::string_view::npos ? open : text.find('`', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    out += CODE;
    out.append(text.substr(open + 1, close - open - 1));
    // The surrounding style is written again because the code colour would otherwise run on into
    // the text after the span.
    out.append(style);
    pos = close + 1;
  }
  return out;
}

std::string withoutStyles(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      // Steps over `ESC [` and then up to the final byte, which the outer loop's own increment
      // skips. A sequence cut off at the end of the line is dropped.
      i += 2;
      while (i < line.size() && !(line[i] >= '@' && line[i] <= '~')) ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

namespace {
// Builds the line write() hands to the console; empty for an unknown kind.
std::string consoleLine(const Value& message, int kind, std::optional<std::string_view> style) {
  std::string_view s =
      style ? *style : (kind == kError || kind == kAlert ? std::string_view(ERROR_STYLE) : std::string_view(RESET));
  std::string text = message.toString();
  if (allowCodeTags) text = applyCodeTags(text, s);
  std::string line;
  switch (kind) {
    // An error line takes no indentation prefix, unlike the two kinds below.
    case kError: line.append(s).append("Error: ").append(text).append("\n(aborting)").append(RESET); break;
    case kPlain: line.append(prefix).append(s).append(text).append(ESC "[0m"); break;
    case kAlert: line.append(prefix).append(s).append(text).append(RESET); break;
    default: break;
  }
  return line;
}
}  // namespace

// Kind kError only prints here; throwing is left to error().
void write(const Value& message, int kind, std::optional<std::string_view> style) {
  std::string line = consoleLine(message, kind, style);
  if (!line.empty()) platform::console::writeLine(line);
}

void error(const Value& message) {
  std::string line = consoleLine(message, kError, std::nullopt);
  platform::console::writeLine(line);
  // Must come before the throw, so that whoever catches the error prints from the left margin
  // again.
  resetIndent();
  throw EngineError(withoutStyles(line));
}

void print(const Value& message, std::optional<std::string_view> style) { write(message, kPlain, style); }
void alert(const Value& message, std::optional<std::string_view> style) { write(message, kAlert, style); }

void indent() {
  ++level;
  rebuildPrefix();
}
void dedent() {
  --level;
  rebuildPrefix();
}
void resetIndent() {
  level = 0;
  rebuildPrefix();
}
int indentLevel() { return level; }

void writeBase(const Value& message) {
  int saved = level;
  // The level is set to zero just for this line, then restored with its prefix.
  level = 0;
  rebuildPrefix();
  write(message, kPlain);
  level = saved;
  rebuildPrefix();
}

void separate() { writeBase("\n" ESC "[1m----------" + RESET); }

}  // namespace quarrow::tellwick
