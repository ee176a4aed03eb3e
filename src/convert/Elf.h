#pragma once

#include <cstdint>
#include <string>

// Checks that a file is a 32-bit little-endian ARM executable whose every
// segment lies in the device's RAM; raises "ELF header error" or
// "%.8X is not a valid RAM address" otherwise.
void CheckElfFile(const std::string& FileName);

bool IsRamAddress(uint32_t Address);
