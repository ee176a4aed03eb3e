// Reads the device's file system into an image file, as far as its stored
// data reaches.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Numbers.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "device/ChunkedTransfer.h"
#include "device/DeviceLog.h"
#include "device/DeviceOperations.h"
#include "device/DeviceSession.h"
#include "device/PreChecks.h"
#include "device/TransferFile.h"
#include "image/ImageDirectory.h"
#include "image/ImageFormat.h"
#include "programmer/ThreadCubeProg.h"

namespace tesspack::device {

using namespace common;
using namespace image;

namespace {

constexpr uint32_t ScanChunkSize = 0x8000;
constexpr int64_t ScanReserve = 256; // read on when fewer bytes are left ahead
// An image ends with its padding up to the next multiple of 512: a download
// of an uploaded image is then the same bytes.
constexpr uint32_t UsedSizeAlignment = 512;

// Reads the directory from the start of the region in small chunks and
// returns how far the stored data reaches. The scan buffer holds the
// region's bytes from offset 0 without gaps.
// Limit: the region's size; the scan never reads beyond it (a file system
// in the last sectors of a memory), so a header that would cross it fails
// like one beyond the next scan chunk.
uint64_t ScanDirectory(TDeviceSession& Session, uint64_t Address, uint64_t Limit,
                       TMemoryStream& Scan) {
  TOperationHost& Host = Session.Host();
  uint64_t UsedSize = 0;
  int64_t ReadPosition = 0;
  bool NeedMore = false;
  for (;;) {
    Host.CheckAbort();
    const uint64_t S = static_cast<uint64_t>(Scan.Size());
    const bool Read = (Scan.Size() - ReadPosition < ScanReserve || NeedMore) && S < Limit;
    if (Read) {
      const uint32_t Count = ChunkLength(Address + S, Limit - S, ScanChunkSize);
      Host.Log(TransferLine(TTransferVerb::Read, Address + S, Count));
      const uint32_t Programmer = MapDeviceAddress(Address + S);
      Scan.SetSize(static_cast<int64_t>(S + Count));
      Session.Worker().ReadMem(Programmer, Count, Scan.Memory() + S);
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
    // chunk (or the rest of the region) does not complete is damaged.
    if (Status == TEntryStatus::NeedMore && (Read || NeedMore))
      throw EError("Stream read error");
    NeedMore = Status == TEntryStatus::NeedMore;
    if (NeedMore)
      continue;
    UsedSize = std::max<uint64_t>(UsedSize, Entry.DataStart + Entry.Header.DataSize);
    ReadPosition += Entry.Header.EntrySize;
  }
  return UsedSize;
}

void LogListing(TOperationHost& Host, TMemoryStream& Scan, uint64_t UsedSize) {
  TDirectoryInfo Info;
  Scan.SetPosition(0);
  const std::vector<TDirectoryEntry> Entries = ReadDirectoryEntries(Scan, Info);
  Host.Log("");
  for (const TDirectoryEntry& Entry : Entries) {
    Host.Log(FileTableLine(Entry.Name, Info.MaxNameLength, Entry.Header.DataSize));
    Host.FileListed(Entry.Name, Entry.Header.DataSize);
  }
  LogFileCount(Host, Info.Count);
  Host.Log("");
  Host.Log(SizeToText(UsedSize));
  Host.Log("");
}

} // namespace

void DownloadImage(TOperationHost& Host, const TDeviceOptions& Given) {
  const TDeviceOptions Options = WithAbsolutePaths(Given);
  const product::TRegion Region = CheckBeforeConnecting(TDeviceCommand::Download, Options);
  // The output's place is made before the device is touched: a folder that
  // cannot be written ends the operation here.
  const std::filesystem::path& Target = Options.ImageFile;
  CreateFolders(Target.parent_path());
  TAtomicFile Partial(Target);
  RunDeviceSession(Host, Options, Region, true, [&](TDeviceSession& Session) {
    // Used in turn: the library reads a chunk into one while the previous
    // chunk goes from the other into the output.
    TTransferFile Transfers[2];
    TFileStream& Output = Partial.Stream();
    TMemoryStream Buffer;
    Session.ChooseExternalLoaders();
    const uint64_t Address = Region.Address();
    // Only a region text with a size limits the scan (Download needs none).
    const int64_t RegionSize = Region.HasSize() ? Region.Size() : 0;
    const uint64_t Limit = RegionSize > 0 ? static_cast<uint64_t>(RegionSize) : UINT64_MAX;
    Host.SetProgressPosition(0);
    Host.Log("");

    uint64_t UsedSize =
        AlignUp64(ScanDirectory(Session, Address, Limit, Buffer), UsedSizeAlignment);
    if (UsedSize == 0)
      throw EError("no file system");
    // The directory is only the device's word: a damaged one must not make
    // the download read beyond the region the user named.
    if (UsedSize > Limit) {
      Host.Log(Format("The directory claims %llu bytes, more than the region's %llu; only the "
                      "region is read",
                      static_cast<unsigned long long>(UsedSize),
                      static_cast<unsigned long long>(Limit)));
      UsedSize = Limit;
    }
    LogListing(Host, Buffer, UsedSize);

    // The scanned bytes are the image's first bytes; the rest comes in large
    // chunks through the transfer files.
    // The scan reads whole chunks, which may reach past the image's end.
    const int64_t Head = std::min<int64_t>(Buffer.Size(), static_cast<int64_t>(UsedSize));
    Output.WriteBuffer(Buffer.Memory(), Head);
    Output.StartWriteback(0, Head);
    const uint32_t Start = Platform::GetMilliseconds();
    int Slot = 0;         // the transfer file of the next chunk
    bool Pending = false; // the other one holds a chunk not yet in the output
    auto TakePending = [&] {
      if (!Pending)
        return;
      Transfers[1 - Slot].Load(Buffer);
      const int64_t At = Output.Position();
      Output.WriteBuffer(Buffer.Memory(), Buffer.Size());
      // Now, while the library reads the next chunk: a download that
      // replaces a file would otherwise have all its data written out at
      // the end (ext4 does so on a rename over a file), after the transfer.
      Output.StartWriteback(At, Buffer.Size());
      Pending = false;
    };
    TChunkedTransfer Read;
    Read.Verb = TTransferVerb::Read;
    Read.Unit = TProgressUnit::KiB;
    Read.From = static_cast<uint64_t>(Head);
    Read.To = UsedSize;
    Read.Move = [&](const TChunk& C, const std::optional<TChunk>&) {
      TTransferFile& File = Transfers[Slot];
      File.Clear();
      Session.Worker().SaveMemoryToFile(File.FileName(), MapDeviceAddress(C.Address), C.Count);
      Session.WaitForWorker(TakePending);
      const int64_t Count = File.Size();
      CheckChunkRead(C, Count);
      Slot = 1 - Slot;
      Pending = true;
      return static_cast<uint64_t>(Count);
    };
    const uint64_t Done = RunChunkedTransfer(Session, Address, Read);
    TakePending();
    LogTiming(Host, Done, Start);
    Buffer.Clear();
    try {
      Partial.Commit(TAtomicFile::TIfNotReplaced::Keep);
    } catch (const EError& E) {
      // The whole region has been read: rather than lose it, it stays under
      // its temporary name.
      if (!Partial.Kept())
        throw;
      throw EError(std::string(E.what()) + "\r\n\r\nWhat was read is kept as \"" +
                   FromPath(Partial.TemporaryName()) + "\"");
    }
  });
}

} // namespace tesspack::device
