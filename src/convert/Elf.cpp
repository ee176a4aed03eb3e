#include "convert/Elf.h"

#include <cstring>

#include "common/Error.h"
#include "common/Format.h"
#include "common/Stream.h"

namespace tesspack::convert {

using namespace common;

namespace {

constexpr uint32_t SectionHeaderSize = 40;
constexpr uint32_t ProgramHeaderSize = 32;
constexpr uint32_t SymbolSize = 16;
constexpr uint32_t ShtSymtab = 2;
constexpr uint32_t ShtStrtab = 3;

// Reads Count bytes at Offset, or fails naming the structure when the file
// does not hold them all: a damaged file must never make us read beyond it.
void ReadAt(TStream& Input, uint64_t Offset, void* Buffer, uint64_t Count,
            const std::string& What) {
  if (Count == 0)
    return;
  uint64_t FileSize = static_cast<uint64_t>(Input.Size());
  if (Offset > FileSize || Count > FileSize - Offset)
    throw EError("ELF file is damaged: " + What + " lies outside the file");
  Input.SetPosition(static_cast<int64_t>(Offset));
  Input.ReadBuffer(Buffer, static_cast<int64_t>(Count));
}

std::vector<uint8_t> ReadSectionContents(TStream& Input, const TElfSectionHeader& Section,
                                         uint32_t Index) {
  std::vector<uint8_t> Data;
  uint64_t FileSize = static_cast<uint64_t>(Input.Size());
  // Checked before allocating, so a hostile sh_size cannot ask for gigabytes.
  if (Section.sh_size > 0 &&
      (Section.sh_offset > FileSize || Section.sh_size > FileSize - Section.sh_offset))
    throw EError(Format("ELF file is damaged: section %u lies outside the file", Index));
  Data.resize(Section.sh_size);
  ReadAt(Input, Section.sh_offset, Data.data(), Data.size(), Format("section %u", Index));
  return Data;
}

// Whether the zero-terminated text at Offset is Name, looking at no more
// than Name's length: a table without zero bytes must not cost its whole
// length for every name looked up in it.
bool NameIs(const std::vector<uint8_t>& Table, uint32_t Offset, const char* Name) {
  const size_t Length = std::strlen(Name);
  return Offset < Table.size() && Table.size() - Offset > Length &&
         std::memcmp(Table.data() + Offset, Name, Length) == 0 && Table[Offset + Length] == 0;
}

// Sections of a sound file do not overlap, so the tables of one kind hold
// no more bytes than the file; tables that do would be read again and
// again (one hostile file of 800 KB asked for 16 GB).
void CountTableBytes(uint64_t& Total, uint32_t Size, uint64_t FileSize, const char* What) {
  Total += Size;
  if (Total > FileSize)
    throw EError(std::string("ELF file is damaged: its ") + What + " overlap");
}

} // namespace

namespace {

struct TRamRange {
  uint32_t First, Last;
};

const TRamRange RamRanges[] = {{0x00000000u, 0x0000FFFFu},
                               {0x20000000u, 0x2001FFFFu},
                               {0x24000000u, 0x240FFFFFu},
                               {0x30000000u, 0x3001FFFFu}};

} // namespace

bool IsRamAddress(uint32_t Address) {
  for (const TRamRange& R : RamRanges)
    if (Address >= R.First && Address <= R.Last)
      return true;
  return false;
}

std::string NotInRamMessage(const char* What, uint32_t Address) {
  std::string Ranges;
  for (const TRamRange& R : RamRanges)
    Ranges += Format(Ranges.empty() ? "%.8X-%.8X" : ", %.8X-%.8X", R.First, R.Last);
  return Format("%s at %.8X is not in the device's RAM (valid: ", What, Address) + Ranges + ")";
}

TElfHeader ReadElfHeader(TStream& Input) {
  TElfHeader Header;
  if (Input.Size() < static_cast<int64_t>(sizeof(Header)))
    throw EError("ELF header error");
  Input.SetPosition(0);
  Input.ReadBuffer(&Header, sizeof(Header));
  return Header;
}

void CheckElfHeader(const TElfHeader& Header) {
  const uint8_t* Id = Header.e_ident;
  bool Ok = Id[0] == 0x7F && Id[1] == 'E' && Id[2] == 'L' && Id[3] == 'F' && Id[4] == 1 &&
            Id[5] == 1 && Id[6] == 1 && Header.e_type == 2 && Header.e_machine == 40;
  if (!Ok)
    throw EError("ELF header error");
}

TElfSectionHeader ReadSectionHeader(TStream& Input, const TElfHeader& Header, uint32_t Index) {
  TElfSectionHeader Section;
  ReadAt(Input, uint64_t(Header.e_shoff) + uint64_t(Index) * SectionHeaderSize, &Section,
         sizeof(Section), Format("section header %u", Index));
  return Section;
}

TElfProgramHeader ReadProgramHeader(TStream& Input, const TElfHeader& Header, uint32_t Index) {
  TElfProgramHeader Segment;
  ReadAt(Input, uint64_t(Header.e_phoff) + uint64_t(Index) * ProgramHeaderSize, &Segment,
         sizeof(Segment), Format("program header %u", Index));
  return Segment;
}

std::vector<uint8_t> ReadSegmentBytes(TStream& Input, const TElfProgramHeader& Segment,
                                      uint32_t Index) {
  uint64_t FileSize = static_cast<uint64_t>(Input.Size());
  if (Segment.p_filesz > 0 &&
      (Segment.p_offset > FileSize || Segment.p_filesz > FileSize - Segment.p_offset))
    throw EError(Format("ELF file is damaged: segment %u lies outside the file", Index));
  std::vector<uint8_t> Data(Segment.p_filesz);
  ReadAt(Input, Segment.p_offset, Data.data(), Data.size(), Format("segment %u", Index));
  return Data;
}

void CheckSegmentSizes(TStream& Input, const TElfHeader& Header) {
  const uint64_t FileSize = static_cast<uint64_t>(Input.Size());
  uint64_t Stored = 0;
  for (uint32_t I = 0; I < Header.e_phnum; ++I) {
    const TElfProgramHeader Segment = ReadProgramHeader(Input, Header, I);
    if (Segment.p_filesz > 0 &&
        (Segment.p_offset > FileSize || Segment.p_filesz > FileSize - Segment.p_offset))
      throw EError(Format("ELF file is damaged: segment %u lies outside the file", I));
    CountTableBytes(Stored, Segment.p_filesz, FileSize, "segments");
  }
}

void CheckElfFile(const std::filesystem::path& FileName) {
  TFileStream Input(FileName, TFileOpenMode::Read);
  TElfHeader Header = ReadElfHeader(Input);
  CheckElfHeader(Header);
  for (uint32_t I = 0; I < Header.e_phnum; ++I) {
    TElfProgramHeader Segment = ReadProgramHeader(Input, Header, I);
    if (!IsRamAddress(Segment.p_paddr))
      throw EError(NotInRamMessage("segment", Segment.p_paddr));
  }
  CheckSegmentSizes(Input, Header);
}

void LoadStringTables(TStream& Input, const TElfHeader& Header, std::vector<uint8_t>& SectionNames,
                      std::vector<uint8_t>& SymbolNames) {
  SectionNames.clear();
  SymbolNames.clear();
  // Without sections there is nothing to name; e_shoff and e_shstrndx are
  // then usually 0 and would point into the ELF header itself.
  if (Header.e_shnum == 0)
    return;
  TElfSectionHeader NameSection;
  uint64_t NameHeaderAt =
      uint64_t(Header.e_shoff) + uint64_t(Header.e_shstrndx) * Header.e_shentsize;
  ReadAt(Input, NameHeaderAt, &NameSection, sizeof(NameSection),
         Format("section header %u", Header.e_shstrndx));
  SectionNames = ReadSectionContents(Input, NameSection, Header.e_shstrndx);

  const uint64_t FileSize = static_cast<uint64_t>(Input.Size());
  uint64_t TableBytes = SectionNames.size();
  for (uint32_t I = 0; I < Header.e_shnum; ++I) {
    TElfSectionHeader Section = ReadSectionHeader(Input, Header, I);
    if (Section.sh_type == ShtStrtab && NameIs(SectionNames, Section.sh_name, ".strtab")) {
      std::vector<uint8_t> Data = ReadSectionContents(Input, Section, I);
      CountTableBytes(TableBytes, Section.sh_size, FileSize, "string tables");
      SymbolNames.insert(SymbolNames.end(), Data.begin(), Data.end());
    }
  }
}

// Symbol tables are recognised by their type, not by their name.
uint32_t FindVectorTable(TStream& Input, const std::vector<uint8_t>& SymbolNames) {
  uint32_t Result = DefaultVectorTable;
  TElfHeader Header = ReadElfHeader(Input);
  const uint64_t FileSize = static_cast<uint64_t>(Input.Size());
  uint64_t TableBytes = 0;
  for (uint32_t I = 0; I < Header.e_shnum; ++I) {
    TElfSectionHeader Section = ReadSectionHeader(Input, Header, I);
    if (Section.sh_type != ShtSymtab)
      continue;
    // Only whole symbols count; a trailing partial one is ignored.
    TElfSectionHeader Whole = Section;
    Whole.sh_size = Section.sh_size / SymbolSize * SymbolSize;
    std::vector<uint8_t> Table = ReadSectionContents(Input, Whole, I);
    CountTableBytes(TableBytes, Whole.sh_size, FileSize, "symbol tables");
    for (size_t At = 0; At < Table.size(); At += SymbolSize) {
      TElfSymbol Symbol;
      std::memcpy(&Symbol, Table.data() + At, sizeof(Symbol));
      if (NameIs(SymbolNames, Symbol.st_name, "__vector_table") ||
          NameIs(SymbolNames, Symbol.st_name, "g_pfnVectors") ||
          NameIs(SymbolNames, Symbol.st_name, "_vectors"))
        Result = Symbol.st_value;
    }
  }
  return Result;
}

} // namespace tesspack::convert
