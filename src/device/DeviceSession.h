// The session frame every device operation runs in: connect, probe lines,
// worker, loaders, the wait for the worker, teardown.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "common/Host.h"
#include "device/DeviceOperations.h"
#include "product/RegionText.h"

namespace tesspack::programmer {
class TCubeProg;
class TThreadCubeProg;
} // namespace tesspack::programmer

namespace tesspack::device {

// The open session as an operation sees it inside the frame.
class TDeviceSession {
public:
  TDeviceSession(common::TOperationHost& Host, const TDeviceOptions& Options,
                 const product::TRegion& Region, programmer::TCubeProg& CubeProg,
                 programmer::TThreadCubeProg* Worker)
      : FHost(Host), FOptions(Options), FRegion(Region), FCubeProg(CubeProg), FWorker(Worker) {}

  common::TOperationHost& Host() { return FHost; }
  const TDeviceOptions& Options() const { return FOptions; }
  const product::TRegion& Region() const { return FRegion; }
  programmer::TCubeProg& CubeProg() { return FCubeProg; }
  // Only in frames opened with a worker.
  programmer::TThreadCubeProg& Worker();

  // Sets the non-empty external loaders, first then second; called by the
  // operation after its streams exist and before its first transfer.
  void ChooseExternalLoaders();
  // Waits for the posted request: raises its failure, honours Abort and
  // keeps the user interface alive while the worker runs.
  void WaitForWorker();
  // Runs Meanwhile on this thread while the posted request runs (the
  // operation's own work on another chunk), then waits as above. Should
  // Meanwhile fail, the worker leaves its request first (the library
  // abandons it) and Meanwhile's failure is raised.
  void WaitForWorker(const std::function<void()>& Meanwhile);

  // While set, the waits above move the progress bar within the chunk of
  // Count bytes at progress Base (in bytes) as the library reports its
  // transfer, in steps of Scale bytes; the chunked-transfer loop sets it
  // around each chunk's move.
  void BeginChunkProgress(uint64_t Base, uint64_t Count, uint64_t Scale);
  void EndChunkProgress();

private:
  void ShowChunkProgress();

  common::TOperationHost& FHost;
  const TDeviceOptions& FOptions;
  const product::TRegion& FRegion;
  programmer::TCubeProg& FCubeProg;
  programmer::TThreadCubeProg* FWorker;
  bool FInChunk = false;
  uint64_t FChunkBase = 0;
  uint64_t FChunkCount = 0;
  uint64_t FChunkScale = 1;
  int64_t FChunkShown = -1; // the position shown last, never moved back
};

// Opens a session (with a worker when WithWorker), runs Operation in it and
// tears down as far as the opening got, on success, failure and abort alike:
// stop the worker, the "DEBUG: " line (worker frames only), reset,
// disconnect. A failure in a teardown step does not stop the later steps.
// The first failure is the one raised: the operation's own, else the first
// teardown step's; every later failure is logged as a line where it happens.
void RunDeviceSession(common::TOperationHost& Host, const TDeviceOptions& Options,
                      const product::TRegion& Region, bool WithWorker,
                      const std::function<void(TDeviceSession&)>& Operation);
// Runs one step of a teardown: the first failure goes into Failure, to be
// raised once every step has run; a failure after it only shows as a line.
void RunTeardownStep(common::TOperationHost& Host, std::exception_ptr& Failure,
                     const std::function<void()>& Step);

// The options with the image file and the programmer folder made absolute:
// loading the library switches the current folder for a while, and a
// relative path must never come to name a place inside the installation.
TDeviceOptions WithAbsolutePaths(const TDeviceOptions& Options);
// The failure of a region transfer in the user's terms: a region the
// library cannot reach while no external loader is chosen says so and names
// a loader of the installation; any other message is returned as it is.
std::string RegionFailureMessage(const std::string& Message, const TDeviceOptions& Options,
                                 const product::TRegion& Region);

} // namespace tesspack::device
