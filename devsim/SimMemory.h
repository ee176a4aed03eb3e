// One memory of the simulated device: RAM (kept in the process) or flash (kept in a file of
// the state folder, so that one process's upload is the next one's download).
#pragma once

#include "SimPlatform.h"

#include <cstdint>
#include <string>
#include <vector>

enum class TSimMemoryKind { Ram, Flash };

class TSimMemory {
public:
  TSimMemory(std::string Name, uint32_t Base, uint32_t Size, uint32_t SectorSize,
             TSimMemoryKind Kind);

  const std::string& Name() const { return FName; }
  uint32_t Base() const { return FBase; }
  uint32_t Size() const { return FSize; }
  uint32_t SectorSize() const { return FSectorSize; }
  uint32_t SectorCount() const { return FSize / FSectorSize; }
  TSimMemoryKind Kind() const { return FKind; }
  bool Contains(uint64_t Address, uint64_t Size) const;

  // Flash only: the file that holds the memory. Bytes are stored inverted, so that the
  // holes of a fresh sparse file read as erased (0xFF). Created tells whether the file was
  // new. Without a backing file flash cannot be accessed.
  bool Attach(const std::string& Path, bool& Created);
  void Detach() { FFile.Close(); }
  bool Attached() const { return FKind == TSimMemoryKind::Ram || FFile.IsOpen(); }

  // Offsets are relative to Base; callers keep ranges inside the memory.
  bool Read(uint32_t Offset, uint8_t* Data, uint32_t Size);
  // Flash programming can only clear bits: new = old AND data. RAM, and flash set to
  // replacing writes, take the data as it is.
  void SetReplacingWrites(bool Replacing) { FReplacingWrites = Replacing; }
  bool Program(uint32_t Offset, const uint8_t* Data, uint32_t Size);
  // Stores the bytes as they are, whatever the memory (building the factory contents).
  bool Store(uint32_t Offset, const uint8_t* Data, uint32_t Size);
  bool EraseSector(uint32_t Index);

private:
  std::string FName;
  uint32_t FBase;
  uint32_t FSize;
  uint32_t FSectorSize;
  TSimMemoryKind FKind;
  bool FReplacingWrites = false;
  std::vector<uint8_t> FRam;
  TSimFile FFile;
};
