/*
 * Turns numbers and byte counts into text. Format measures a printf-style result, then fills a
 * string of exactly that size. FormatFixed2 writes two decimals with to_chars, so the user's
 * locale never changes them. SizeToText picks a unit and uses Format for its hundredths.
 */
#include "common/Format.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <system_error>

namespace tesspack::common {

std::string Format(const char* Fmt, ...) {
  va_list Args;
  va_start(Args, Fmt);
  va_list Copy;
  va_copy(Copy, Args);
  // Measuring with a null buffer uses up a va_list, so it works on a copy and Args stays ready for
  // the second pass.
  int Length = std::vsnprintf(nullptr, 0, Fmt, Copy);
  va_end(Copy);
  // A negative length, which vsnprintf returns on an encoding error, gives an empty string.
  std::string Result(Length > 0 ? static_cast<size_t>(Length) : 0, '\0');
  if (Length > 0)
    std::vsnprintf(Result.data(), Result.size() + 1, Fmt, Args);
  va_end(Args);
  return Result;
}

std::string FormatFixed2(double Value) {
  char Buffer[64];
  auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, std::chars_format::fixed, 2);
  if (Result.ec != std::errc())
    return "0.00";
  return std::string(Buffer, Result.ptr);
}

std::string SizeToText(uint64_t Value) {
  uint64_t Divisor;
  const char* Unit;
  if (Value >= (uint64_t(1) << 30)) {
    Divisor = uint64_t(1) << 30;
    Unit = "GB";
  } else if (Value >= (uint64_t(1) << 20)) {
    Divisor = uint64_t(1) << 20;
    Unit = "MB";
  } else {
    Divisor = 1024;
    Unit = "KB";
  }
  if (Value % Divisor == 0)
    return std::to_string(Value / Divisor) + " " + Unit;
  // Hundredths rounded half up, in integers so no binary fraction can tip it.
  uint64_t Whole = Value / Divisor;
  // For 1000 bytes, Divisor is 1024, Whole is 0 and Fraction is (100000 + 512) / 1024 = 98, which
  // gives "0.98 KB".
  unsigned Fraction = static_cast<unsigned>(((Value % Divisor) * 100 + Divisor / 2) / Divisor);
  // Rounding reaches 100 only just below the next whole unit: 1023 bytes gives (102300 + 512) /
  // 1024 = 100, so the result becomes "1.00 KB".
  if (Fraction == 100) {
    ++Whole;
    Fraction = 0;
  }
  return std::to_string(Whole) + Format(".%02u ", Fraction) + Unit;
}

} // namespace tesspack::common
