/*
 * Formats and writes the log lines the device operations share: the probe's details, a diagnostic
 * line of eight words read from the device, the image's size with its fit check, and the timing
 * line. LogDebugInfo is the only one that talks to the device, and it swallows any std::exception
 * so that the teardown continues.
 */
#include "device/DeviceLog.h"

#include <exception>

#include "common/Error.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "programmer/CubeProg.h"

namespace tesspack::device {

using namespace common;
using namespace product;
using namespace programmer;

void LogProbeLines(TOperationHost& Host, TCubeProg& CubeProg) {
  Host.Log("");
  Host.Log("Serial Number    = " + CubeProg.SerialNumber());
  Host.Log("Firmware Version = " + CubeProg.FirmwareVersion());
  Host.Log("Target Voltage   = " + CubeProg.TargetVoltage());
  Host.Log("Frequency        = " + Format("%d", static_cast<int>(CubeProg.Frequency())) + " kHz");
}

bool WantsDebugInfo(uint64_t Address) {
  // Two address ranges get the line; everything else, including internal flash, gets none.
  return (Address >= 0x90100000ull && Address <= 0x9FFFFFFFull) ||
         (Address >= 0x100000000ull && Address <= 0x200FFFFFFFFull);
}

std::string DebugInfoLine(const uint8_t* Data32) {
  std::string Line = "DEBUG:";
  for (int I = 0; I < 8; ++I) {
    const uint8_t* P = Data32 + 4 * I;
    // Assembled byte by byte, so the result is little-endian whatever the host's order: bytes 01
    // 02 03 04 give 04030201.
    const uint32_t Word =
        uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
    Line += Format(" %.8X", Word);
  }
  return Line;
}

void LogDebugInfo(TOperationHost& Host, const TRegion& Region, TCubeProg& CubeProg) {
  // A diagnostic only: whatever goes wrong here must not spoil the teardown.
  try {
    if (!Region.HasAddress() || !WantsDebugInfo(Region.Address()))
      return;
    uint8_t Data[32] = {};
    CubeProg.ReadMemory(0x2001FF00, sizeof(Data), Data);
    Host.Log("");
    Host.Log(DebugInfoLine(Data));
  } catch (const std::exception&) {
  }
}

void CheckImageFits(int64_t ImageSize, int64_t RegionSize) {
  if (ImageSize > RegionSize)
    throw EError("file system image is too large");
}

void LogImageSizeAndCheckFit(TOperationHost& Host, int64_t ImageSize, int64_t RegionSize) {
  Host.Log("");
  Host.Log(SizeToText(static_cast<uint64_t>(ImageSize)));
  // The size is logged before the check, so the log of an image that is too large still shows its
  // size.
  CheckImageFits(ImageSize, RegionSize);
  Host.Log("");
}

std::string TimingLine(uint64_t Bytes, uint32_t ElapsedMs) {
  const double Seconds = ElapsedMs / 1000.0;
  // Nothing measurable moved: show no rate rather than inf or nan.
  const double Rate = ElapsedMs == 0 ? 0.0 : static_cast<double>(Bytes) / Seconds / 1024.0;
  return FormatFixed2(Seconds) + " seconds => " + FormatFixed2(Rate) + " KB/s";
}

void LogTiming(TOperationHost& Host, uint64_t Bytes, uint32_t Start) {
  const uint32_t End = Platform::GetMilliseconds();
  Host.Log("");
  // The difference is taken unsigned, so it stays correct even when the millisecond clock wraps
  // between Start and End.
  Host.Log(TimingLine(Bytes, ElapsedMilliseconds(Start, End)));
}

} // namespace tesspack::device
