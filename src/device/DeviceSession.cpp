#include "device/DeviceSession.h"

#include <exception>
#include <vector>

#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "device/DeviceLog.h"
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

// Logs a failure that comes after the one being reported; the log must not
// spoil the teardown either.
void LogLaterFailure(TOperationHost& Host, const std::string& Message) {
  try {
    Host.Log(Message);
  } catch (...) {
  }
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
         FromPath(CubeProgrammerLoaderFolder(Options.CubeProgPath)) + ")";
}

void RunTeardownStep(TOperationHost& Host, std::exception_ptr& Failure,
                     const std::function<void()>& Step) {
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
    RunTeardownStep(Host, Failure, [&] { Worker->Cancel(); });
    RunTeardownStep(Host, Failure, [&] {
      Worker->Terminate();
      Worker->WaitFor();
    });
  }
  RunTeardownStep(Host, Failure, [&] { Worker.reset(); });
  if (Reached != TReached::Connected) {
    if (WithWorker)
      LogDebugInfo(Host, Region, CubeProg);
    RunTeardownStep(Host, Failure, [&] {
      Host.Log("");
      Host.Log("ST-LINK reset ...");
      CubeProg.Reset();
    });
  }
  RunTeardownStep(Host, Failure, [&] {
    Host.Log("");
    Host.Log("ST-LINK disconnect ...");
    CubeProg.Close();
  });
  if (Failure)
    std::rethrow_exception(Failure);
}

TDeviceOptions WithAbsolutePaths(const TDeviceOptions& Options) {
  TDeviceOptions Absolute = Options;
  Absolute.CubeProgPath = AbsolutePath(Options.CubeProgPath);
  Absolute.ImageFile = AbsolutePath(Options.ImageFile);
  return Absolute;
}

} // namespace tesspack::device
