// Compares the device's file-system region with an image file.
#include <algorithm>
#include <cstring>

#include "DeviceOperations.h"
#include "DeviceSession.h"
#include "Error.h"
#include "RegionText.h"
#include "Stream.h"
#include "ThreadCubeProg.h"

void VerifyImage(TOperationHost& Host, const TDeviceOptions& Options) {
  RunDeviceSession(Host, Options, true, [&](TDeviceSession& Session) {
    TTransferFileGuard Transfer(TransferFileName(Options));
    TFileStream Image(Options.ImageFile, TFileOpenMode::Read);
    TMemoryStream Chunk, Device;
    Session.ChooseExternalLoaders();
    const uint64_t Address = GetFileSystemAddress(Options.FileSystem);
    const int64_t RegionSize = GetFileSystemSize(Options.FileSystem);
    const int64_t Size = Image.Size();
    LogImageSizeAndCheckFit(Host, Size, RegionSize);

    Host.SetProgressPosition(0);
    Host.SetProgressMax(Size / 1024);
    const uint32_t Start = GetMilliseconds();
    Image.SetPosition(0);
    while (Image.Position() < Size) {
      Host.CheckAbort();
      Host.SetProgressPosition(Image.Position() / 1024);
      const int64_t Offset = Image.Position();
      const int64_t Length = std::min<int64_t>(Size - Offset, BulkChunkSize);
      Chunk.Clear();
      Chunk.CopyFrom(Image, Length);
      const uint64_t ChunkAddress = Address + static_cast<uint64_t>(Offset);
      Host.Log(TransferLine("READ", ChunkAddress, static_cast<uint64_t>(Length)));
      Transfer.Delete();
      Session.Worker().SaveMemoryToFile(Transfer.FileName(), MapDeviceAddress(ChunkAddress),
                                        static_cast<uint32_t>(Length));
      Session.WaitForWorker();
      Device.LoadFromFile(Transfer.FileName());
      if (Device.Size() != Length ||
          std::memcmp(Device.Memory(), Chunk.Memory(), static_cast<size_t>(Length)) != 0)
        throw EError("verify failed");
    }
    Host.SetProgressPosition(Image.Position() / 1024);
    LogTiming(Host, static_cast<uint64_t>(Size), Start);
    Transfer.Delete();
  });
}
