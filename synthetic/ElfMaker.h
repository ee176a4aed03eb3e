// Synthetic ARM executables for the tests and the bench: the ELF header, one
// program header per segment, then the segments' bytes, with no sections.
#pragma once

#include <cstdint>
#include <vector>

struct TElfSegment {
  uint32_t Address;
  std::vector<uint8_t> Bytes;
};

std::vector<uint8_t> MakeElf(const std::vector<TElfSegment>& Segments);
