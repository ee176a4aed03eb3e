// Writes an image file into the device's file-system region; optionally
// leaves out the chunks the device already holds and reads the written ones
// back.
#include <cstring>
#include <set>

#include "DeviceOperations.h"
#include "DeviceSession.h"
#include "Error.h"
#include "ImageDiff.h"
#include "Stream.h"
#include "ThreadCubeProg.h"

namespace {

// The library erases each chunk itself, except beyond 4 GiB where it must not.
constexpr uint64_t SkipEraseFrom = 0x100000000ull;

// Whether the device already holds the chunk's bytes. A read that fails
// says no: the chunk is then written as usual. Abort still stops.
bool DeviceHolds(TDeviceSession& Session, const TChunk& C, const uint8_t* Expected,
                 TMemoryStream& Device) {
  try {
    const uint32_t Programmer = MapDeviceAddress(C.Address);
    Device.SetSize(C.Count);
    Session.Worker().ReadMem(Programmer, C.Count, Device.Memory());
    Session.WaitForWorker();
  } catch (const EAbortError&) {
    throw;
  } catch (const EError&) {
    return false;
  }
  return std::memcmp(Device.Memory(), Expected, C.Count) == 0;
}

} // namespace

void UploadImage(TOperationHost& Host, const TDeviceOptions& Options) {
  const TRegion Region(Options.FileSystem);
  // Erasing starts at the sector that holds the first byte: a region inside
  // a sector would lose the bytes in front of it.
  if (Region.HasAddress())
    CheckRegionStart(Region.Address());
  RunDeviceSession(Host, Options, Region, true, [&](TDeviceSession& Session) {
    TTransferFile Transfer;
    TMemoryStream Image, Device;
    Session.ChooseExternalLoaders();
    const uint64_t Address = Region.Address();
    const int64_t RegionSize = Region.Size();
    Image.LoadFromFile(Options.ImageFile);
    const int64_t Size = Image.Size();
    LogImageSizeAndCheckFit(Host, Size, RegionSize);

    std::set<uint64_t> Written; // offsets of the chunks written
    TChunkedTransfer Write;
    Write.Verb = "WRITE";
    Write.Unit = TProgressUnit::Bytes;
    Write.To = static_cast<uint64_t>(Size);
    if (Options.SkipUnchanged)
      Write.Inspect = [&](const TChunk& C) {
        return DeviceHolds(Session, C, Image.Memory() + C.Offset, Device) ? "SAME" : "WRITE";
      };
    Write.Move = [&](const TChunk& C) {
      const uint32_t Programmer = MapDeviceAddress(C.Address);
      Transfer.Write(Image.Memory() + C.Offset, C.Count);
      Session.Worker().LoadMemoryFromFile(Transfer.FileName(), Programmer,
                                          C.Address >= SkipEraseFrom, false);
      Session.WaitForWorker();
      Written.insert(C.Offset);
      return uint64_t(C.Count);
    };
    uint32_t Start = GetMilliseconds();
    RunChunkedTransfer(Session, Address, Write);
    LogTiming(Host, static_cast<uint64_t>(Size), Start);
    if (!Options.VerifyAfterUpload)
      return;

    // Every chunk is on the device now: read the written ones back, as
    // Verify does.
    Host.Log("");
    uint64_t ReadBack = 0;
    TChunkedTransfer Check;
    Check.Verb = "READ";
    Check.Unit = TProgressUnit::Bytes;
    Check.To = static_cast<uint64_t>(Size);
    Check.Inspect = [&](const TChunk& C) { return Written.count(C.Offset) ? "READ" : nullptr; };
    Check.Move = [&](const TChunk& C) {
      Session.Worker().SaveMemoryToFile(Transfer.FileName(), MapDeviceAddress(C.Address), C.Count);
      Session.WaitForWorker();
      Transfer.Load(Device);
      Image.SetPosition(0);
      CompareChunk(Host, Image, C.Offset, Image.Memory() + C.Offset, C.Count, Device);
      ReadBack += C.Count;
      return uint64_t(C.Count);
    };
    Start = GetMilliseconds();
    RunChunkedTransfer(Session, Address, Check);
    LogTiming(Host, ReadBack, Start);
  });
}
