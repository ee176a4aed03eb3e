/*
 * Reads region texts of the form "ADDRESS # SIZE" and writes their size part back out. The address
 * is the text before the first "#", read as hexadecimal into 64 bits; the size is the text after
 * it, read as bytes. Throwing functions such as GetFileSystemAddress, CheckRegionText and
 * TextToSize wrap the Try helpers and raise the message those produce. TRegion reads both parts
 * once and keeps each part's error until that part is asked for. RegionSizeText goes the other
 * way, from a byte count to size text.
 */
#include "common/RegionText.h"

#include <cstdint>

#include "common/Common.h"
#include "common/Error.h"

namespace tesspack::common {

namespace {

const char* const RegionExample = "0090100000 # 15 MB";

int HexDigit(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  return -1;
}

// Hexadecimal digits, optionally after "0x", that fit 64 bits; leading zeros
// are not significant.
bool TryHexAddress(const std::string& Text, uint64_t& Value) {
  std::string Digits = Trim(Text);
  // A text that is only "0x" becomes empty here and is rejected below, as is a blank text.
  if (StartsText("0x", Digits))
    Digits.erase(0, 2);
  if (Digits.empty())
    return false;
  uint64_t Result = 0;
  for (char C : Digits) {
    const int Digit = HexDigit(C);
    // A Result above UINT64_MAX >> 4 would lose its top bits on the next shift, so a 17th
    // significant digit fails. Leading zeros keep Result at 0, so any number of them passes.
    if (Digit < 0 || Result > (UINT64_MAX >> 4))
      return false;
    Result = Result << 4 | static_cast<uint64_t>(Digit);
  }
  Value = Result;
  return true;
}

std::string AddressPart(const std::string& RegionText) {
  const size_t Hash = RegionText.find('#');
  return Hash == std::string::npos ? RegionText : RegionText.substr(0, Hash);
}

// The size part; false when the text holds no "#".
bool SizePart(const std::string& RegionText, std::string& Part) {
  const size_t Hash = RegionText.find('#');
  if (Hash == std::string::npos)
    return false;
  Part = Trim(RegionText.substr(Hash + 1));
  return true;
}

bool TryScaled(const std::string& Number, int64_t Unit, int64_t& Value) {
  int64_t Count = 0;
  if (!TryStrToInt64(Number, Count))
    return false;
  // A count so large that it leaves the 64-bit range names no size at all.
  if (Count > INT64_MAX / Unit || Count < INT64_MIN / Unit)
    return false;
  Value = Count * Unit;
  return true;
}

bool TryTextToSize(const std::string& Text, int64_t& Value) {
  // Blanks are stripped first so that "15 MB" becomes "15MB" and the unit is its last two
  // characters.
  std::string S;
  for (char C : Text)
    if (C != ' ')
      S += C;
  S = Trim(S);
  // Body is "15" for "15MB". For texts shorter than two characters it is empty, but then no unit
  // can match anyway.
  const std::string Body = S.size() >= 2 ? S.substr(0, S.size() - 2) : std::string();
  if (EndsText("GB", S))
    return TryScaled(Body, int64_t(1) << 30, Value);
  if (EndsText("MB", S))
    return TryScaled(Body, int64_t(1) << 20, Value);
  if (EndsText("KB", S))
    return TryScaled(Body, 1024, Value);
  if (StartsText("0x", S)) {
    // The "0x" is replaced by "$" so that TryStrToInt64 reads the rest as hexadecimal.
    std::string Hex = "$";
    Hex.append(S, 2, std::string::npos);
    return TryStrToInt64(Hex, Value);
  }
  return TryStrToInt64(S, Value);
}

} // namespace

std::string RegionAddressError(const std::string& RegionText) {
  return Format("Region \"%s\": expected ADDRESS # SIZE, for example \"%s\"",
                Trim(RegionText).c_str(), RegionExample);
}

std::string RegionSizeError(const std::string& RegionText, const std::string& SizeText) {
  return Format("Region \"%s\": ", Trim(RegionText).c_str()) + SizeTextError(SizeText);
}

std::string SizeTextError(const std::string& Text) {
  return Format("\"%s\" is not a valid size (expected whole bytes, KB, MB or GB, for example "
                "\"15 MB\")",
                Trim(Text).c_str());
}

uint64_t GetFileSystemAddress(const std::string& RegionText) {
  uint64_t Address = 0;
  if (!TryHexAddress(AddressPart(RegionText), Address))
    throw EError(RegionAddressError(RegionText));
  return Address;
}

int64_t GetFileSystemSize(const std::string& RegionText) {
  std::string Part;
  // A text without "#" is not an error here; its size is simply 0.
  if (!SizePart(RegionText, Part))
    return 0;
  int64_t Size = 0;
  if (!TryTextToSize(Part, Size))
    throw EError(RegionSizeError(RegionText, Part));
  return Size;
}

bool TryParseRegionText(const std::string& RegionText, bool WithSize, uint64_t& Address,
                        int64_t& Size, std::string& Message) {
  if (!TryHexAddress(AddressPart(RegionText), Address)) {
    Message = RegionAddressError(RegionText);
    return false;
  }
  std::string Part;
  Size = 0;
  // The size is checked only when it is wanted and a "#" is present; otherwise Size stays 0 and
  // the call succeeds.
  if (WithSize && SizePart(RegionText, Part) && !TryTextToSize(Part, Size)) {
    Message = RegionSizeError(RegionText, Part);
    return false;
  }
  return true;
}

TRegion::TRegion(const std::string& Text) {
  // Each part is caught separately, so a bad address does not hide a bad size. A failed part keeps
  // its value of 0.
  try {
    FAddress = GetFileSystemAddress(Text);
  } catch (const EError& E) {
    FAddressError = E.what();
  }
  try {
    FSize = GetFileSystemSize(Text);
  } catch (const EError& E) {
    FSizeError = E.what();
  }
}

uint64_t TRegion::Address() const {
  if (!FAddressError.empty())
    throw EError(FAddressError);
  return FAddress;
}

int64_t TRegion::Size() const {
  if (!FSizeError.empty())
    throw EError(FSizeError);
  return FSize;
}

void CheckRegionText(const std::string& RegionText, bool WithSize) {
  uint64_t Address = 0;
  int64_t Size = 0;
  std::string Message;
  if (!TryParseRegionText(RegionText, WithSize, Address, Size, Message))
    throw EError(Message);
}

int64_t TextToSize(const std::string& Text) {
  int64_t Value = 0;
  if (!TryTextToSize(Text, Value))
    throw EError(SizeTextError(Text));
  return Value;
}

std::string RegionSizeText(uint64_t Value) {
  constexpr uint64_t GiB = uint64_t(1) << 30, MiB = uint64_t(1) << 20, KiB = 1024;
  // Units are tried from largest to smallest. 1572864 is not a whole number of GB or MB, so it
  // becomes "1536 KB"; 0 yields "0 GB".
  if (Value % GiB == 0)
    return Format("%llu GB", static_cast<unsigned long long>(Value / GiB));
  if (Value % MiB == 0)
    return Format("%llu MB", static_cast<unsigned long long>(Value / MiB));
  if (Value % KiB == 0)
    return Format("%llu KB", static_cast<unsigned long long>(Value / KiB));
  return Format("%llu", static_cast<unsigned long long>(Value));
}

} // namespace tesspack::common
