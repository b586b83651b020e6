// The engine's error: what stops an operation on a bad map or a bad call, after the
// engine's console line says why. Public, apart from the console module that raises it.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quarrow {

// Raised by tellwick::error after the console line is written. what() gives the
// same line without its colour and style sequences ("Error: ...\n(aborting)"), so a
// program that catches it can show or log why.
struct EngineError : std::exception {
  EngineError() = default;
  explicit EngineError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace quarrow
