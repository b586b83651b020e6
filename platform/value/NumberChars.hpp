// Doubles to text and back in the C locale, as std::to_chars / std::from_chars do. A standard
// library without their floating-point forms (libc++ 13, which the web build's Emscripten
// ships) gets a fallback on fast_float and snprintf that gives the same results and errors.
#pragma once

#include <charconv>
#include <system_error>

#if !defined(__cpp_lib_to_chars)
#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdio>
#endif

namespace platform {

#if !defined(__cpp_lib_to_chars)
namespace detail {
inline fast_float::chars_format fastFormat(std::chars_format fmt) {
  switch (fmt) {
    case std::chars_format::fixed: return fast_float::chars_format::fixed;
    case std::chars_format::scientific: return fast_float::chars_format::scientific;
    default: return fast_float::chars_format::general;
  }
}
// Whether the text fast_float read names a non-zero number (so that a zero result underflowed).
inline bool hasNonZeroDigit(const char* first, const char* last) {
  for (const char* p = first; p != last && *p != 'e' && *p != 'E'; ++p)
    if (*p >= '1' && *p <= '9') return true;
  return false;
}
}  // namespace detail
#endif

// As std::from_chars for double: on result_out_of_range `value` is left as it was.
inline std::from_chars_result fromChars(const char* first, const char* last, double& value,
                                        std::chars_format fmt = std::chars_format::general) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, value, fmt);
#else
  double read = 0;
  auto r = fast_float::from_chars(first, last, read, detail::fastFormat(fmt));
  if (r.ec != std::errc()) return {r.ptr, r.ec};
  if (std::isinf(read) || (read == 0 && detail::hasNonZeroDigit(first, r.ptr)))
    return {r.ptr, std::errc::result_out_of_range};
  value = read;
  return {r.ptr, std::errc()};
#endif
}

// As std::to_chars for double with a format and a precision.
inline std::to_chars_result toChars(char* first, char* last, double value, std::chars_format fmt, int precision) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(first, last, value, fmt, precision);
#else
  const char* format = fmt == std::chars_format::fixed        ? "%.*f"
                       : fmt == std::chars_format::scientific ? "%.*e"
                                                              : "%.*g";
  int n = std::snprintf(first, static_cast<std::size_t>(last - first), format, precision, value);
  if (n < 0 || n >= last - first) return {last, std::errc::value_too_large};
  return {first + n, std::errc()};
#endif
}

}  // namespace platform
