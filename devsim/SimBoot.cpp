#include "SimBoot.h"

namespace {

constexpr uint32_t BlockSize = 136;
constexpr uint32_t CodeSize = 0x8000; // the stretch of "code" behind the vector table
constexpr uint32_t VectorWords = 16;
constexpr uint32_t DefaultHandler = 0x080001C1;

void PutWord(uint8_t* P, uint32_t Value) {
  for (int I = 0; I < 4; ++I)
    P[I] = static_cast<uint8_t>(Value >> (8 * I));
}

// Deterministic filler that looks like machine code and never spells the record's magic.
void FillCode(uint8_t* P, size_t Size, uint32_t Seed) {
  uint32_t X = Seed;
  for (size_t I = 0; I < Size; ++I) {
    X = X * 1664525u + 1013904223u;
    P[I] = static_cast<uint8_t>((X >> 24) | 0x80);
  }
}

} // namespace

std::vector<uint8_t> SimBootBlock(const TSimBoot& Boot) {
  std::vector<uint8_t> B(BlockSize);
  FillCode(B.data(), B.size(), Boot.ResetVector);
  PutWord(&B[12], Boot.LegacyRegionAddress);
  if (Boot.ConfigVersion >= 0) {
    B[64] = 'C';
    B[65] = 'F';
    B[66] = 'G';
    B[67] = static_cast<uint8_t>(Boot.ConfigVersion);
    for (int I = 0; I < 4; ++I) {
      PutWord(&B[68 + 8 * I], Boot.Regions[I][0]);
      PutWord(&B[72 + 8 * I], Boot.Regions[I][1]);
    }
  }
  return B;
}

bool SimWriteBootFirmware(TSimMemory& Flash, const TSimBoot& Boot) {
  std::vector<uint8_t> Code(CodeSize);
  FillCode(Code.data(), Code.size(), 0x7E55E7A);
  for (uint32_t I = 0; I < VectorWords; ++I)
    PutWord(&Code[4 * I], DefaultHandler);
  PutWord(&Code[0], 0x20020000); // initial stack pointer: top of the 128 KiB RAM
  if (!Flash.Store(0, Code.data(), CodeSize))
    return false;

  // The block sits at the reset handler, wherever that is, as long as it fits in the flash.
  uint64_t Handler = Boot.ResetVector & ~1u;
  if (Flash.Contains(Handler, BlockSize)) {
    std::vector<uint8_t> Block = SimBootBlock(Boot);
    if (!Flash.Store(static_cast<uint32_t>(Handler - Flash.Base()), Block.data(), BlockSize))
      return false;
  }
  // The first two vectors win over a block placed on top of the vector table.
  uint8_t Head[8];
  PutWord(&Head[0], 0x20020000);
  PutWord(&Head[4], Boot.ResetVector);
  return Flash.Store(0, Head, sizeof Head);
}
