// Crafted programs and packages: the work and memory each costs is bounded
// by its real size (a read budget and an allocation limit, not a timer),
// and each ends with a clear error.
#include <gtest/gtest.h>

#include "convert/Elf.h"
#include "convert/Tqx.h"
#include "support/Bounded.h"
#include "support/ConvertTestUtil.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"

using namespace tesspack::common;
using namespace tesspack::convert;

namespace {

// A program with Count sections of type Type, all named Name and all
// covering the whole file (800 KB for 20,000), after the section-name
// table (section 0).
TBytes ElfWithTables(uint32_t Count, uint32_t Type, const char* Name) {
  TBytes Elf = MakeElf({{0x24000000, TextLikeBytes(64, 1)}});
  const std::string Names = std::string("\0", 1) + Name + std::string("\0", 1);
  const uint32_t NamesAt = static_cast<uint32_t>(Elf.size());
  Elf.insert(Elf.end(), Names.begin(), Names.end());
  const uint32_t TableAt = static_cast<uint32_t>(Elf.size());
  const uint32_t FileSize = TableAt + (Count + 1) * 40;
  Elf.resize(FileSize, 0);
  auto Put = [&](uint32_t Index, uint32_t NameAt, uint32_t SectionType, uint32_t Offset,
                 uint32_t Size) {
    const size_t At = TableAt + Index * 40;
    PutU32(Elf, At, NameAt);
    PutU32(Elf, At + 4, SectionType);
    PutU32(Elf, At + 16, Offset);
    PutU32(Elf, At + 20, Size);
  };
  Put(0, 0, 3, NamesAt, static_cast<uint32_t>(Names.size()));
  for (uint32_t I = 1; I <= Count; ++I)
    Put(I, 1, Type, 0, FileSize / 16 * 16);
  PutU32(Elf, 32, TableAt);                          // e_shoff
  PutU16(Elf, 48, static_cast<uint16_t>(Count + 1)); // e_shnum
  PutU16(Elf, 50, 0);                                // e_shstrndx
  return Elf;
}

std::string ConvertBounded(const TBytes& Elf) {
  TMemoryStream Memory = MemoryFrom(Elf), Output;
  TBoundedStream Input(Memory, 8 * Elf.size());
  TAllocationLimit Limit(256 << 20);
  return ErrorOf([&] { ConvertElfToTqx(Input, Output, false); });
}

} // namespace

TEST(HostileElf, OverlappingTablesAreReadOnce) {
  const TBytes Strings = ElfWithTables(20000, 3, ".strtab");
  ASSERT_GT(Strings.size(), 800000u);
  EXPECT_EQ(ConvertBounded(Strings), "ELF file is damaged: its string tables overlap");
  const TBytes Symbols = ElfWithTables(20000, 2, ".symtab");
  EXPECT_EQ(ConvertBounded(Symbols), "ELF file is damaged: its symbol tables overlap");
  // One table of each kind over the whole file is no overlap of its kind;
  // its symbol names hold no zero byte, which costs nothing per lookup.
  EXPECT_EQ(ConvertBounded(ElfWithTables(1, 2, ".symtab")), "(no error)");
}

// A 64 KB package whose 4,095 segment records all cover the whole package.
TEST(HostileTqx, OverlappingSegmentsAreRefused) {
  TBytes Package(65536, 0x5A);
  PutU32(Package, 0, TqxMagic);
  PutU32(Package, 4, 0x24000000);
  PutU32(Package, 8, 4095);
  for (uint32_t I = 0; I < 4095; ++I) {
    const size_t At = 12 + I * 16;
    PutU32(Package, At, 0x24000000);
    PutU32(Package, At + 4, 65536);
    PutU32(Package, At + 8, 0);
    PutU32(Package, At + 12, 65536);
  }
  TMemoryStream Memory = MemoryFrom(Package), Output;
  TBoundedStream Input(Memory, 4 * Package.size());
  TAllocationLimit Limit(64 << 20);
  EXPECT_EQ(ErrorOf([&] { CompressTqx(Input, Output); }),
            "The executable package is damaged: its segments overlap");
  EXPECT_EQ(Output.Size(), 0);
}

