/*
 * Tests the ELF reading and checking of the convert library, mostly on byte-patched copies of the
 * hello.elf fixture whose offsets the constants below fix. CheckElfFile is checked for its header
 * tests, for segments that must lie in one of the RAM ranges IsRamAddress accepts, and for damaged
 * program headers. FindVectorTable's choice among vector symbols and LoadStringTables' results are
 * checked through the same header-then-tables sequence the helpers follow. Damage deeper in the
 * file is driven through Convert. Errors are compared as text from ErrorOf, which gives "(no
 * error)" when nothing throws.
 */
#include <gtest/gtest.h>

#include "convert/Elf.h"
#include "support/ConvertTestUtil.h"
#include "support/ErrorOf.h"

using namespace tesspack::common;
using namespace tesspack::convert;

namespace {

// Facts of hello.elf as arm-none-eabi-readelf reports them.
constexpr size_t HelloProgramHeaders = 52;
// Offset of the section header table, whose entries are 40 bytes each; for example, field 16 of
// section 9 lies at 4864 + 9 * 40 + 16 = 5240.
constexpr size_t HelloSectionHeaders = 4864;
// The damage cases size their cuts from this, so the size is asserted before any of them runs.
constexpr size_t HelloFileSize = 5264;

// CheckElfFile takes a path, so the bytes go through a temporary file and the result is the error
// text or "(no error)".
std::string CheckBytes(const TBytes& Bytes) {
  TTempFolder Dir;
  WriteFile(Dir / "test.elf", Bytes);
  return ErrorOf([&] { CheckElfFile(Dir / "test.elf"); });
}

// FindVectorTable needs the symbol-name table, which LoadStringTables can only find once the ELF
// header has been read, hence the three steps in this order.
uint32_t VectorTableOf(const TBytes& Elf) {
  TMemoryStream Input = MemoryFrom(Elf);
  TElfHeader Header = ReadElfHeader(Input);
  std::vector<uint8_t> SectionNames, SymbolNames;
  LoadStringTables(Input, Header, SectionNames, SymbolNames);
  return FindVectorTable(Input, SymbolNames);
}

} // namespace

