/*
 * Builds an ELF image in memory: a header, then a program header table sized for all segments up
 * front, then each segment's bytes appended in order. Each program header's offset is the image
 * size just before its bytes are appended. With header size H and program header size P, two
 * segments of 4 and 8 bytes get offsets H+2P and H+2P+4.
 */
#include "synthetic/ElfMaker.h"

#include <cstring>

#include "convert/Elf.h"

using namespace tesspack::convert;

std::vector<uint8_t> MakeElf(const std::vector<TElfSegment>& Segments) {
  TElfHeader Header{};
  const uint8_t Ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(Header.e_ident, Ident, sizeof(Ident));
  Header.e_type = 2;
  Header.e_machine = 40;
  Header.e_version = 1;
  Header.e_ehsize = sizeof(TElfHeader);
  Header.e_phoff = sizeof(TElfHeader);
  Header.e_phentsize = sizeof(TElfProgramHeader);
  Header.e_phnum = static_cast<uint16_t>(Segments.size());
  Header.e_shentsize = sizeof(TElfSectionHeader);

  std::vector<uint8_t> Elf(sizeof(Header) + Segments.size() * sizeof(TElfProgramHeader));
  std::memcpy(Elf.data(), &Header, sizeof(Header));
  for (size_t I = 0; I < Segments.size(); ++I) {
    TElfProgramHeader Program{};
    Program.p_type = 1;
    Program.p_offset = static_cast<uint32_t>(Elf.size());
    Program.p_vaddr = Program.p_paddr = Segments[I].Address;
    Program.p_filesz = Program.p_memsz = static_cast<uint32_t>(Segments[I].Bytes.size());
    std::memcpy(Elf.data() + sizeof(Header) + I * sizeof(Program), &Program, sizeof(Program));
    Elf.insert(Elf.end(), Segments[I].Bytes.begin(), Segments[I].Bytes.end());
  }
  return Elf;
}
