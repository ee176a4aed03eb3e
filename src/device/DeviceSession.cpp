#include "device/DeviceSession.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "common/Common.h"
#include "common/Error.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "programmer/CubeProg.h"
#include "programmer/CubeProgPaths.h"
#include "programmer/Installation.h"
#include "programmer/StatusText.h"
#include "programmer/ThreadCubeProg.h"

namespace tesspack::device {

using namespace common;
using namespace product;
using namespace programmer;

namespace {

// A file error that names the file; a message that already does so (the
// stream's own) is kept as it is.
std::string NamedFileError(const char* What, const std::string& FileName,
                           const std::string& Message) {
  if (Message.find(FileName) != std::string::npos)
    return Message;
  return std::string(What) + " \"" + FileName + "\". " + Message;
}

// Logs a failure that comes after the one being reported; the log must not
// spoil the teardown either.
void LogLaterFailure(TOperationHost& Host, const std::string& Message) {
  try {
    Host.Log(Message);
  } catch (...) {
  }
}

// Runs one teardown step. The first failure is the one reported (the
// operation's own, else the first step's); a failure after it only shows as
// a line.
template <typename TStep>
void Guarded(TOperationHost& Host, std::exception_ptr& Failure, TStep Step) {
  try {
    Step();
  } catch (const std::exception& E) {
    if (!Failure)
      Failure = std::current_exception();
    else
      LogLaterFailure(Host, E.what());
  } catch (...) {
    if (!Failure)
      Failure = std::current_exception();
  }
}

void LogProbeLines(TOperationHost& Host, TCubeProg& CubeProg) {
  Host.Log("");
  Host.Log("Serial Number    = " + CubeProg.SerialNumber());
  Host.Log("Firmware Version = " + CubeProg.FirmwareVersion());
  Host.Log("Target Voltage   = " + CubeProg.TargetVoltage());
  Host.Log("Frequency        = " + Format("%d", static_cast<int>(CubeProg.Frequency())) + " kHz");
}

void LetWorkerLeaveRequest(TOperationHost& Host, TThreadCubeProg& Worker) {
  try {
    Worker.Cancel();
  } catch (...) {
  }
  for (;;) {
    try {
      if (!Worker.IsBusy())
        return;
    } catch (...) {
      return; // ended, with the cancel's failure, which nobody needs
    }
    Worker.WaitIdle(10);
    try {
      Host.ProcessEvents();
    } catch (...) {
    }
  }
}

} // namespace

std::string RegionFailureMessage(const std::string& Message, const TDeviceOptions& Options,
                                 const TRegion& Region) {
  if (!IsLibraryStatusMessage(Message, StatusUnreachable) || !Options.ExternalLoader1.empty() ||
      !Options.ExternalLoader2.empty() || !Region.HasAddress())
    return Message;
  std::string Text = Format("Address %.10llX is not reachable without an external loader; ",
                            static_cast<unsigned long long>(Region.Address()));
  std::vector<std::string> Names;
  if (ListExternalLoaders(Options.CubeProgPath, Names) && !Names.empty())
    return Text + "choose one, for example " + Names.front();
  return Text + "the programmer installation offers none (" +
         CubeProgrammerLoaderFolder(Options.CubeProgPath) + ")";
}

TThreadCubeProg& TDeviceSession::Worker() {
  if (!FWorker)
    throw EError("no transfer worker in this session");
  return *FWorker;
}

void TDeviceSession::ChooseExternalLoaders() {
  if (!FOptions.ExternalLoader1.empty())
    FCubeProg.SetExternalLoader(FOptions.ExternalLoader1);
  if (!FOptions.ExternalLoader2.empty())
    FCubeProg.SetExternalLoader(FOptions.ExternalLoader2);
}

void TDeviceSession::WaitForWorker() {
  TThreadCubeProg& W = Worker();
  // IsBusy raises the request's own failure once it has ended.
  while (W.IsBusy()) {
    try {
      FHost.CheckAbort();
      W.WaitIdle(10);
      ShowChunkProgress();
      FHost.ProcessEvents();
    } catch (...) {
      // Leaving while the request still runs (Abort): the worker may be
      // writing into the operation's buffer or transfer file, which the
      // operation frees and deletes on its way out. Have the library abandon
      // the transfer and let the worker leave it first.
      std::exception_ptr Failure = std::current_exception();
      LetWorkerLeaveRequest(FHost, W);
      std::rethrow_exception(Failure);
    }
  }
}

void TDeviceSession::WaitForWorker(const std::function<void()>& Meanwhile) {
  TThreadCubeProg& W = Worker();
  try {
    Meanwhile();
  } catch (...) {
    // As when leaving the wait: the request may use what the operation
    // frees on its way out.
    std::exception_ptr Failure = std::current_exception();
    LetWorkerLeaveRequest(FHost, W);
    std::rethrow_exception(Failure);
  }
  WaitForWorker();
}

void TDeviceSession::BeginChunkProgress(uint64_t Base, uint64_t Count, uint64_t Scale) {
  ResetLibraryTransferProgress();
  FInChunk = true;
  FChunkBase = Base;
  FChunkCount = Count;
  FChunkScale = Scale == 0 ? 1 : Scale;
  FChunkShown = static_cast<int64_t>(Base / FChunkScale);
}

void TDeviceSession::EndChunkProgress() {
  FInChunk = false;
}

void TDeviceSession::ShowChunkProgress() {
  if (!FInChunk)
    return;
  const TTransferProgress P = LibraryTransferProgress();
  // The chunk's end is the transfer loop's to show, once the chunk is done.
  if (P.Total <= 0 || P.Done <= 0 || P.Done >= P.Total)
    return;
  const uint64_t Done = uint64_t(P.Done);
  // The library counts the whole request, which is this chunk.
  const uint64_t Bytes = FChunkBase + FChunkCount * Done / uint64_t(P.Total);
  const int64_t Position = static_cast<int64_t>(Bytes / FChunkScale);
  if (Position <= FChunkShown)
    return;
  FChunkShown = Position;
  FHost.SetProgressPosition(Position);
}

void RunDeviceSession(TOperationHost& Host, const TDeviceOptions& Options, const TRegion& Region,
                      bool WithWorker, const std::function<void(TDeviceSession&)>& Operation) {
  TCubeProg CubeProg(Options.CubeProgPath, Options.ResetMode, Options.Serial);
  Host.Log("ST-LINK connect ...");
  CubeProg.Open(); // cleans up after itself when it fails

  // How far the opening got decides which teardown steps run.
  enum class TReached { Connected, ProbeLines, WorkerCreated, WorkerStarted };
  TReached Reached = TReached::Connected;
  std::unique_ptr<TThreadCubeProg> Worker;
  std::exception_ptr Failure;
  try {
    LogProbeLines(Host, CubeProg);
    Reached = TReached::ProbeLines;
    if (WithWorker) {
      Worker = std::make_unique<TThreadCubeProg>(CubeProg);
      Reached = TReached::WorkerCreated;
      Worker->Start();
      Reached = TReached::WorkerStarted;
    }
    TDeviceSession Session(Host, Options, Region, CubeProg, Worker.get());
    Operation(Session);
  } catch (const EAbortError&) {
    Failure = std::current_exception();
  } catch (const EError& E) {
    Failure = WithWorker
                  ? std::make_exception_ptr(EError(RegionFailureMessage(E.what(), Options, Region)))
                  : std::current_exception();
  } catch (...) {
    Failure = std::current_exception();
  }

  if (Reached == TReached::WorkerStarted) {
    // The library abandons a running transfer; the worker thread has ended
    // before the device is touched again.
    Guarded(Host, Failure, [&] { Worker->Cancel(); });
    Guarded(Host, Failure, [&] {
      Worker->Terminate();
      Worker->WaitFor();
    });
  }
  Guarded(Host, Failure, [&] { Worker.reset(); });
  if (Reached != TReached::Connected) {
    if (WithWorker)
      LogDebugInfo(Host, Region, CubeProg);
    Guarded(Host, Failure, [&] {
      Host.Log("");
      Host.Log("ST-LINK reset ...");
      CubeProg.Reset();
    });
  }
  Guarded(Host, Failure, [&] {
    Host.Log("");
    Host.Log("ST-LINK disconnect ...");
    CubeProg.Close();
  });
  if (Failure)
    std::rethrow_exception(Failure);
}

void ResetDevice(TOperationHost& Host, const TDeviceOptions& Given) {
  const TDeviceOptions Options = WithAbsolutePaths(Given);
  (void)Host; // the reset steps log nothing of their own
  if (Options.CubeProgPath.empty())
    return;
  TCubeProg CubeProg(Options.CubeProgPath, Options.ResetMode, Options.Serial);
  CubeProg.Open();
  std::exception_ptr Failure;
  Guarded(Host, Failure, [&] { CubeProg.Reset(); });
  Guarded(Host, Failure, [&] { CubeProg.Close(); });
  if (Failure)
    std::rethrow_exception(Failure);
}

TDeviceOptions WithAbsolutePaths(const TDeviceOptions& Options) {
  TDeviceOptions Absolute = Options;
  Absolute.CubeProgPath = AbsolutePath(Options.CubeProgPath);
  Absolute.ImageFile = AbsolutePath(Options.ImageFile);
  return Absolute;
}

void CheckRegionStart(uint64_t Address) {
  if (Address % RegionStartAlignment != 0)
    throw EError(Format("The file system region %.10llX does not start on a 4 KB boundary (the "
                        "smallest flash sector)",
                        static_cast<unsigned long long>(Address)));
}

uint32_t MapDeviceAddress(uint64_t Address) {
  if (Address < 0x100000000ull)
    return static_cast<uint32_t>(Address);
  if (Address < 0x140000000ull)
    return static_cast<uint32_t>(0xA0000000ull + (Address - 0x100000000ull));
  throw EError(UnreachableAddressError(Address));
}

std::string UnreachableAddressError(uint64_t Address) {
  return Format("Device address %.10llX lies beyond the last address the programmer reaches, "
                "%.10llX",
                static_cast<unsigned long long>(Address),
                static_cast<unsigned long long>(LastReachableAddress));
}

uint32_t ChunkLength(uint64_t Address, uint64_t Remaining, uint32_t Limit) {
  uint64_t Count = std::min<uint64_t>(Remaining, Limit);
  // Each side of these addresses is mapped (and erased) by its own rule.
  for (uint64_t Boundary : {0x100000000ull, 0x140000000ull})
    if (Address < Boundary && Address + Count > Boundary)
      Count = Boundary - Address;
  return static_cast<uint32_t>(Count);
}

bool WantsDebugInfo(uint64_t Address) {
  return (Address >= 0x90100000ull && Address <= 0x9FFFFFFFull) ||
         (Address >= 0x100000000ull && Address <= 0x200FFFFFFFFull);
}

std::string DebugInfoLine(const uint8_t* Data32) {
  std::string Line = "DEBUG:";
  for (int I = 0; I < 8; ++I) {
    const uint8_t* P = Data32 + 4 * I;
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
  CheckImageFits(ImageSize, RegionSize);
  Host.Log("");
}

std::string TransferLine(const char* Verb, uint64_t Address, uint64_t Count) {
  return Format("%s %.10llX - %.10llX ...", Verb, static_cast<unsigned long long>(Address),
                static_cast<unsigned long long>(Address + Count - 1));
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
  Host.Log(TimingLine(Bytes, ElapsedMilliseconds(Start, End)));
}

TTransferFile::TTransferFile() {
  // Created and closed at once: the library opens it by name, and on some
  // systems an open handle of ours would keep it out.
  FFileName =
      TFileStream::CreateUnique(Platform::GetTempFolder() + "tesspack-", ".bin")->FileName();
}

TTransferFile::~TTransferFile() {
  try {
    DeleteFile(FFileName);
  } catch (...) {
  }
}

void TTransferFile::Write(const uint8_t* Data, uint32_t Count) {
  TFileStream File(FFileName, TFileOpenMode::ReadWrite); // names the file when it fails
  try {
    // Written over the previous chunk, then cut to length: emptying the file
    // first would make the file system give its blocks back and allocate
    // them again, which costs milliseconds per chunk on some (ext4 flushes
    // a file rewritten after truncation to zero).
    File.WriteBuffer(Data, Count);
    File.SetSize(Count);
  } catch (const EError& E) {
    throw EError(NamedFileError("Cannot write file", FFileName, E.what()));
  }
}

void TTransferFile::Clear() {
  try {
    TFileStream(FFileName, TFileOpenMode::ReadWrite).SetSize(0);
  } catch (const EError& E) {
    throw EError(NamedFileError("Cannot write file", FFileName, E.what()));
  }
}

int64_t TTransferFile::Size() const {
  try {
    return TFileStream(FFileName, TFileOpenMode::Read).Size();
  } catch (const EError& E) {
    throw EError(NamedFileError("Cannot read file", FFileName, E.what()));
  }
}

void TTransferFile::Load(TMemoryStream& Buffer) const {
  try {
    Buffer.LoadFromFile(FFileName);
  } catch (const EError& E) {
    throw EError(NamedFileError("Cannot read file", FFileName, E.what()));
  }
}

void CheckChunkRead(const TChunk& C, int64_t Got) {
  if (Got >= static_cast<int64_t>(C.Count))
    return;
  throw EError(Format("The programmer library reported the chunk %.10llX - %.10llX as read but "
                      "delivered %lld of its %u bytes",
                      static_cast<unsigned long long>(C.Address),
                      static_cast<unsigned long long>(C.Address + C.Count - 1),
                      static_cast<long long>(Got), static_cast<unsigned>(C.Count)));
}

uint64_t RunChunkedTransfer(TDeviceSession& Session, uint64_t Address, const TChunkedTransfer& T) {
  TOperationHost& Host = Session.Host();
  const uint64_t Scale = T.Unit == TProgressUnit::KiB ? 1024 : 1;
  Host.SetProgressPosition(0);
  Host.SetProgressUnit(static_cast<int64_t>(Scale));
  Host.SetProgressMax(static_cast<int64_t>(T.To / Scale));
  uint64_t Done = T.From;
  while (Done < T.To) {
    Host.CheckAbort();
    Host.SetProgressPosition(static_cast<int64_t>(Done / Scale));
    TChunk Chunk;
    Chunk.Offset = Done;
    Chunk.Address = Address + Done;
    Chunk.Count = ChunkLength(Chunk.Address, T.To - Done, T.ChunkSize);
    const char* Verb = T.Inspect ? T.Inspect(Chunk) : T.Verb;
    if (Verb == nullptr || std::strcmp(Verb, T.Verb) != 0) {
      if (Verb != nullptr)
        Host.Log(TransferLine(Verb, Chunk.Address, Chunk.Count));
      Done += Chunk.Count;
      continue;
    }
    Host.Log(TransferLine(T.Verb, Chunk.Address, Chunk.Count));
    Session.BeginChunkProgress(Done, Chunk.Count, Scale);
    uint64_t Moved = 0;
    try {
      Moved = T.Move(Chunk);
    } catch (...) {
      Session.EndChunkProgress();
      throw;
    }
    Session.EndChunkProgress();
    // A chunk that brings nothing would never end the loop.
    if (Moved == 0)
      throw EError(
          Format("no data read at %.10llX", static_cast<unsigned long long>(Chunk.Address)));
    Done += Moved;
  }
  Host.SetProgressPosition(static_cast<int64_t>(Done / Scale));
  return Done;
}

} // namespace tesspack::device
