/*
 * Test helpers for the converter: they build byte buffers (fixture files, joined parts, seeded
 * word-like text or noise), run the converter or recompressor on them through memory streams, and
 * check the output's layout. ParsePackage copies the fixed header and the segment table out of the
 * bytes and checks that segment data follows the table back to back. Unpack then takes one table
 * entry and returns its bytes, either copied as stored or LZ4-decompressed. Each check adds a
 * gtest failure instead of throwing, so a test keeps running and reports every broken rule.
 */
#include "support/ConvertTestUtil.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>
#include <lz4.h>

#include "convert/Elf.h"

using namespace tesspack::common;
using namespace tesspack::convert;

std::string FixturePath(const std::string& Name) {
  // The directory is joined by plain concatenation, so ELF_DATA_DIR has to end in a path separator
  // for the result to name a file inside it.
  return std::string(ELF_DATA_DIR) + Name;
}

TBytes ReadBytes(const std::string& FileName) {
  TMemoryStream Stream;
  Stream.LoadFromFile(FileName);
  return Stream.Data();
}

TMemoryStream MemoryFrom(const TBytes& Bytes) {
  TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  // Rewound so that the consumer reads from the first byte.
  Stream.SetPosition(0);
  return Stream;
}

TBytes Join(std::initializer_list<TBytes> Parts) {
  // Through a stream rather than vector::insert, which g++ 12 at -O3 warns
  // about wrongly.
  TMemoryStream Stream;
  for (const TBytes& Part : Parts)
    Stream.WriteBuffer(Part.data(), static_cast<int64_t>(Part.size()));
  return Stream.Data();
}

uint32_t GetU32(const TBytes& Bytes, size_t At) {
  uint32_t Value;
  // Host byte order; the caller must keep At + 4 within the buffer.
  std::memcpy(&Value, Bytes.data() + At, 4);
  return Value;
}

void PutU16(TBytes& Bytes, size_t At, uint16_t Value) {
  // Host byte order; the caller must keep At + 2 (or At + 4 below) within the buffer.
  std::memcpy(Bytes.data() + At, &Value, 2);
}
void PutU32(TBytes& Bytes, size_t At, uint32_t Value) {
  std::memcpy(Bytes.data() + At, &Value, 4);
}

TBytes TextLikeBytes(size_t Count, uint32_t Seed) {
  static const char* const Words[] = {"the ",   "file ",    "system ", "device ", "press ", "key ",
                                      "load ",  "program ", "screen ", "of ",     "and ",   "to ",
                                      "menu. ", "battery ", "list\n",  "a ",      "is ",    "RAM "};
  std::mt19937 Random(Seed);
  TBytes Bytes;
  while (Bytes.size() < Count) {
    const char* Word = Words[Random() % (sizeof(Words) / sizeof(Words[0]))];
    Bytes.insert(Bytes.end(), Word, Word + std::strlen(Word));
  }
  // Trims the overshoot of the last word: for Count 5 after "the " and "file " (9 bytes), this
  // keeps "the f".
  Bytes.resize(Count);
  return Bytes;
}

TBytes RandomBytes(size_t Count, uint32_t Seed) {
  std::mt19937 Random(Seed);
  TBytes Bytes(Count);
  for (uint8_t& B : Bytes)
    B = static_cast<uint8_t>(Random());
  return Bytes;
}

TBytes Convert(const TBytes& Elf, bool Compress) {
  TMemoryStream Input = MemoryFrom(Elf), Output;
  ConvertElfToTqx(Input, Output, Compress);
  // The converter must leave the output stream's position at its end.
  EXPECT_EQ(Output.Position(), Output.Size());
  return Output.Data();
}

TBytes Recompress(const TBytes& Package) {
  TMemoryStream Input = MemoryFrom(Package), Output;
  CompressTqx(Input, Output);
  EXPECT_EQ(Output.Position(), Output.Size());
  return Output.Data();
}

TPackage ParsePackage(const TBytes& Package) {
  TPackage Result;
  if (Package.size() < sizeof(TTqxHeader)) {
    ADD_FAILURE() << "package shorter than its header";
    return Result;
  }
  std::memcpy(&Result.Header, Package.data(), sizeof(TTqxHeader));
  EXPECT_EQ(Result.Header.Magic, TqxMagic);
  // Computed in 64 bits so that a huge SegmentCount cannot wrap before it is compared with the
  // package size.
  uint64_t Expected =
      sizeof(TTqxHeader) + uint64_t(Result.Header.SegmentCount) * sizeof(TTqxSegment);
  if (Expected > Package.size()) {
    ADD_FAILURE() << "segment table reaches past the package";
    return Result;
  }
  Result.Segments.resize(Result.Header.SegmentCount);
  std::memcpy(Result.Segments.data(), Package.data() + sizeof(TTqxHeader),
              Result.Segments.size() * sizeof(TTqxSegment));
  for (size_t I = 0; I < Result.Segments.size(); ++I) {
    const TTqxSegment& S = Result.Segments[I];
    // The first segment must start right after the table, and each later one where the previous
    // stored bytes end: Offset 100 with StoredSize 40 makes the next expected Offset 140.
    EXPECT_EQ(S.Offset, Expected) << "segment " << I;
    EXPECT_LE(S.StoredSize, S.Size) << "segment " << I;
    Expected = uint64_t(S.Offset) + S.StoredSize;
  }
  EXPECT_EQ(Package.size(), Expected) << "package must end after the last stored bytes";
  return Result;
}

TBytes Unpack(const TBytes& Package, const TTqxSegment& Segment) {
  // The sum is taken in 64 bits so that it cannot wrap past the check.
  if (uint64_t(Segment.Offset) + Segment.StoredSize > Package.size()) {
    ADD_FAILURE() << "stored bytes reach past the package";
    return {};
  }
  const uint8_t* Stored = Package.data() + Segment.Offset;
  // Equal sizes mean the segment was stored as is, while a StoredSize below Size means an LZ4
  // block.
  if (Segment.StoredSize == Segment.Size)
    return TBytes(Stored, Stored + Segment.Size);
  TBytes Unpacked(Segment.Size);
  int Got = LZ4_decompress_safe(
      reinterpret_cast<const char*>(Stored), reinterpret_cast<char*>(Unpacked.data()),
      static_cast<int>(Segment.StoredSize), static_cast<int>(Segment.Size));
  EXPECT_EQ(Got, static_cast<int>(Segment.Size)) << "LZ4 block must unpack to exactly Size bytes";
  return Unpacked;
}
