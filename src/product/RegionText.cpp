#include "product/RegionText.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "common/Format.h"
#include "common/Text.h"

namespace tesspack::product {

using namespace common;

namespace {

const char* const RegionExample = "0090100000 # 15 MB";

// Digits of Base that fill Digits exactly and fit 64 bits (leading zeros
// are not significant): no sign, no blank, no prefix.
bool ReadDigits(std::string_view Digits, int Base, uint64_t& Value) {
  const char* End = Digits.data() + Digits.size();
  const auto [Stop, Error] = std::from_chars(Digits.data(), End, Value, Base);
  return Error == std::errc() && Stop == End;
}

bool StartsWithHexPrefix(std::string_view Text) {
  return Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
}

// The address part (before the first "#", or the whole text): hexadecimal,
// optionally after "0x".
bool ReadAddress(const std::string& Part, uint64_t& Address) {
  const std::string Trimmed = Trim(Part);
  std::string_view Digits = Trimmed;
  if (StartsWithHexPrefix(Digits))
    Digits.remove_prefix(2);
  return ReadDigits(Digits, 16, Address);
}

// A signed 64-bit number: a sign, then decimal digits, or hexadecimal ones
// after "$", "x" or "0x" (any case); hexadecimal takes all 64 bits, so one
// of 2^63 or more reads as negative.
bool ReadNumber(std::string_view Text, int64_t& Value) {
  bool Negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) {
    Negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  uint64_t Magnitude = 0;
  if (!Text.empty() && (Text[0] == '$' || Text[0] == 'x' || Text[0] == 'X')) {
    Text.remove_prefix(1);
  } else if (StartsWithHexPrefix(Text)) {
    Text.remove_prefix(2);
  } else {
    const uint64_t Limit = Negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (!ReadDigits(Text, 10, Magnitude) || Magnitude > Limit)
      return false;
    Value = static_cast<int64_t>(Negative ? 0 - Magnitude : Magnitude);
    return true;
  }
  if (!ReadDigits(Text, 16, Magnitude))
    return false;
  Value = static_cast<int64_t>(Negative ? 0 - Magnitude : Magnitude);
  return true;
}

bool ReadScaled(std::string_view Number, int64_t Unit, int64_t& Value) {
  int64_t Count = 0;
  if (!ReadNumber(Number, Count))
    return false;
  // A count so large that it leaves the 64-bit range names no size at all.
  if (Count > INT64_MAX / Unit || Count < INT64_MIN / Unit)
    return false;
  Value = Count * Unit;
  return true;
}

bool ReadSize(const std::string& Text, int64_t& Value) {
  std::string Joined;
  for (char C : Text)
    if (C != ' ')
      Joined += C;
  const std::string S = Trim(Joined);
  const std::string_view Body = std::string_view(S).substr(0, S.size() >= 2 ? S.size() - 2 : 0);
  // A unit wins over the "0x" prefix: "0x10 KB" is 16 KB.
  if (EndsText("GB", S))
    return ReadScaled(Body, int64_t(1) << 30, Value);
  if (EndsText("MB", S))
    return ReadScaled(Body, int64_t(1) << 20, Value);
  if (EndsText("KB", S))
    return ReadScaled(Body, 1024, Value);
  return ReadNumber(S, Value);
}

std::string SizeMessage(const std::string& Text) {
  return Format("\"%s\" is not a valid size (expected whole bytes, KB, MB or GB, for example "
                "\"15 MB\")",
                Trim(Text).c_str());
}

} // namespace

TParsed<TRegion> ParseRegion(const std::string& Text, TRegionParts Parts) {
  const size_t Hash = Text.find('#');
  uint64_t Address = 0;
  if (!ReadAddress(Text.substr(0, Hash), Address))
    return TParsed<TRegion>::Failure(
        Format("Region \"%s\": expected ADDRESS # SIZE, for example \"%s\"", Trim(Text).c_str(),
               RegionExample));
  if (Hash == std::string::npos)
    return TParsed<TRegion>::Value(TRegion(Address, 0));
  const std::string SizePart = Trim(Text.substr(Hash + 1));
  int64_t Size = 0;
  if (ReadSize(SizePart, Size))
    return TParsed<TRegion>::Value(TRegion(Address, Size));
  if (Parts == TRegionParts::Address)
    return TParsed<TRegion>::Value(TRegion(Address, std::nullopt));
  return TParsed<TRegion>::Failure(Format("Region \"%s\": ", Trim(Text).c_str()) +
                                   SizeMessage(SizePart));
}

TParsed<int64_t> ParseSize(const std::string& Text) {
  int64_t Size = 0;
  if (!ReadSize(Text, Size))
    return TParsed<int64_t>::Failure(SizeMessage(Text));
  return TParsed<int64_t>::Value(Size);
}

std::string RegionSizeText(uint64_t Value) {
  constexpr uint64_t GiB = uint64_t(1) << 30, MiB = uint64_t(1) << 20, KiB = 1024;
  if (Value % GiB == 0)
    return Format("%llu GB", static_cast<unsigned long long>(Value / GiB));
  if (Value % MiB == 0)
    return Format("%llu MB", static_cast<unsigned long long>(Value / MiB));
  if (Value % KiB == 0)
    return Format("%llu KB", static_cast<unsigned long long>(Value / KiB));
  return Format("%llu", static_cast<unsigned long long>(Value));
}

} // namespace tesspack::product
