// Reading ELF program files for the device: 32-bit little-endian ARM
// executables that run from RAM. Only the few structures the package writer
// needs are read, and every read is checked against the file's size, so a
// damaged file fails with a message instead of reading bytes it does not hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Stream.h"

#pragma pack(push, 1)

namespace tesspack::convert {

struct TElfHeader {
  uint8_t e_ident[16];
  uint16_t e_type;
  uint16_t e_machine;
  uint32_t e_version;
  uint32_t e_entry;
  uint32_t e_phoff;
  uint32_t e_shoff;
  uint32_t e_flags;
  uint16_t e_ehsize;
  uint16_t e_phentsize;
  uint16_t e_phnum;
  uint16_t e_shentsize;
  uint16_t e_shnum;
  uint16_t e_shstrndx;
};

struct TElfSectionHeader {
  uint32_t sh_name;
  uint32_t sh_type;
  uint32_t sh_flags;
  uint32_t sh_addr;
  uint32_t sh_offset;
  uint32_t sh_size;
  uint32_t sh_link;
  uint32_t sh_info;
  uint32_t sh_addralign;
  uint32_t sh_entsize;
};

struct TElfSymbol {
  uint32_t st_name;
  uint32_t st_value;
  uint32_t st_size;
  uint8_t st_info;
  uint8_t st_other;
  uint16_t st_shndx;
};

struct TElfProgramHeader {
  uint32_t p_type;
  uint32_t p_offset;
  uint32_t p_vaddr;
  uint32_t p_paddr;
  uint32_t p_filesz;
  uint32_t p_memsz;
  uint32_t p_flags;
  uint32_t p_align;
};
#pragma pack(pop)

static_assert(sizeof(TElfHeader) == 52);
static_assert(sizeof(TElfSectionHeader) == 40);
static_assert(sizeof(TElfSymbol) == 16);
static_assert(sizeof(TElfProgramHeader) == 32);

// Vector table address used when a program names none.
constexpr uint32_t DefaultVectorTable = 0x24000000;

// Checks that a file is a 32-bit little-endian ARM executable whose every
// segment lies in the device's RAM; raises "ELF header error" or
// NotInRamMessage("segment", ...) otherwise, and CheckSegmentSizes's
// error.
void CheckElfFile(const std::filesystem::path& FileName);

// True when Address lies in one of the device's RAM ranges.
bool IsRamAddress(uint32_t Address);
// "<What> at 08000448 is not in the device's RAM (valid: 00000000-0000FFFF, ...)".
std::string NotInRamMessage(const char* What, uint32_t Address);

// The functions below read an ELF file that occupies Input from position 0.

// The 52-byte header; "ELF header error" when the file is shorter. The
// header's fields are not checked here.
TElfHeader ReadElfHeader(common::TStream& Input);
// Raises "ELF header error" unless Header describes a 32-bit little-endian
// ARM executable of ELF version 1.
void CheckElfHeader(const TElfHeader& Header);

// Section header Index at e_shoff + Index * 40, program header Index at
// e_phoff + Index * 32.
TElfSectionHeader ReadSectionHeader(common::TStream& Input, const TElfHeader& Header,
                                    uint32_t Index);
TElfProgramHeader ReadProgramHeader(common::TStream& Input, const TElfHeader& Header,
                                    uint32_t Index);
// Before any segment is read: "ELF file is damaged: segment N lies outside
// the file", and, as segments of a sound file do not overlap and so fit in
// the file together, "ELF file is damaged: its segments overlap" when their
// stored bytes together exceed it (each would be read and packed in turn).
void CheckSegmentSizes(common::TStream& Input, const TElfHeader& Header);
// The p_filesz bytes at p_offset of program header Index.
std::vector<uint8_t> ReadSegmentBytes(common::TStream& Input, const TElfProgramHeader& Segment,
                                      uint32_t Index);

// Loads the section-name table (contents of section e_shstrndx) and the
// symbol-name table (every SHT_STRTAB section named ".strtab", in order).
// "ELF file is damaged: its string tables overlap" when these hold more
// bytes than the file.
void LoadStringTables(common::TStream& Input, const TElfHeader& Header,
                      std::vector<uint8_t>& SectionNames, std::vector<uint8_t>& SymbolNames);

// Value of the last symbol named "__vector_table", "g_pfnVectors" or
// "_vectors" in any symbol table, or DefaultVectorTable when there is none.
// "ELF file is damaged: its symbol tables overlap" when the symbol tables
// hold more bytes than the file.
uint32_t FindVectorTable(common::TStream& Input, const std::vector<uint8_t>& SymbolNames);

} // namespace tesspack::convert