// Each RAM range is probed at its first byte, its last byte and the byte just past it, with
// addresses outside all ranges in between.
TEST(IsRamAddress, BoundsOfEveryRange) {
  struct {
    uint32_t Address;
    bool Ram;
  } const Cases[] = {
      {0x00000000, true},  {0x0000FFFF, true}, {0x00010000, false}, {0x08000000, false},
      {0x1FFFFFFF, false}, {0x20000000, true}, {0x2001FFFF, true},  {0x20020000, false},
      {0x23FFFFFF, false}, {0x24000000, true}, {0x240FFFFF, true},  {0x24100000, false},
      {0x2FFFFFFF, false}, {0x30000000, true}, {0x3001FFFF, true},  {0x30020000, false},
      {0xFFFFFFFF, false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(IsRamAddress(C.Address), C.Ram) << std::hex << C.Address;
}

TEST(CheckElfFile, FixturesInRamPass) {
  // vector_in_flash.elf names a table in flash, but only segments are checked.
  for (const char* Name : {"hello.elf", "vector_in_flash.elf", "vectors_gv.elf", "vectors_vg.elf",
                           "vectors_underscore.elf", "stripped.elf"})
    EXPECT_NO_THROW(CheckElfFile(FixturePath(Name))) << Name;
  // A program without program headers has nothing to check.
  EXPECT_EQ(CheckBytes(MakeElf({})), "(no error)");
}

TEST(CheckElfFile, SegmentOutsideRamNamesItsAddress) {
  EXPECT_EQ(ErrorOf([] { CheckElfFile(FixturePath("flash.elf")); }),
            "segment at 08000000 is not in the device's RAM "
            "(valid: 00000000-0000FFFF, 20000000-2001FFFF, 24000000-240FFFFF, 30000000-3001FFFF)");

  // p_paddr of hello.elf's third program header (offset 12 in the record);
  // the type does not matter, an exception-index segment is tested too.
  const size_t Paddr = HelloProgramHeaders + 2 * 32 + 12;
  // Program headers are 32 bytes each, so the third starts at 52 + 64 = 116 with p_type there and
  // p_paddr at 128.
  const size_t Type = HelloProgramHeaders + 2 * 32;
  struct {
    uint32_t Type;
    uint32_t Address;
    std::string Expected;
  } const Cases[] = {
      {1, 0x24000000, "(no error)"},
      {1, 0x24100000,
       "segment at 24100000 is not in the device's RAM "
       "(valid: 00000000-0000FFFF, 20000000-2001FFFF, 24000000-240FFFFF, 30000000-3001FFFF)"},
      {1, 0x0000FFFF, "(no error)"},
      {1, 0x00010000,
       "segment at 00010000 is not in the device's RAM "
       "(valid: 00000000-0000FFFF, 20000000-2001FFFF, 24000000-240FFFFF, 30000000-3001FFFF)"},
      {0x70000001, 0xFFFFFFF0,
       "segment at FFFFFFF0 is not in the device's RAM "
       "(valid: 00000000-0000FFFF, 20000000-2001FFFF, 24000000-240FFFFF, 30000000-3001FFFF)"},
  };
  // Every case patches a fresh copy, so one case's type and address never leak into the next.
  for (const auto& C : Cases) {
    TBytes Elf = ReadBytes(FixturePath("hello.elf"));
    PutU32(Elf, Type, C.Type);
    PutU32(Elf, Paddr, C.Address);
    EXPECT_EQ(CheckBytes(Elf), C.Expected) << std::hex << C.Address;
  }
}

TEST(CheckElfFile, HeaderErrors) {
  const TBytes Hello = ReadBytes(FixturePath("hello.elf"));
  struct {
    const char* What;
    size_t At;
    int Width;
    uint32_t Value;
  } const Cases[] = {
      {"magic", 1, 1, 'e'},         {"64-bit", 4, 1, 2},       {"big-endian", 5, 1, 2},
      {"ELF version", 6, 1, 0},     {"relocatable", 16, 2, 1}, {"shared object", 16, 2, 3},
      {"other machine", 18, 2, 62},
  };
  // Each case breaks one identifying field of a fresh copy and must give the same generic header
  // error.
  for (const auto& C : Cases) {
    TBytes Elf = Hello;
    if (C.Width == 1)
      Elf[C.At] = static_cast<uint8_t>(C.Value);
    else
      PutU16(Elf, C.At, static_cast<uint16_t>(C.Value));
    EXPECT_EQ(CheckBytes(Elf), "ELF header error") << C.What;
  }
  // Shorter than the 52-byte header, down to nothing at all.
  EXPECT_EQ(CheckBytes(TBytes(Hello.begin(), Hello.begin() + 51)), "ELF header error");
  // An empty file gives the same header error rather than a read error.
  EXPECT_EQ(CheckBytes(TBytes()), "ELF header error");
  // Fields outside the checked set do not matter.
  TBytes Elf = Hello;
  // The version byte at offset 6 is checked, but the word e_version here is not.
  PutU32(Elf, 20, 7);          // e_version
  PutU32(Elf, 36, 0xDEADBEEF); // e_flags
  EXPECT_EQ(CheckBytes(Elf), "(no error)");
}

TEST(CheckElfFile, MissingFileAndDamagedProgramHeaders) {
  EXPECT_EQ(
      ErrorOf([] { CheckElfFile(FixturePath("no-such-file.elf")); }).rfind("Cannot open file", 0),
      0u);

  // Cutting at 52 + 3 * 32 + 10 = 158 keeps headers 0 to 2 whole and leaves 10 bytes of header 3,
  // which is the one named.
  const TBytes Hello = ReadBytes(FixturePath("hello.elf"));
  // The table ends inside program header 3.
  EXPECT_EQ(CheckBytes(TBytes(Hello.begin(), Hello.begin() + HelloProgramHeaders + 3 * 32 + 10)),
            "ELF file is damaged: program header 3 lies outside the file");
  // e_phoff far beyond the file, where 64-bit arithmetic must not wrap.
  TBytes Elf = Hello;
  // 0xFFFFFFF0 plus one 32-byte header is 0x100000010, which in 32 bits would wrap to 0x10 inside
  // the file; header 0 must still be reported outside.
  PutU32(Elf, 28, 0xFFFFFFF0);
  EXPECT_EQ(CheckBytes(Elf), "ELF file is damaged: program header 0 lies outside the file");
}

TEST(FindVectorTable, NamesOrderAndStrippedFiles) {
  struct {
    const char* Name;
    uint32_t Expected;
  } const Cases[] = {
      {"hello.elf", 0x24000000},
      {"vector_in_flash.elf", 0x08000000},
      {"vectors_gv.elf", 0x24000140},         // g_pfnVectors, then __vector_table: the later wins
      {"vectors_vg.elf", 0x24000100},         // __vector_table, then g_pfnVectors
      {"vectors_underscore.elf", 0x24000140}, // _vectors
      {"stripped.elf", 0x24000000},           // vectors_gv.elf without symbols
  };
  for (const auto& C : Cases)
    EXPECT_EQ(VectorTableOf(ReadBytes(FixturePath(C.Name))), C.Expected) << C.Name;
  // A file without symbols gives 0x24000000 even though its only segment is at 0x20000000, as
  // stripped.elf does above.
  EXPECT_EQ(VectorTableOf(MakeElf({{0x20000000, {1, 2, 3}}})), 0x24000000u);
}

TEST(LoadStringTables, SectionAndSymbolNames) {
  TMemoryStream Input = MemoryFrom(ReadBytes(FixturePath("hello.elf")));
  TElfHeader Header = ReadElfHeader(Input);
  std::vector<uint8_t> SectionNames, SymbolNames;
  LoadStringTables(Input, Header, SectionNames, SymbolNames);
  // Byte counts of the two string tables in the fixture, each including its null terminators.
  EXPECT_EQ(SectionNames.size(), 0x4Fu);
  EXPECT_EQ(SymbolNames.size(), 0x70u);
  std::string Symbols(SymbolNames.begin(), SymbolNames.end());
  EXPECT_NE(Symbols.find("g_pfnVectors"), std::string::npos);

  // Without sections nothing is loaded, even though e_shoff and e_shstrndx
  // (both 0) point into the ELF header.
  Input = MemoryFrom(MakeElf({{0x20000000, {1}}}));
  Header = ReadElfHeader(Input);
  // Both vectors start filled, SectionNames with three dummy bytes and SymbolNames with hello's
  // table, so empty results show they were cleared rather than left alone.
  SectionNames.assign(3, 1);
  LoadStringTables(Input, Header, SectionNames, SymbolNames);
  EXPECT_TRUE(SectionNames.empty());
  EXPECT_TRUE(SymbolNames.empty());
}

TEST(ElfReading, DamagedSectionsFailWithoutReadingPastTheEnd) {
  const TBytes Hello = ReadBytes(FixturePath("hello.elf"));
  ASSERT_EQ(Hello.size(), HelloFileSize);
  auto Section = [](int Index, int Field) { return HelloSectionHeaders + Index * 40 + Field; };
  // Offsets of sh_offset and sh_size within a 40-byte section header.
  const int ShOffset = 16, ShSize = 20;

  // Hello's table holds (5264 - 4864) / 40 = 10 headers, so dropping the last 10 bytes breaks
  // header 9. e_shstrndx is the half-word at 50, and the last case sets p_filesz, at offset 16, of
  // program header 3.
  struct {
    const char* What;
    std::function<void(TBytes&)> Damage;
    std::string Expected;
  } const Cases[] = {
      {"section table cut short", [](TBytes& E) { E.resize(HelloFileSize - 10); },
       "ELF file is damaged: section header 9 lies outside the file"},
      {"e_shstrndx beyond the table", [](TBytes& E) { PutU16(E, 50, 200); },
       "ELF file is damaged: section header 200 lies outside the file"},
      {"section-name table past the end",
       [&](TBytes& E) { PutU32(E, Section(9, ShOffset), HelloFileSize - 4); },
       "ELF file is damaged: section 9 lies outside the file"},
      {"huge symbol-name table", [&](TBytes& E) { PutU32(E, Section(8, ShSize), 0xFFFFFF00); },
       "ELF file is damaged: section 8 lies outside the file"},
      {"huge symbol table", [&](TBytes& E) { PutU32(E, Section(7, ShSize), 0xFFFFFFF0); },
       "ELF file is damaged: section 7 lies outside the file"},
      {"symbol table offset wraps", [&](TBytes& E) { PutU32(E, Section(7, ShOffset), 0xFFFFFFF0); },
       "ELF file is damaged: section 7 lies outside the file"},
      {"segment past the end",
       [](TBytes& E) { PutU32(E, HelloProgramHeaders + 3 * 32 + 16, 0x10000); },
       "ELF file is damaged: segment 3 lies outside the file"},
  };
  for (const auto& C : Cases) {
    TBytes Elf = Hello;
    C.Damage(Elf);
    // The whole conversion runs, so each message comes from the reading steps Convert itself
    // performs before anything past the damage is read.
    EXPECT_EQ(ErrorOf([&] { Convert(Elf, false); }), C.Expected) << C.What;
  }
}
