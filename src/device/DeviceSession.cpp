#include "DeviceSession.h"

#include <exception>

#include "Common.h"
#include "CubeProg.h"
#include "Error.h"
#include "Platform.h"
#include "RegionText.h"
#include "ThreadCubeProg.h"

namespace {

// Runs one teardown step; its failure replaces the one on its way out.
template <typename TStep> void Guarded(std::exception_ptr& Failure, TStep Step) {
  try {
    Step();
  } catch (...) {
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

void RunDeviceSession(TOperationHost& Host, const TDeviceOptions& Options, bool WithWorker,
                      const std::function<void(TDeviceSession&)>& Operation) {
  TCubeProg CubeProg(Options.CubeProgPath, static_cast<uint8_t>(GetResetMode(Options)));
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
    TDeviceSession Session(Host, Options, CubeProg, Worker.get());
    Operation(Session);
  } catch (...) {
    Failure = std::current_exception();
  }

  if (Reached == TReached::WorkerStarted) {
    // The library abandons a running transfer; the worker thread has ended
    // before the device is touched again.
    Guarded(Failure, [&] { Worker->Cancel(); });
    Guarded(Failure, [&] {
      Worker->Terminate();
      Worker->WaitFor();
    });
  }
  Guarded(Failure, [&] { Worker.reset(); });
  if (Reached != TReached::Connected) {
    if (WithWorker)
      LogDebugInfo(Host, Options, CubeProg);
    Guarded(Failure, [&] {
      Host.Log("");
      Host.Log("ST-LINK reset ...");
      CubeProg.Reset();
    });
  }
  Guarded(Failure, [&] {
    Host.Log("");
    Host.Log("ST-LINK disconnect ...");
    CubeProg.Close();
  });
  if (Failure)
    std::rethrow_exception(Failure);
}

void ResetDevice(TOperationHost& Host, const TDeviceOptions& Options) {
  (void)Host; // the reset steps log nothing of their own
  if (Options.CubeProgPath.empty())
    return;
  TCubeProg CubeProg(Options.CubeProgPath, static_cast<uint8_t>(GetResetMode(Options)));
  CubeProg.Open();
  std::exception_ptr Failure;
  Guarded(Failure, [&] { CubeProg.Reset(); });
  Guarded(Failure, [&] { CubeProg.Close(); });
  if (Failure)
    std::rethrow_exception(Failure);
}

std::string TransferFileName(const TDeviceOptions& Options) {
  return Options.TransferFile.empty() ? Platform::GetExeFolder() + "temp.bin"
                                      : Options.TransferFile;
}

uint32_t MapDeviceAddress(uint64_t Address) {
  if (Address < 0x100000000ull)
    return static_cast<uint32_t>(Address);
  if (Address < 0x140000000ull)
    return static_cast<uint32_t>(0xA0000000ull + (Address - 0x100000000ull));
  throw EError("todo");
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

void LogDebugInfo(TOperationHost& Host, const TDeviceOptions& Options, TCubeProg& CubeProg) {
  // A diagnostic only: whatever goes wrong here must not spoil the teardown.
  try {
    if (!WantsDebugInfo(GetFileSystemAddress(Options.FileSystem)))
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

uint32_t GetMilliseconds() {
  return Platform::GetMilliseconds();
}

std::string TimingLine(uint64_t Bytes, uint32_t ElapsedMs) {
  const double Seconds = ElapsedMs / 1000.0;
  // Nothing measurable moved: show no rate rather than inf or nan.
  const double Rate = ElapsedMs == 0 ? 0.0 : static_cast<double>(Bytes) / Seconds / 1024.0;
  return FormatFixed2(Seconds) + " seconds => " + FormatFixed2(Rate) + " KB/s";
}

void LogTiming(TOperationHost& Host, uint64_t Bytes, uint32_t Start) {
  const uint32_t End = GetMilliseconds();
  Host.Log("");
  Host.Log(TimingLine(Bytes, ElapsedMilliseconds(Start, End)));
}

TTransferFileGuard::~TTransferFileGuard() {
  Delete();
}

void TTransferFileGuard::Delete() {
  try {
    DeleteFile(FFileName);
  } catch (...) {
  }
}
