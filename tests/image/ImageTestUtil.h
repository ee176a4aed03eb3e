// Hand-made directory entries for reader tests and a look into built images.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/Stream.h"
#include "image/ImageFormat.h"

// One directory entry as bytes: the header (HeaderSize bytes: the 18 of
// TFileEntryHeader, then ExtraHeader), the 8-bit name, its zero byte and
// 0xFF up to EntrySize (computed unless given).
inline std::string RawEntry(const std::string& AnsiName, uint32_t DataSize, uint32_t DataOffset,
                            uint8_t Flags = 0, const std::string& ExtraHeader = "",
                            int EntrySize = -1) {
  const size_t HeaderSize = sizeof(tesspack::image::TFileEntryHeader) + ExtraHeader.size();
  const size_t Used = HeaderSize + AnsiName.size() + 1;
  if (EntrySize < 0)
    EntrySize = static_cast<int>((Used + 3) / 4 * 4);
  tesspack::image::TFileEntryHeader Header{};
  Header.Magic = tesspack::image::FileEntryMagic;
  Header.EntrySize = static_cast<uint16_t>(EntrySize);
  Header.Flags = Flags;
  Header.DataSize = DataSize;
  Header.DataOffset = DataOffset;
  Header.HeaderSize = static_cast<uint16_t>(HeaderSize);
  std::string Entry(reinterpret_cast<const char*>(&Header), sizeof(Header));
  Entry += ExtraHeader + AnsiName + '\0';
  if (Entry.size() < static_cast<size_t>(EntrySize))
    Entry.append(static_cast<size_t>(EntrySize) - Entry.size(), '\xFF');
  return Entry;
}

// The header of the entry at Offset of an image held in memory.
inline tesspack::image::TFileEntryHeader HeaderAt(const std::string& Image, size_t Offset) {
  tesspack::image::TFileEntryHeader Header{};
  std::memcpy(&Header, Image.data() + Offset, sizeof(Header));
  return Header;
}

// The bytes as a stream positioned at its start.
inline tesspack::common::TMemoryStream StreamOf(const std::string& Bytes) {
  tesspack::common::TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Stream.SetPosition(0);
  return Stream;
}
