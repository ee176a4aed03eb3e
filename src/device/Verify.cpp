// Compares the device's file-system region with an image file.
#include "common/Platform.h"
#include "common/Stream.h"
#include "device/ChunkedTransfer.h"
#include "device/DeviceLog.h"
#include "device/DeviceOperations.h"
#include "device/DeviceSession.h"
#include "device/ImageDiff.h"
#include "device/PreChecks.h"
#include "device/TransferFile.h"
#include "programmer/ThreadCubeProg.h"

namespace tesspack::device {

using namespace common;

void VerifyImage(TOperationHost& Host, const TDeviceOptions& Given) {
  const TDeviceOptions Options = WithAbsolutePaths(Given);
  const product::TRegion Region = CheckBeforeConnecting(TDeviceCommand::Verify, Options);
  RunDeviceSession(Host, Options, Region, true, [&](TDeviceSession& Session) {
    // One transfer file serves every chunk and is removed when the callback ends, however it ends.
    TTransferFile Transfer;
    TFileStream Image(Options.ImageFile, TFileOpenMode::Read);
    TMemoryStream Chunk, Device;
    Session.ChooseExternalLoaders();
    const uint64_t Address = Region.Address();
    const int64_t RegionSize = Region.Size();
    const int64_t Size = Image.Size();
    LogImageSizeAndCheckFit(Host, Size, RegionSize);

    TChunkedTransfer Compare;
    Compare.Verb = TTransferVerb::Read;
    Compare.Unit = TProgressUnit::KiB;
    Compare.To = static_cast<uint64_t>(Size);
    // For each chunk: the image's bytes at its offset, then the device's bytes at its mapped
    // address through the transfer file, then the comparison.
    Compare.Move = [&](const TChunk& C, const std::optional<TChunk>&) {
      const uint32_t Programmer = MapDeviceAddress(C.Address);
      Chunk.SetSize(C.Count);
      Image.SetPosition(static_cast<int64_t>(C.Offset));
      Image.ReadBuffer(Chunk.Memory(), C.Count);
      // Emptied first, so a read that reports success without writing leaves the file short for
      // CheckChunkRead, not holding the previous chunk.
      Transfer.Clear();
      Session.Worker().SaveMemoryToFile(Transfer.FileName(), Programmer, C.Count);
      Session.WaitForWorker();
      Transfer.Load(Device);
      CheckChunkRead(C, Device.Size());
      CompareChunk(Host, Image, C.Offset, Chunk.Memory(), C.Count, Device);
      return uint64_t(C.Count);
    };
    // The timing starts here, so the setup and checks above are left out.
    const uint32_t Start = Platform::GetMilliseconds();
    RunChunkedTransfer(Session, Address, Compare);
    LogTiming(Host, static_cast<uint64_t>(Size), Start);
  });
}

} // namespace tesspack::device
