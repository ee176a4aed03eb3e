// Crafted programs and packages: the work and memory each costs is bounded
// by its real size (a read budget and an allocation limit, not a timer),
// and each ends with a clear error.
#include <gtest/gtest.h>

#include "ConvertTestUtil.h"
#include "convert/Elf.h"
#include "convert/Tqx.h"
#include "support/Bounded.h"
#include "support/ErrorOf.h"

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
