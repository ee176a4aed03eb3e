// Numbers and sizes as text, the same in every locale.
#pragma once

#include <cstdint>
#include <string>

#if defined(__GNUC__)
#define TESSPACK_PRINTF(F, A) __attribute__((format(printf, F, A)))
#else
#define TESSPACK_PRINTF(F, A)
#endif

namespace tesspack::common {

// printf-style formatting into a std::string (C locale for integers; use
// FormatFixed2 for decimals, which never depends on the user's locale).
std::string Format(const char* Fmt, ...) TESSPACK_PRINTF(1, 2);
// A value with exactly two decimals, "." as separator, no grouping.
std::string FormatFixed2(double Value);
// Byte count as display text: "256 KB", "68.36 KB", "1.50 MB", "4 GB".
std::string SizeToText(uint64_t Value);

} // namespace tesspack::common
