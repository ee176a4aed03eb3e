// Reads the device's file system into an image file, as far as its stored
// data reaches.
#include <algorithm>
#include <memory>

#include "Common.h"
#include "DeviceOperations.h"
#include "DeviceSession.h"
#include "Error.h"
#include "ImageDirectory.h"
#include "ImageFormat.h"
#include "RegionText.h"
#include "Stream.h"
#include "ThreadCubeProg.h"

namespace {

constexpr uint32_t ScanChunkSize = 0x8000;
constexpr int64_t ScanReserve = 256; // read on when fewer bytes are left ahead
constexpr uint32_t UsedSizeAlignment = 16;

// Reads the directory from the start of the region in small chunks and
// returns how far the stored data reaches. The scan buffer holds the
// region's bytes from offset 0 without gaps.
uint64_t ScanDirectory(TDeviceSession& Session, uint64_t Address, TMemoryStream& Scan) {
  TOperationHost& Host = Session.Host();
  uint64_t UsedSize = 0;
  int64_t ReadPosition = 0;
  bool NeedMore = false;
  for (;;) {
    Host.CheckAbort();
    const bool Read = Scan.Size() - ReadPosition < ScanReserve || NeedMore;
    if (Read) {
      const int64_t S = Scan.Size();
      Host.Log(TransferLine("READ", Address + static_cast<uint64_t>(S), ScanChunkSize));
      Scan.SetSize(S + ScanChunkSize);
      Session.Worker().ReadMem(MapDeviceAddress(Address + S), ScanChunkSize, Scan.Memory() + S);
      Session.WaitForWorker();
    }
    // An entry's padding may reach past the bytes read so far.
    const int64_t Held = std::max<int64_t>(0, Scan.Size() - ReadPosition);
    TDirectoryEntry Entry;
    const TEntryStatus Status =
        DecodeEntry(Held > 0 ? Scan.Memory() + ReadPosition : nullptr, static_cast<size_t>(Held),
                    static_cast<uint64_t>(ReadPosition), Entry);
    if (Status == TEntryStatus::End)
      break;
    // A long name may reach into the next chunk; an entry that one more
    // chunk does not complete is damaged.
    if (Status == TEntryStatus::NeedMore && Read)
      throw EError("Stream read error");
    NeedMore = Status == TEntryStatus::NeedMore;
    if (NeedMore)
      continue;
    UsedSize = Max64(UsedSize, Entry.DataStart + Entry.Header.DataSize);
    ReadPosition += Entry.Header.EntrySize;
  }
  return UsedSize;
}

void LogListing(TOperationHost& Host, TMemoryStream& Scan, uint64_t UsedSize) {
  TDirectoryInfo Info;
  Scan.SetPosition(0);
  const std::vector<TDirectoryEntry> Entries = ReadDirectoryEntries(Scan, Info);
  Host.Log("");
  for (const TDirectoryEntry& Entry : Entries)
    Host.Log(FileTableLine(Entry.Name, Info.MaxNameLength, Entry.Header.DataSize));
  LogFileCount(Host, Info.Count);
  Host.Log("");
  Host.Log(SizeToText(UsedSize));
  Host.Log("");
}

} // namespace

void DownloadImage(TOperationHost& Host, const TDeviceOptions& Options) {
  RunDeviceSession(Host, Options, true, [&](TDeviceSession& Session) {
    // The transfer file is gone after the operation, however it ends.
    TTransferFileGuard Transfer(TransferFileName(Options));
    const std::string& Target = Options.ImageFile;
    const std::string Partial = Target + ".tmp";
    const std::string Folder = ExtractFileDir(Target);
    if (!Folder.empty())
      ForceDirectories(Folder);
    auto Output = std::make_unique<TFileStream>(Partial, TFileOpenMode::Create);
    TMemoryStream Buffer;
    Session.ChooseExternalLoaders();
    const uint64_t Address = GetFileSystemAddress(Options.FileSystem);
    Host.SetProgressPosition(0);
    Host.Log("");

    uint64_t UsedSize = AlignUp64(ScanDirectory(Session, Address, Buffer), UsedSizeAlignment);
    if (UsedSize == 0)
      throw EError("no file system");
    LogListing(Host, Buffer, UsedSize);

    // The scanned bytes are the image's first bytes; the rest comes in large
    // chunks through the transfer file.
    Output->WriteBuffer(Buffer.Memory(), Buffer.Size());
    Buffer.Clear();
    const uint32_t Start = GetMilliseconds();
    Host.SetProgressPosition(0);
    Host.SetProgressMax(static_cast<int64_t>(UsedSize / 1024));
    while (static_cast<uint64_t>(Output->Size()) < UsedSize) {
      Host.CheckAbort();
      const uint64_t Done = static_cast<uint64_t>(Output->Size());
      Host.SetProgressPosition(static_cast<int64_t>(Done / 1024));
      const uint32_t Chunk =
          static_cast<uint32_t>(std::min<uint64_t>(UsedSize - Done, BulkChunkSize));
      Host.Log(TransferLine("READ", Address + Done, Chunk));
      Transfer.Delete();
      Session.Worker().SaveMemoryToFile(Transfer.FileName(), MapDeviceAddress(Address + Done),
                                        Chunk);
      Session.WaitForWorker();
      Buffer.LoadFromFile(Transfer.FileName());
      // A chunk that brings nothing would never end the loop.
      if (Buffer.Size() == 0)
        throw EError(
            Format("no data read at %.10llX", static_cast<unsigned long long>(Address + Done)));
      Output->WriteBuffer(Buffer.Memory(), Buffer.Size());
    }
    Host.SetProgressPosition(Output->Size() / 1024);
    Transfer.Delete();

    LogTiming(Host, static_cast<uint64_t>(Output->Size()), Start);
    Buffer.Clear();
    Output.reset(); // closed before it takes the target's place
    ReplaceFile(Partial, Target);
  });
}
