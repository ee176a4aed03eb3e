// Writes an image file into the device's file-system region; optionally
// leaves out the chunks the device already holds and reads the written ones
// back.
#include <cstring>
#include <optional>
#include <set>

#include "common/Error.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "device/ChunkedTransfer.h"
#include "device/DeviceLog.h"
#include "device/DeviceOperations.h"
#include "device/DeviceSession.h"
#include "device/ImageDiff.h"
#include "device/PreChecks.h"
#include "device/TransferFile.h"
#include "programmer/StatusText.h"
#include "programmer/ThreadCubeProg.h"

namespace tesspack::device {

using namespace common;

namespace {

// The library erases each chunk itself, except beyond 4 GiB where it must not.
constexpr uint64_t SkipEraseFrom = 0x100000000ull;

// The image's chunks on their way to the library: each is read from the
// image file and written into one of two transfer files, so that the next
// chunk is made ready while the library still writes the current one and
// the tool's own file work adds nothing to the transfer's time. Only two
// chunks are held at a time, whatever the image's size.
class TChunkStage {
public:
  // The transfer files are made first, then the image file is opened.
  explicit TChunkStage(const std::filesystem::path& ImageFile)
      : FImage(ImageFile, TFileOpenMode::Read) {}

  TFileStream& Image() { return FImage; }

  // The image's bytes of chunk C.
  const uint8_t* Bytes(const TChunk& C) { return Slot(C).Data.Memory(); }
  // The transfer file that holds chunk C.
  const std::filesystem::path& File(const TChunk& C) {
    TSlot& S = Slot(C);
    if (!S.Written) {
      S.File.Write(S.Data.Memory(), C.Count);
      S.Written = true;
    }
    return S.File.FileName();
  }
  // Makes chunk C ready in the slot the library is not reading (the one
  // File gave last). A failure is not raised here: the chunk is tried again
  // when its turn comes, and the failure shows there, in its place.
  void Prepare(const TChunk& C) {
    try {
      File(C);
    } catch (...) {
    }
  }

private:
  struct TSlot {
    TTransferFile File;
    TMemoryStream Data;
    uint64_t Offset = 0;
    uint32_t Count = 0;
    bool Loaded = false;  // Data holds the chunk
    bool Written = false; // File holds it too
  };

  // The slot of chunk C, read from the image into the other slot when it
  // is in neither.
  TSlot& Slot(const TChunk& C) {
    for (int I = 0; I < 2; ++I)
      if (FSlots[I].Loaded && FSlots[I].Offset == C.Offset && FSlots[I].Count == C.Count) {
        FLast = I;
        return FSlots[I];
      }
    const int I = 1 - FLast;
    TSlot& S = FSlots[I];
    S.Loaded = S.Written = false;
    S.Data.SetSize(C.Count);
    FImage.SetPosition(static_cast<int64_t>(C.Offset));
    FImage.ReadBuffer(S.Data.Memory(), C.Count);
    S.Offset = C.Offset;
    S.Count = C.Count;
    S.Loaded = true;
    FLast = I;
    return S;
  }

