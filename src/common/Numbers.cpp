/*
 * Rounds values up to a multiple, and reads a signed 64-bit integer in decimal or hexadecimal,
 * refusing any other character.
 */
#include "common/Numbers.h"

#include <cctype>

namespace tesspack::common {

uint32_t AlignUp(uint32_t Value, uint32_t Alignment) {
  // AlignUp(13, 8) = (20 / 8) * 8 = 16. Alignment must not be zero.
  return ((Value + Alignment - 1) / Alignment) * Alignment;
}

uint64_t AlignUp64(uint64_t Value, uint32_t Alignment) {
  return ((Value + Alignment - 1) / Alignment) * Alignment;
}

bool TryStrToInt64(const std::string& Text, int64_t& Value) {
  size_t I = 0;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) {
    Negative = Text[I] == '-';
    ++I;
  }
  bool Hex = false;
  // A sign may come before the prefix, so "-$10" reads as -16.
  if (I < Text.size() && (Text[I] == '$' || Text[I] == 'x' || Text[I] == 'X')) {
    Hex = true;
    ++I;
  } else if (I + 1 < Text.size() && Text[I] == '0' && (Text[I + 1] == 'x' || Text[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  if (I >= Text.size())
    return false;
  uint64_t Result = 0;
  if (Hex) {
    int Significant = 0;
    for (; I < Text.size(); ++I) {
      char C = Text[I];
      int Digit = std::isdigit(static_cast<unsigned char>(C)) ? C - '0'
                  : (C >= 'a' && C <= 'f')                    ? C - 'a' + 10
                  : (C >= 'A' && C <= 'F')                    ? C - 'A' + 10
                                                              : -1;
      if (Digit < 0)
        return false;
      // Leading zeros do not count toward the limit of 16 digits.
      if (Result != 0 || Digit != 0)
        ++Significant;
      if (Significant > 16)
        return false;
      Result = (Result << 4) | static_cast<uint64_t>(Digit);
    }
    // Sixteen digits may reach 2^63 or more. The cast then makes $FFFFFFFFFFFFFFFF read as -1.
    Value = static_cast<int64_t>(Negative ? (0 - Result) : Result);
    return true;
  }
  // A negative number may reach 2^63, one more than the largest positive number.
  const uint64_t Limit = Negative ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
  for (; I < Text.size(); ++I) {
    char C = Text[I];
    if (!std::isdigit(static_cast<unsigned char>(C)))
      return false;
    uint64_t Digit = static_cast<uint64_t>(C - '0');
    // This checks, before multiplying, that Result * 10 + Digit stays within Limit.
    if (Result > (Limit - Digit) / 10)
      return false;
    Result = Result * 10 + Digit;
  }
  Value = static_cast<int64_t>(Negative ? (0 - Result) : Result);
  return true;
}

} // namespace tesspack::common
