// The probe list as getStLinkList hands it out. Its records are spaced by
// the library's own record size: 308 bytes up to about 2.13, 312 bytes (with
// "speed") from about 2.14 on. The first record lies at the start whatever
// the size; any other is reached only once the size is established from the
// list itself: entry k carries index k, and its serial number starts with a
// printable character. A size that cannot be established is an error, never
// a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "programmer/CubeProgrammerAPI.h"

namespace tesspack::programmer {

// What the library tells about one probe, as text.
struct TProbeInfo {
  std::string SerialNumber;
  std::string FirmwareVersion;
  std::string TargetVoltage;
  std::string Board;
};

// A character field up to its first NUL, never beyond the field.
std::string ProbeFieldText(const char* Field, size_t Size);

class TProbeList {
public:
  // List and Count as getStLinkList gave them; a count below 1 or a null
  // list is an empty list. Reads nothing yet.
  TProbeList(const void* List, int32_t Count);

  size_t Count() const { return FCount; }
  // Entry Index as the library's current record: the 308 described bytes
  // copied, speed 0 (reliable). Index 0 needs no record size; any other
  // raises "ST-LINK adapter list: record size unknown" when the size cannot
  // be established.
  TDebugConnectParameters Entry(size_t Index);
  TProbeInfo Info(size_t Index);
  // The record size found (308 or 312); raises as Entry does.
  size_t Stride();

private:
  bool Fits(size_t Stride) const;

  const uint8_t* FList;
  size_t FCount;
  size_t FStride = 0; // 0: not established yet
};

} // namespace tesspack::programmer