  TSlot FSlots[2]; // before the image: made first
  TFileStream FImage;
  int FLast = 1;
};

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

// The failure of a chunk written without erase that does not hold the
// image afterwards: the memory held data before.
std::string NotErasedMessage(const TChunk& C) {
  return Format("The device memory at %.10llX - %.10llX was not erased: it is written without "
                "erase, and it now differs from the image. Erase this memory with the programmer "
                "tool, then upload again",
                static_cast<unsigned long long>(C.Address),
                static_cast<unsigned long long>(C.Address + C.Count - 1));
}

} // namespace

void UploadImage(TOperationHost& Host, const TDeviceOptions& Given) {
  const TDeviceOptions Options = WithAbsolutePaths(Given);
  // Erasing starts at the sector that holds the first byte: a region inside
  // a sector would lose the bytes in front of it. That and every other
  // mistake is found before the device is touched.
  const product::TRegion Region = CheckBeforeConnecting(TDeviceCommand::Upload, Options);
  RunDeviceSession(Host, Options, Region, true, [&](TDeviceSession& Session) {
    TChunkStage Stage(Options.ImageFile);
    std::optional<TTransferFile> ReadBack; // for the verify after the upload
    if (Options.VerifyAfterUpload)
      ReadBack.emplace();
    TMemoryStream Device;
    Session.ChooseExternalLoaders();
    const uint64_t Address = Region.Address();
    const int64_t RegionSize = Region.Size();
    const int64_t Size = Stage.Image().Size();
    LogImageSizeAndCheckFit(Host, Size, RegionSize);

    std::set<uint64_t> Written;  // offsets of the chunks written
    std::set<uint64_t> Unerased; // of those, the ones written without erase
    TChunkedTransfer Write;
    Write.Verb = TTransferVerb::Write;
    Write.Unit = TProgressUnit::Bytes;
    Write.To = static_cast<uint64_t>(Size);
    if (Options.SkipUnchanged)
      Write.Inspect = [&](const TChunk& C) {
        return DeviceHolds(Session, C, Stage.Bytes(C), Device) ? TChunkAction::Same
                                                               : TChunkAction::Move;
      };
    bool Writing = false; // a write was started: the region no longer holds what it held
    Write.Move = [&](const TChunk& C, const std::optional<TChunk>& Next) {
      const uint32_t Programmer = MapDeviceAddress(C.Address);
      const bool SkipErase = C.Address >= SkipEraseFrom;
      Writing = true;
      Session.Worker().LoadMemoryFromFile(Stage.File(C), Programmer, SkipErase, false);
      Session.WaitForWorker([&] {
        if (Next)
          Stage.Prepare(*Next);
      });
      Written.insert(C.Offset);
      if (SkipErase)
        Unerased.insert(C.Offset);
      return uint64_t(C.Count);
    };
    uint32_t Start = Platform::GetMilliseconds();
    try {
      RunChunkedTransfer(Session, Address, Write);
    } catch (const EError& E) {
      // The region was erased and written in part: the user must know
      // that the file system is not there any more, and how to get it back.
      // A region out of reach was not touched.
      if (Writing && !programmer::IsLibraryStatusMessage(E.what(), programmer::StatusUnreachable)) {
        Host.Log("");
        Host.Log("The device's file system is now incomplete; uploading the image again "
                 "restores it.");
      }
      throw;
    }
    LogTiming(Host, static_cast<uint64_t>(Size), Start);
    // Memory written without erase holds whatever programming over its old
    // contents made of it: those chunks are always read back, so that the
    // upload never reports success on a guess.
    if (!Options.VerifyAfterUpload && Unerased.empty())
      return;
    const std::set<uint64_t>& ToCheck = Options.VerifyAfterUpload ? Written : Unerased;

    // Every chunk is on the device now: read the written ones back, as
    // Verify does.
    if (!ReadBack)
      ReadBack.emplace();
    Host.Log("");
    uint64_t ReadBackBytes = 0;
    TChunkedTransfer Check;
    Check.Verb = TTransferVerb::Read;
    Check.Unit = TProgressUnit::Bytes;
    Check.To = static_cast<uint64_t>(Size);
    Check.Inspect = [&](const TChunk& C) {
      return ToCheck.count(C.Offset) ? TChunkAction::Move : TChunkAction::Skip;
    };
    Check.Move = [&](const TChunk& C, const std::optional<TChunk>&) {
      ReadBack->Clear();
      Session.Worker().SaveMemoryToFile(ReadBack->FileName(), MapDeviceAddress(C.Address), C.Count);
      Session.WaitForWorker();
      ReadBack->Load(Device);
      CheckChunkRead(C, Device.Size());
      const uint8_t* Expected = Stage.Bytes(C);
      if (Unerased.count(C.Offset) && std::memcmp(Device.Memory(), Expected, C.Count) != 0) {
        for (const std::string& Line :
             DiffersLines(Stage.Image(), C.Offset, Expected, Device.Memory(), C.Count, C.Count))
          Host.Log(Line);
        throw EError(NotErasedMessage(C));
      }
      CompareChunk(Host, Stage.Image(), C.Offset, Expected, C.Count, Device);
      ReadBackBytes += C.Count;
      return uint64_t(C.Count);
    };
    Start = Platform::GetMilliseconds();
    RunChunkedTransfer(Session, Address, Check);
    LogTiming(Host, ReadBackBytes, Start);
  });
}

} // namespace tesspack::device
