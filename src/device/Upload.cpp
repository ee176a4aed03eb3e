// Writes an image file into the device's file-system region.
#include <algorithm>

#include "DeviceOperations.h"
#include "DeviceSession.h"
#include "Error.h"
#include "RegionText.h"
#include "Stream.h"
#include "ThreadCubeProg.h"

namespace {

// The library erases each chunk itself, except beyond 4 GiB where it must not.
constexpr uint64_t SkipEraseFrom = 0x100000000ull;

} // namespace

void UploadImage(TOperationHost& Host, const TDeviceOptions& Options) {
  RunDeviceSession(Host, Options, true, [&](TDeviceSession& Session) {
    TTransferFileGuard Transfer(TransferFileName(Options));
    TMemoryStream Image, Chunk;
    Session.ChooseExternalLoaders();
    const uint64_t Address = GetFileSystemAddress(Options.FileSystem);
    const int64_t RegionSize = GetFileSystemSize(Options.FileSystem);
    Image.LoadFromFile(Options.ImageFile);
    const int64_t Size = Image.Size();
    LogImageSizeAndCheckFit(Host, Size, RegionSize);

    Host.SetProgressPosition(0);
    Host.SetProgressMax(Size);
    const uint32_t Start = GetMilliseconds();
    Image.SetPosition(0);
    while (Image.Position() < Size) {
      Host.CheckAbort();
      Host.SetProgressPosition(Image.Position());
      const int64_t Offset = Image.Position();
      const int64_t Count = std::min<int64_t>(Size - Offset, BulkChunkSize);
      Chunk.Clear();
      Chunk.CopyFrom(Image, Count);
      Chunk.SaveToFile(Transfer.FileName());
      const uint64_t ChunkAddress = Address + static_cast<uint64_t>(Offset);
      Host.Log(TransferLine("WRITE", ChunkAddress, static_cast<uint64_t>(Count)));
      Session.Worker().LoadMemoryFromFile(Transfer.FileName(), MapDeviceAddress(ChunkAddress),
                                          ChunkAddress >= SkipEraseFrom, false);
      Session.WaitForWorker();
    }
    Host.SetProgressPosition(Image.Position());
    LogTiming(Host, static_cast<uint64_t>(Size), Start);
    Transfer.Delete();
  });
}
