// The file-system image ("Tessera File System", default extension .bin).
//
// All numbers little-endian; every byte no field, name or file data occupies
// reads 0xFF. An image is the directory, the file data and tail padding up to
// the next multiple of 512:
//
//   directory   entries back to back from position 0, then 0xFF; its size is
//               1024 + the sum of all EntrySize, rounded up to 16
//   entry       TFileEntryHeader (18 bytes), the name in Windows-1252 with a
//               zero byte, 0xFF up to EntrySize (a multiple of 4); names use
//               "\" between folders
//   file data   the first file at the directory's end; each next one at the
//               previous end rounded up to 16 or, from 4 GiB on, to 512 with
//               Flags bit 0 set and DataOffset counting 512-byte blocks
//
// A reader finds the name at HeaderSize and the next entry at EntrySize, and
// stops at the first position that does not read "FILE".
#pragma once

#include <cstdint>
#include <string>

#pragma pack(push, 1)

namespace tesspack::image {

struct TFileEntryHeader {
  uint32_t Magic;     // "FILE"
  uint16_t EntrySize; // bytes to the next entry
  uint8_t Reserved;   // 0
  uint8_t Flags;      // bit 0: DataOffset counts 512-byte blocks
  uint32_t DataSize;
  uint32_t DataOffset;
  uint16_t HeaderSize; // 18
};
#pragma pack(pop)
static_assert(sizeof(TFileEntryHeader) == 18, "directory entry header is 18 bytes");

constexpr uint32_t FileEntryMagic = 0x454C4946; // "FILE"
constexpr uint8_t FileEntryFlagBlockOffset = 0x01;
constexpr uint8_t ImageFillByte = 0xFF;
constexpr uint16_t FileEntryHeaderSize = 18;
// The longest name whose EntrySize (a multiple of 4) still fits in 16 bits.
constexpr uint32_t MaxImageNameBytes = 65513;

struct TDirectoryInfo {
  int Count = 0;
  int MaxNameLength = 0; // characters, after decoding
};

// Where an entry's data starts, in bytes.
inline uint64_t EntryDataStart(const TFileEntryHeader& Header) {
  return (Header.Flags & FileEntryFlagBlockOffset) ? uint64_t(Header.DataOffset) * 512
                                                   : Header.DataOffset;
}

// One line of the file tables that Build, Extract and Download log: the name
// padded to the longest name (control characters shown as "\xHH"), a
// blank, and the size text padded to 10.
std::string FileTableLine(const std::string& Name, int MaxNameLength, uint64_t Size);

} // namespace tesspack::image
