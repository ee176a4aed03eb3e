#include "programmer/ProbeList.h"

#include <cstring>

#include "common/Error.h"

namespace tesspack::programmer {

using namespace common;

namespace {

constexpr size_t OldSize = DebugConnectParametersOldSize;
constexpr size_t CurrentSize = sizeof(TDebugConnectParameters);
constexpr size_t IndexOffset = offsetof(TDebugConnectParameters, index);
constexpr size_t SerialOffset = offsetof(TDebugConnectParameters, serialNumber);

} // namespace

std::string ProbeFieldText(const char* Field, size_t Size) {
  size_t Length = 0;
  while (Length < Size && Field[Length] != '\0')
    ++Length;
  // The library's 8-bit text is UTF-8 already.
  return std::string(Field, Length);
}

TProbeList::TProbeList(const void* List, int32_t Count)
    : FList(static_cast<const uint8_t*>(List)),
      FCount(List != nullptr && Count > 0 ? static_cast<size_t>(Count) : 0) {}

// Whether every entry, spaced by Stride, carries its own index and starts
// its serial number with a printable character. With the other size, entry
// 1 of two would read the next record's port field (1 for SWD) as its
// index, so the index alone does not decide; its serial number then starts
// with that index's low byte, a control character. Only reads that stay
// inside the smaller of the two possible arrays are made.
bool TProbeList::Fits(size_t Stride) const {
  size_t Last = (FCount - 1) * Stride;
  if (Last + SerialOffset + 1 > FCount * OldSize)
    return false;
  for (size_t K = 0; K < FCount; ++K) {
    const uint8_t* Record = FList + K * Stride;
    int32_t Index = 0;
    std::memcpy(&Index, Record + IndexOffset, sizeof Index);
    uint8_t First = Record[SerialOffset];
    if (Index < 0 || static_cast<size_t>(Index) != K || First <= 0x20 || First >= 0x7F)
      return false;
  }
  return true;
}

size_t TProbeList::Stride() {
  if (FStride != 0)
    return FStride;
  bool Old = FCount > 1 && Fits(OldSize);
  bool Current = FCount > 1 && Fits(CurrentSize);
  if (Old == Current)
    throw EError("ST-LINK adapter list: record size unknown");
  FStride = Old ? OldSize : CurrentSize;
  return FStride;
}

TDebugConnectParameters TProbeList::Entry(size_t Index) {
  if (Index >= FCount)
    throw EError("ST-LINK adapter not found");
  size_t Offset = Index == 0 ? 0 : Index * Stride();
  TDebugConnectParameters Record{};
  std::memcpy(&Record, FList + Offset, OldSize);
  Record.speed = 0;
  return Record;
}

TProbeInfo TProbeList::Info(size_t Index) {
  TDebugConnectParameters R = Entry(Index);
  return {ProbeFieldText(R.serialNumber, sizeof R.serialNumber),
          ProbeFieldText(R.firmwareVersion, sizeof R.firmwareVersion),
          ProbeFieldText(R.targetVoltage, sizeof R.targetVoltage),
          ProbeFieldText(R.board, sizeof R.board)};
}

} // namespace tesspack::programmer
