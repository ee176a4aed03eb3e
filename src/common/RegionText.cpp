#include "common/RegionText.h"

#include <cstdint>

#include "common/Common.h"
#include "common/Error.h"

namespace tesspack::common {

namespace {

// The platform's 64-bit integer conversion with its own error text, as the
// address part reports it unchanged.
int64_t StrToInt64(const std::string& Text) {
  int64_t Value = 0;
  if (!TryStrToInt64(Text, Value))
    throw EError(Format("''%s'' is not a valid integer value", Text.c_str()));
  return Value;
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
  std::string S;
  for (char C : Text)
    if (C != ' ')
      S += C;
  S = Trim(S);
  const std::string Body = S.size() >= 2 ? S.substr(0, S.size() - 2) : std::string();
  if (EndsText("GB", S))
    return TryScaled(Body, int64_t(1) << 30, Value);
  if (EndsText("MB", S))
    return TryScaled(Body, int64_t(1) << 20, Value);
  if (EndsText("KB", S))
    return TryScaled(Body, 1024, Value);
  if (StartsText("0x", S)) {
    std::string Hex = "$";
    Hex.append(S, 2, std::string::npos);
    return TryStrToInt64(Hex, Value);
  }
  return TryStrToInt64(S, Value);
}

} // namespace

uint64_t GetFileSystemAddress(const std::string& RegionText) {
  const size_t Hash = RegionText.find('#');
  std::string Hex = "$";
  Hex += Trim(Hash == std::string::npos ? RegionText : RegionText.substr(0, Hash));
  return static_cast<uint64_t>(StrToInt64(Hex));
}

int64_t GetFileSystemSize(const std::string& RegionText) {
  const size_t Hash = RegionText.find('#');
  return TextToSize(Hash == std::string::npos ? std::string("0")
                                              : Trim(RegionText.substr(Hash + 1)));
}

TRegion::TRegion(const std::string& Text) {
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
  GetFileSystemAddress(RegionText);
  if (WithSize)
    GetFileSystemSize(RegionText);
}

int64_t TextToSize(const std::string& Text) {
  int64_t Value = 0;
  if (!TryTextToSize(Text, Value))
    throw EError(Format("%s it not a valid size", Text.c_str()));
  return Value;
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

} // namespace tesspack::common
