// The region text names the file-system region of the device's flash: a
// hexadecimal address (with or without "0x", as datasheets write it), "#"
// and a size, e.g. "08100000 # 256 KB".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/Parsed.h"

namespace tesspack::product {

// The region of one operation as its text reads.
class TRegion {
public:
  // No region: a session that moves no region's bytes (the region probe).
  TRegion() = default;
  TRegion(uint64_t Address, std::optional<int64_t> Size)
      : FHasAddress(true), FAddress(Address), FSize(Size) {}

  bool HasAddress() const { return FHasAddress; }
  // 0 without an address.
  uint64_t Address() const { return FAddress; }
  // False when the size was not asked for and does not read; a text
  // without "#" has the size 0.
  bool HasSize() const { return FSize.has_value(); }
  int64_t Size() const { return FSize.value_or(0); }

private:
  bool FHasAddress = false;
  uint64_t FAddress = 0;
  std::optional<int64_t> FSize;
};

// What an operation needs of the region text: Upload and Verify the address
// and the size, Download only the address (a size that reads still limits
// its scan).
enum class TRegionParts { Address, AddressAndSize };

// The region, or the message of the first part asked for that does not
// read: the text quoted and the form expected, e.g.
// Region "0090100000 15 MB": expected ADDRESS # SIZE, for example "0090100000 # 15 MB"
// Region "08100000 # 1.5 MB": "1.5 MB" is not a valid size (expected ...)
common::TParsed<TRegion> ParseRegion(const std::string& Text, TRegionParts Parts);

// Bytes named by a size text: a number with an optional unit KB, MB or GB, a
// hexadecimal number with "0x", or a plain number; blanks are ignored, unit
// and prefix in any case. A number takes a sign and, for hexadecimal, one of
// the prefixes "$", "x", "0x" (16 significant digits at most, read as
// 64 bits with sign); a decimal one lies in the signed 64-bit range. The
// message quotes the text, says "is not a valid size" and shows the forms.
common::TParsed<int64_t> ParseSize(const std::string& Text);

// The size part the program writes into a region text: the largest of GB,
// MB and KB that divides Value exactly, else plain bytes; never decimals.
std::string RegionSizeText(uint64_t Value);

} // namespace tesspack::product
