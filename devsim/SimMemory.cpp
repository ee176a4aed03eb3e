/*
 * Holds one memory's bytes: RAM in a vector zeroed at construction, flash in an attached file
 * whose bytes are stored inverted. Program clears bits by ANDing the data with the current
 * contents unless replacing writes are set. EraseSector fills with 0xFF for RAM, or zeroes the
 * file range, which reads back as 0xFF once inverted. Flash must be attached before Read, Store or
 * EraseSector can succeed.
 */
#include "SimMemory.h"

#include <algorithm>

// A sector size of 0 becomes 1, so SectorCount never divides by zero.
TSimMemory::TSimMemory(std::string Name, uint32_t Base, uint32_t Size, uint32_t SectorSize,
                       TSimMemoryKind Kind)
    : FName(std::move(Name)), FBase(Base), FSize(Size), FSectorSize(SectorSize ? SectorSize : 1),
      FKind(Kind) {
  if (FKind == TSimMemoryKind::Ram)
    FRam.assign(FSize, 0);
}

bool TSimMemory::Contains(uint64_t Address, uint64_t Size) const {
  // The sums are 64-bit, so Base 0xFFFFF000 with size 0x2000 cannot wrap around and pass.
  return Address >= FBase && Address + Size <= static_cast<uint64_t>(FBase) + FSize;
}

bool TSimMemory::Attach(const std::string& Path, bool& Created) {
  Created = false;
  if (FKind != TSimMemoryKind::Flash)
    return false;
  if (!FFile.Open(Path, Created))
    return false;
  if (!FFile.SetSize(FSize)) {
    FFile.Close();
    return false;
  }
  return true;
}

bool TSimMemory::Read(uint32_t Offset, uint8_t* Data, uint32_t Size) {
  if (FKind == TSimMemoryKind::Ram) {
    std::copy(FRam.begin() + Offset, FRam.begin() + Offset + Size, Data);
    return true;
  }
  if (!FFile.IsOpen() || !FFile.ReadAt(Offset, Data, Size))
    return false;
  for (uint32_t I = 0; I < Size; ++I)
    Data[I] = static_cast<uint8_t>(~Data[I]);
  return true;
}

bool TSimMemory::Program(uint32_t Offset, const uint8_t* Data, uint32_t Size) {
  if (FKind == TSimMemoryKind::Ram || FReplacingWrites)
    return Store(Offset, Data, Size);
  std::vector<uint8_t> Old(Size);
  if (!Read(Offset, Old.data(), Size))
    return false;
  // Programming only clears bits: old 0xF0 with data 0x3C stores 0x30.
  for (uint32_t I = 0; I < Size; ++I)
    Old[I] &= Data[I];
  return Store(Offset, Old.data(), Size);
}

bool TSimMemory::Store(uint32_t Offset, const uint8_t* Data, uint32_t Size) {
  if (FKind == TSimMemoryKind::Ram) {
    std::copy(Data, Data + Size, FRam.begin() + Offset);
    return true;
  }
  if (!FFile.IsOpen())
    return false;
  std::vector<uint8_t> Stored(Data, Data + Size);
  for (uint8_t& B : Stored)
    B = static_cast<uint8_t>(~B);
  return FFile.WriteAt(Offset, Stored.data(), Stored.size());
}

bool TSimMemory::EraseSector(uint32_t Index) {
  if (Index >= SectorCount())
    return false;
  uint32_t Offset = Index * FSectorSize;
  if (FKind == TSimMemoryKind::Ram) {
    std::fill(FRam.begin() + Offset, FRam.begin() + Offset + FSectorSize, 0xFF);
    return true;
  }
  // Stored inverted: an erased byte (0xFF) is a zero, and zeros are holes.
  return FFile.IsOpen() && FFile.Zero(Offset, FSectorSize);
}
