// Integer arithmetic and the reading of integers from text.
#pragma once

#include <cstdint>
#include <string>

namespace tesspack::common {

uint32_t AlignUp(uint32_t Value, uint32_t Alignment);
uint64_t AlignUp64(uint64_t Value, uint32_t Alignment);
// The platform's 64-bit integer syntax: optional sign, decimal digits, or one
// of the prefixes "$", "x", "X", "0x", "0X" and up to 16 hexadecimal digits
// (2^63 and above read as negative). Nothing may follow.
bool TryStrToInt64(const std::string& Text, int64_t& Value);

} // namespace tesspack::common
