/*
 * Tests for converting a program into a TQX package and for packing an existing package again,
 * checked byte by byte against the layout. A package is a 12-byte header (magic, vector table,
 * segment count), then one 16-byte record per segment (address, size, offset, stored size), then
 * the stored bytes. A stored size below the size marks a compressed block. Packages come from the
 * fixture programs, from built programs, or from MakePackage, and are read back with ParsePackage
 * and Unpack.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "convert/Tqx.h"
#include "support/ConvertTestUtil.h"
#include "support/ErrorOf.h"

using namespace tesspack::common;
using namespace tesspack::convert;

namespace {

// hello.elf's program headers as arm-none-eabi-readelf lists them.
struct TExpectedSegment {
  uint32_t Address;
  uint32_t Size;
  uint32_t FileOffset;
};
// Listed in the order the package keeps them, which is the order of the program headers, not
// sorted by address.
const TExpectedSegment HelloSegments[] = {
    {0x00000000, 0x000, 0x000}, // zeroed data: no bytes in the file
    {0x20000000, 0x004, 0x0C0},
    {0x24000000, 0x7A0, 0x0D0}, // code and text
    {0x30000000, 0x800, 0x870}, // noise
};

TBytes Slice(const TBytes& Bytes, size_t At, size_t Count) {
  return TBytes(Bytes.begin() + static_cast<ptrdiff_t>(At),
                Bytes.begin() + static_cast<ptrdiff_t>(At + Count));
}

// A package written by hand: header, records, then Data as it stands.
TBytes MakePackage(uint32_t Magic, uint32_t Count, const std::vector<TTqxSegment>& Records,
                   const TBytes& Data) {
  TTqxHeader Header{Magic, 0x24000000, Count};
  // The table is sized from Records, not from Count, so a test can declare more or fewer segments
  // than it writes records for.
  TBytes Package(sizeof(Header) + Records.size() * sizeof(TTqxSegment));
  std::memcpy(Package.data(), &Header, sizeof(Header));
  // Skipped for no records, so the header alone is copied.
  if (!Records.empty())
    std::memcpy(Package.data() + sizeof(Header), Records.data(),
                Records.size() * sizeof(TTqxSegment));
  // Data is appended unchanged, so the records' offsets must already count the header and table:
  // 12 + 16 per record, 44 for two.
  return Join({Package, Data});
}

} // namespace

TEST(ConvertElfToTqx, HelloWithAndWithoutCompression) {
  const TBytes Elf = ReadBytes(FixturePath("hello.elf"));
  for (bool Compress : {false, true}) {
    SCOPED_TRACE(Compress ? "compressed" : "uncompressed");
    const TBytes Package = Convert(Elf, Compress);
    TPackage P = ParsePackage(Package);
    EXPECT_EQ(P.Header.VectorTable, 0x24000000u);
    ASSERT_EQ(P.Segments.size(), 4u);
    for (size_t I = 0; I < 4; ++I) {
      const TExpectedSegment& E = HelloSegments[I];
      EXPECT_EQ(P.Segments[I].Address, E.Address);
      EXPECT_EQ(P.Segments[I].Size, E.Size);
      EXPECT_EQ(Unpack(Package, P.Segments[I]), Slice(Elf, E.FileOffset, E.Size))
          << "segment " << I;
    }
    // The empty segment takes no bytes: its offset is that of the next one.
    EXPECT_EQ(P.Segments[0].StoredSize, 0u);
    // A segment that stores nothing still gets an offset, the running end of the data, so offsets
    // never go backwards.
    EXPECT_EQ(P.Segments[0].Offset, P.Segments[1].Offset);
    // Four bytes and noise never shrink; the code does when compressing.
    EXPECT_EQ(P.Segments[1].StoredSize, 4u);
    // 0x800 bytes of noise keep their full size even when compressing, so the stored size equals
    // the size and marks the block as raw.
    EXPECT_EQ(P.Segments[3].StoredSize, 0x800u);
    if (Compress)
      EXPECT_LT(P.Segments[2].StoredSize, 0x7A0u);
    else
      EXPECT_EQ(P.Segments[2].StoredSize, 0x7A0u);
  }
}

TEST(ConvertElfToTqx, WorkedExampleLayout) {
  // Two segments: 8 KiB of text at 0x24000000 that shrinks, 256 bytes of
  // noise at 0x20000000 that does not.
  const TBytes Text = TextLikeBytes(8192, 1), Noise = RandomBytes(256, 2);
  const TBytes Package = Convert(MakeElf({{0x24000000, Text}, {0x20000000, Noise}}), true);
  TPackage P = ParsePackage(Package);
  ASSERT_EQ(P.Segments.size(), 2u);
  const uint32_t Block = P.Segments[0].StoredSize;
  ASSERT_GT(Block, 0u);
  ASSERT_LT(Block, 8192u);

  // Magic "TQX\0", then the vector table 0x24000000 and the count 2, each as little-endian 32-bit
  // words.
  const TBytes Head = {'T', 'Q', 'X', 0, 0x00, 0x00, 0x00, 0x24, 0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(Slice(Package, 0, 12), Head);
  // Data begins at 12 + 2 × 16 = 0x2C; the noise follows the compressed block at 0x2C + Block and
  // keeps its 256 bytes.
  const uint32_t Expected[] = {0x24000000, 8192, 0x2C, Block, 0x20000000, 256, 0x2C + Block, 256};
  for (size_t I = 0; I < 8; ++I)
    EXPECT_EQ(GetU32(Package, 12 + 4 * I), Expected[I]) << "word " << I;
  EXPECT_EQ(Package.size(), 0x2C + Block + 256);
  EXPECT_EQ(Unpack(Package, P.Segments[0]), Text);
  EXPECT_EQ(Slice(Package, 0x2C + Block, 256), Noise);
}

TEST(ConvertElfToTqx, ThreeSegmentsUncompressedAndNone) {
  const TBytes Package = Convert(MakeElf({{0x24000000, TextLikeBytes(100, 3)},
                                          {0x20000000, TBytes(7, 0)},
                                          {0x30000000, TBytes(33, 0)}}),
                                 false);
  TPackage P = ParsePackage(Package);
  ASSERT_EQ(P.Segments.size(), 3u);
  // 12 + 3 × 16 = 60; then 60 + 100 = 160 and 160 + 7 = 167, and 167 + 33 = 200 is the whole
  // package.
  EXPECT_EQ(P.Segments[0].Offset, 60u);
  EXPECT_EQ(P.Segments[1].Offset, 160u);
  EXPECT_EQ(P.Segments[2].Offset, 167u);
  EXPECT_EQ(Package.size(), 200u);

  // No program headers: a bare header with the default vector table.
  const TBytes Empty = Convert(MakeElf({}), true);
  // The vector table still reads 0x24000000 when no segment exists, and the count is 0.
  EXPECT_EQ(Empty, (TBytes{'T', 'Q', 'X', 0, 0x00, 0x00, 0x00, 0x24, 0, 0, 0, 0}));
}

TEST(ConvertElfToTqx, VectorTableOutsideRamWritesNothing) {
  TMemoryStream Input = MemoryFrom(ReadBytes(FixturePath("vector_in_flash.elf"))), Output;
  EXPECT_EQ(ErrorOf([&] { ConvertElfToTqx(Input, Output, true); }),
            "vector table at 08000000 is not in the device's RAM "
            "(valid: 00000000-0000FFFF, 20000000-2001FFFF, 24000000-240FFFFF, 30000000-3001FFFF)");
  // The check fails before anything is written, so no partial package is left in the output.
  EXPECT_EQ(Output.Size(), 0);
  // A table that the symbols place elsewhere in RAM is recorded as named.
  EXPECT_EQ(
      ParsePackage(Convert(ReadBytes(FixturePath("vectors_vg.elf")), false)).Header.VectorTable,
      0x24000100u);
}

TEST(ConvertElfToTqx, WritesAtOutputPositionAndLeavesItAtTheEnd) {
  const TBytes Package = Convert(ReadBytes(FixturePath("hello.elf")), true);
  TMemoryStream Input = MemoryFrom(ReadBytes(FixturePath("hello.elf"))), Output;
  const TBytes Prefix = {1, 2, 3, 4, 5};
  Output.WriteBuffer(Prefix.data(), 5);
  ConvertElfToTqx(Input, Output, true);
  // The package starts where the output stood (after 5 bytes), and the output is left at its end.
  EXPECT_EQ(Output.Position(), static_cast<int64_t>(5 + Package.size()));
  EXPECT_EQ(Slice(Output.Data(), 5, Package.size()), Package);
}

TEST(CompressTqx, EqualsConvertingWithCompression) {
  const TBytes Programs[] = {
      ReadBytes(FixturePath("hello.elf")),
      MakeElf({{0x24000000, TextLikeBytes(100000, 4)},
               {0x20000000, {}},
               {0x30000000, RandomBytes(5000, 5)},
               {0x00000000, TBytes(3000, 0)},
               {0x20010000, {42}}}),
  };
  for (const TBytes& Elf : Programs) {
    const TBytes Compressed = Convert(Elf, true);
    // Packing an uncompressed package gives byte for byte what compressing during conversion
    // gives.
    EXPECT_EQ(Recompress(Convert(Elf, false)), Compressed);
    // Every segment is stored compressed or cannot shrink: nothing changes.
    EXPECT_EQ(Recompress(Compressed), Compressed);
  }
}

TEST(CompressTqx, DropsUnreferencedBytesAndKeepsTheHeader) {
  // A package with 10 stray bytes between its table and its data, one
  // segment compressible, the other noise, and a magic that is not tested.
  const TBytes Text = TextLikeBytes(3000, 6), Noise = RandomBytes(300, 7);
  const TBytes Data = Join({TBytes(10, 0xEE), Text, Noise});
  const std::vector<TTqxSegment> Records = {{0x24000000, 3000, 44 + 10, 3000},
                                            {0x20000000, 300, 44 + 10 + 3000, 300}};
  // The records point past 10 stray bytes (offset 44 + 10), and the magic is not TqxMagic.
  const TBytes Package = Recompress(MakePackage(0x44434241, 2, Records, Data));

  EXPECT_EQ(Slice(Package, 0, 4), (TBytes{'A', 'B', 'C', 'D'}));
  TTqxSegment First, Second;
  std::memcpy(&First, Package.data() + 12, 16);
  std::memcpy(&Second, Package.data() + 28, 16);
  // The stray bytes are dropped: data starts right after the table again, at 44.
  EXPECT_EQ(First.Offset, 44u);
  EXPECT_LT(First.StoredSize, 3000u);
  EXPECT_EQ(Second.Offset, 44 + First.StoredSize);
  EXPECT_EQ(Second.StoredSize, 300u);
  EXPECT_EQ(Package.size(), 44 + First.StoredSize + 300);
  EXPECT_EQ(Unpack(Package, First), Text);
  EXPECT_EQ(Unpack(Package, Second), Noise);
}

TEST(CompressTqx, CountsOfZeroOrBelowMeanNoSegments) {
  for (uint32_t Count : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    // As signed counts these are 0, the least negative value and -1, so no record is read.
    const TBytes Header = MakePackage(TqxMagic, Count, {}, {});
    // Bytes behind the header belong to no segment and are dropped.
    const TBytes Input = Join({Header, TBytes(20, 0x55)});
    // The header is kept as given, including its count; only the trailing bytes go.
    EXPECT_EQ(Recompress(Input), Header) << Count;
  }
}

TEST(CompressTqx, ReadsThePackageFromTheInputPosition) {
  const TBytes Elf = ReadBytes(FixturePath("hello.elf"));
  const TBytes Package = Convert(Elf, false);
  TMemoryStream Input = MemoryFrom(Join({TBytes(7, 0xAA), Package})), Output;
  // Reading starts at the stream's position, so the 7 leading bytes are no part of the package.
  Input.SetPosition(7);
  CompressTqx(Input, Output);
  EXPECT_EQ(Output.Data(), Convert(Elf, true));
}

TEST(CompressTqx, ShortOrHostilePackagesGiveStreamReadError) {
  const TBytes Good = Convert(
      MakeElf({{0x24000000, TextLikeBytes(500, 8)}, {0x20000000, RandomBytes(50, 9)}}), false);
  struct {
    const char* What;
    std::function<void(TBytes&)> Damage;
  } const Cases[] = {
      {"shorter than the header", [](TBytes& P) { P.resize(11); }},
      {"empty", [](TBytes& P) { P.clear(); }},
      {"table cut short", [](TBytes& P) { P.resize(12 + 16 + 8); }},
      {"count beyond the stream", [](TBytes& P) { PutU32(P, 8, 1000); }},
      {"hostile count", [](TBytes& P) { PutU32(P, 8, 0x7FFFFFFF); }},
      {"stored bytes cut short", [](TBytes& P) { P.pop_back(); }},
      {"offset far past the end", [](TBytes& P) { PutU32(P, 12 + 16 + 8, 0xFFFFFFF0); }},
      {"stored size far past the end", [](TBytes& P) { PutU32(P, 12 + 12, 0xFFFFFFF0); }},
  };
  for (const auto& C : Cases) {
    TBytes Package = Good;
    C.Damage(Package);
    EXPECT_EQ(ErrorOf([&] { Recompress(Package); }), "Stream read error") << C.What;
  }
}

TEST(ReadTqxSegments, StaysWithinTheGivenSize) {
  const TBytes Package = Convert(ReadBytes(FixturePath("hello.elf")), true);
  TTqxHeader Header;
  std::vector<TTqxSegment> Segments;
  TMemoryStream Stream = MemoryFrom(Package);
  ReadTqxSegments(Stream, static_cast<int64_t>(Package.size()), Header, Segments);
  ASSERT_EQ(Segments.size(), 4u);
  EXPECT_EQ(Segments[2].Address, 0x24000000u);

  // The table of four records needs 76 bytes: a smaller size is refused
  // even though the stream holds more.
  Stream.SetPosition(0);
  EXPECT_EQ(ErrorOf([&] { ReadTqxSegments(Stream, 75, Header, Segments); }), "Stream read error");
}
