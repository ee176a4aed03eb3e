// Helpers shared by the convert and image tests: fixtures, synthetic programs,
// package parsing with its layout checks, and unpacking of stored segments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/Stream.h"
#include "convert/Tqx.h"
#include "support/TestFiles.h"
#include "synthetic/ElfMaker.h"

using TBytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& Name); // a file of tests/data/elf
TBytes ReadBytes(const std::string& FileName);
tesspack::common::TMemoryStream MemoryFrom(const TBytes& Bytes);
// The parts back to back.
TBytes Join(std::initializer_list<TBytes> Parts);

uint32_t GetU32(const TBytes& Bytes, size_t At);
void PutU16(TBytes& Bytes, size_t At, uint16_t Value);
void PutU32(TBytes& Bytes, size_t At, uint32_t Value);

// Bytes that look like program text (words and blanks), and noise.
TBytes TextLikeBytes(size_t Count, uint32_t Seed);
TBytes RandomBytes(size_t Count, uint32_t Seed);

// Runs the converter on ELF bytes / the recompressor on package bytes.
TBytes Convert(const TBytes& Elf, bool Compress);
TBytes Recompress(const TBytes& Package);

// A package's header and table; records a test failure for every broken
// layout rule (offsets back to back from the table's end, StoredSize never
// above Size, the package ending after the last stored bytes).
struct TPackage {
  tesspack::convert::TTqxHeader Header{};
  std::vector<tesspack::convert::TTqxSegment> Segments;
};
TPackage ParsePackage(const TBytes& Package);
// The segment's unpacked bytes: the stored bytes themselves, or the LZ4
// block unpacked by the library (a failure unless it gives exactly Size).
TBytes Unpack(const TBytes& Package, const tesspack::convert::TTqxSegment& Segment);
