// Executable packages (".tqx"): the RAM address of a program's vector table
// and its segments, each stored raw or as one raw LZ4 block.
//
// Layout, little-endian, back to back: TTqxHeader, SegmentCount records of
// TTqxSegment, then the stored bytes of every segment in table order.
// StoredSize == Size: the bytes are the segment itself; StoredSize < Size:
// they are an LZ4 block that unpacks to exactly Size bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "common/Stream.h"

#pragma pack(push, 1)

namespace tesspack::convert {

struct TTqxHeader {
  uint32_t Magic;        // "TQX" and a zero byte
  uint32_t VectorTable;  // RAM address of the interrupt vector table
  uint32_t SegmentCount; // number of TTqxSegment records
};

struct TTqxSegment {
  uint32_t Address;    // RAM address to place the segment at
  uint32_t Size;       // bytes when unpacked
  uint32_t Offset;     // of the stored bytes, from the start of the package
  uint32_t StoredSize; // bytes stored at Offset
};
#pragma pack(pop)

static_assert(sizeof(TTqxHeader) == 12);
static_assert(sizeof(TTqxSegment) == 16);

constexpr uint32_t TqxMagic = 0x00585154; // "TQX\0"
// Output buffer for one segment's LZ4 block while converting.
constexpr int TqxCompressCapacity = 32 * 1024 * 1024;

// Writes an executable package made from the ELF file that occupies Input
// from position 0 (and has passed CheckElfFile) at Output's position, and
// leaves Output at its end. Compress stores each segment as an LZ4 block
// where that makes it smaller.
void ConvertElfToTqx(common::TStream& Input, common::TStream& Output, bool Compress);

// Writes the package at Input's position again at Output's position, with
// every uncompressed segment compressed where that makes it smaller, and
// leaves Output at its end. "Stream read error" when the package is shorter
// than its header, table or stored bytes claim; "The executable package is
// damaged: its segments overlap" when they claim more stored bytes than
// the package holds after its table.
void CompressTqx(common::TStream& Input, common::TStream& Output);

// Reads the header and the segment table of the package of Size bytes at
// Stream's position; "Stream read error" when the table reaches past Size.
// The header's Magic is not tested.
void ReadTqxSegments(common::TStream& Stream, int64_t Size, TTqxHeader& Header,
                     std::vector<TTqxSegment>& Segments);

} // namespace tesspack::convert
