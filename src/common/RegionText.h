// The region text names the file-system region of the device's flash: a
// hexadecimal address (with or without "0x", as datasheets write it), "#"
// and a size, e.g. "08100000 # 256 KB".
#pragma once

#include <cstdint>
#include <string>

namespace tesspack::common {

// The address part (before the first "#", or the whole text), read as
// hexadecimal. Raises RegionAddressError.
uint64_t GetFileSystemAddress(const std::string& RegionText);
// The size part (after the first "#") read with TextToSize; 0 when the text
// holds no "#". Raises RegionSizeError.
int64_t GetFileSystemSize(const std::string& RegionText);
// Reads the region text as an operation will, before it connects: the
// address, and the size when WithSize (Upload and Verify use both, Download
// only the address). False with the message above in Message when a part
// does not read; the parts read go into Address and Size.
bool TryParseRegionText(const std::string& RegionText, bool WithSize, uint64_t& Address,
                        int64_t& Size, std::string& Message);
// TryParseRegionText that raises its message.
void CheckRegionText(const std::string& RegionText, bool WithSize);

// The messages of a region text whose address or size does not read: the
// text quoted and the form expected, e.g.
// Region "0090100000 15 MB": expected ADDRESS # SIZE, for example "0090100000 # 15 MB"
std::string RegionAddressError(const std::string& RegionText);
std::string RegionSizeError(const std::string& RegionText, const std::string& SizeText);

// Bytes named by a size text: a number with an optional unit KB, MB or GB, a
// hexadecimal number with "0x", or a plain number; blanks are ignored, unit
// and prefix in any case. Raises SizeTextError.
int64_t TextToSize(const std::string& Text);
// The message of a size text that does not read: the text quoted, "is not
// a valid size" and the forms a size may take.
std::string SizeTextError(const std::string& Text);

// The region of one operation, read once from its text. A part that does
// not parse keeps its error, raised where the operation first asks for that
// part (inside the session, so the connect and probe lines come first).
class TRegion {
public:
  explicit TRegion(const std::string& Text);
  bool HasAddress() const { return FAddressError.empty(); }
  bool HasSize() const { return FSizeError.empty(); }
  // GetFileSystemAddress / GetFileSystemSize of the text, or their error.
  uint64_t Address() const;
  int64_t Size() const;

private:
  uint64_t FAddress = 0;
  int64_t FSize = 0;
  std::string FAddressError;
  std::string FSizeError;
};

// The size part the program writes into a region text: the largest of GB,
// MB and KB that divides Value exactly, else plain bytes; never decimals.
std::string RegionSizeText(uint64_t Value);

} // namespace tesspack::common