// 300 program headers that all cover the same 1 MiB of a 1 MiB program:
// each would be read and packed in turn (518 MiB and 15 s once). Refused
// before a segment is read, by the check Build runs first and by the
// converter itself.
TEST(HostileElf, OverlappingSegmentsAreRefusedBeforeReading) {
  TBytes Elf = MakeElf({{0x24000000, TextLikeBytes(1 << 20, 3)}});
  TBytes Header(Elf.begin() + 52, Elf.begin() + 52 + 32);
  const uint32_t TableAt = static_cast<uint32_t>(Elf.size());
  for (int I = 0; I < 300; ++I)
    Elf.insert(Elf.end(), Header.begin(), Header.end());
  PutU32(Elf, 28, TableAt); // e_phoff
  PutU16(Elf, 44, 300);     // e_phnum
  const std::string Overlap = "ELF file is damaged: its segments overlap";
  EXPECT_EQ(ConvertBounded(Elf), Overlap);

  TTempFolder Temp;
  WriteFile(Temp / "hostile.elf", Elf);
  EXPECT_EQ(ErrorOf([&] { CheckElfFile(Temp / "hostile.elf"); }), Overlap);

  // Segments that together fill the file exactly are a sound program.
  const TBytes Sound = MakeElf({{0x24000000, TextLikeBytes(4096, 4)},
                                {0x24001000, TextLikeBytes(4096, 5)},
                                {0x20000000, TextLikeBytes(100, 6)}});
  EXPECT_EQ(ConvertBounded(Sound), "(no error)");
}

// A program's segments go into the package one at a time: the memory a
// conversion holds is one segment, not the whole package.
TEST(HostileElf, PackageIsWrittenSegmentBySegment) {
  std::vector<TElfSegment> Segments;
  for (uint32_t I = 0; I < 8; ++I)
    Segments.push_back({0x24000000 + I * 0x10000, TextLikeBytes(1 << 20, I)});
  const TBytes Elf = MakeElf(Segments);
  TMemoryStream Input = MemoryFrom(Elf);
  TTempFolder Temp;
  {
    TFileStream Output(Temp / "package.tqx", TFileOpenMode::Create);
    TAllocationLimit Limit(3 << 20);
    EXPECT_EQ(ErrorOf([&] { ConvertElfToTqx(Input, Output, false); }), "(no error)");
  }
  const TBytes Package = ReadBytes(Temp / "package.tqx");
  const TPackage Parsed = ParsePackage(Package);
  ASSERT_EQ(Parsed.Segments.size(), 8u);
  for (size_t I = 0; I < 8; ++I)
    EXPECT_EQ(Unpack(Package, Parsed.Segments[I]), Segments[I].Bytes) << I;
}

// The same for a package that is packed again: segments stored compressed
// already are copied over one at a time.
TEST(HostileTqx, PackageIsRewrittenSegmentBySegment) {
  const uint32_t Count = 8, Stored = 1 << 20;
  TBytes Package(12 + 16 * Count, 0);
  PutU32(Package, 0, TqxMagic);
  PutU32(Package, 4, 0x24000000);
  PutU32(Package, 8, Count);
  for (uint32_t I = 0; I < Count; ++I) {
    const TBytes Bytes = RandomBytes(Stored, I);
    PutU32(Package, 12 + I * 16, 0x24000000 + I * 0x10000);
    PutU32(Package, 12 + I * 16 + 4, Stored + 1); // stored smaller than its size: not packed again
    PutU32(Package, 12 + I * 16 + 8, static_cast<uint32_t>(Package.size()));
    PutU32(Package, 12 + I * 16 + 12, Stored);
    Package.insert(Package.end(), Bytes.begin(), Bytes.end());
  }
  TMemoryStream Input = MemoryFrom(Package);
  TTempFolder Temp;
  {
    TFileStream Output(Temp / "again.tqx", TFileOpenMode::Create);
    TAllocationLimit Limit(3 << 20);
    EXPECT_EQ(ErrorOf([&] { CompressTqx(Input, Output); }), "(no error)");
  }
  EXPECT_EQ(ReadBytes(Temp / "again.tqx"), Package);
}
