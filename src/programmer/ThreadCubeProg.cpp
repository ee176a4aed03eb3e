#include "programmer/ThreadCubeProg.h"

#include <chrono>
#include <exception>

#include "common/Error.h"
#include "programmer/CubeProg.h"

namespace tesspack::programmer {

using namespace common;

TThreadCubeProg::TThreadCubeProg(TCubeProg& CubeProg) : FCubeProg(CubeProg) {}

TThreadCubeProg::~TThreadCubeProg() {
  // Before the members go: the jthread would stop and join on its own, but
  // only after the slot and the signals it still uses were destroyed.
  Terminate();
  WaitFor();
}

void TThreadCubeProg::Start() {
  if (FThread.joinable())
    throw EError("Thread already started");
  FThread = std::jthread([this](std::stop_token Stop) { Execute(Stop); });
}

void TThreadCubeProg::Terminate() {
  // The stop request, then the wake-up through the worker's own signal. The
  // wait does not take the stop token: removing its stop callback can wait
  // for ever in the MinGW-w64 build of the C++ library (a lost wake-up in its
  // semaphore), which hung the worker's teardown on Windows.
  FThread.request_stop();
  Signal(FRequestSignal);
}

void TThreadCubeProg::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
    FThread.join();
}

void TThreadCubeProg::ReadMem(uint32_t Addr, uint32_t Size, uint8_t* Data) {
  Post([=](TCubeProg& P) { P.ReadMemory(Addr, Size, Data); });
}

void TThreadCubeProg::SaveMemoryToFile(const std::filesystem::path& FileName, uint32_t Address,
                                       uint32_t Size) {
  Post([=](TCubeProg& P) { P.ReadMemory(FileName, Address, Size); });
}

void TThreadCubeProg::LoadMemoryFromFile(const std::filesystem::path& FileName, uint32_t Address,
                                         bool SkipErase, bool Verify) {
  // The file's own length decides how much is written.
  Post([=](TCubeProg& P) { P.WriteMemory(FileName, Address, SkipErase, Verify); });
}

void TThreadCubeProg::Post(TRequest Request) {
  // A second request while one runs would replace it under the worker.
  if (FIsBusy.load(std::memory_order_acquire))
    throw EError("Transfer worker busy");
  FRequest = std::move(Request);
  // Order matters: the worker acts once it sees the request flag, and by
  // then the request, the cleared failure and the busy flag must all be
  // visible.
  FIsException.store(false, std::memory_order_release);
  FIsBusy.store(true, std::memory_order_release);
  FHasRequest.store(true, std::memory_order_release);
  Signal(FRequestSignal);
}

bool TThreadCubeProg::IsBusy() {
  // Busy first: a failure that lands between the two reads is still seen.
  bool Busy = FIsBusy.load(std::memory_order_acquire);
  if (FIsException.load(std::memory_order_acquire))
    throw EError(FExceptionMessage);
  return Busy;
}

void TThreadCubeProg::Cancel() {
  FCubeProg.Cancel();
}

void TThreadCubeProg::WaitIdle(unsigned Milliseconds) {
  std::unique_lock<std::mutex> Lock(FSignalLock);
  FIdleSignal.wait_for(Lock, std::chrono::milliseconds(Milliseconds),
                       [this] { return !FIsBusy.load(std::memory_order_acquire); });
}

void TThreadCubeProg::Signal(std::condition_variable_any& Condition) {
  // Taking the lock once orders this wake-up after a waiter's last check of
  // its condition, so it cannot be lost between check and sleep.
  { std::lock_guard<std::mutex> Lock(FSignalLock); }
  Condition.notify_all();
}

void TThreadCubeProg::Execute(std::stop_token Stop) {
  for (;;) {
    {
      std::unique_lock<std::mutex> Lock(FSignalLock);
      FRequestSignal.wait(Lock, [this, &Stop] {
        return Stop.stop_requested() || FHasRequest.load(std::memory_order_acquire);
      });
    }
    if (Stop.stop_requested())
      return; // a request not picked up yet is dropped
    // Every failure stays on this thread and reaches the owner through
    // IsBusy; one escaping would end the worker with the slot still busy and
    // leave the owner waiting for ever.
    try {
      if (FRequest)
        FRequest(FCubeProg);
    } catch (const std::exception& E) {
      FExceptionMessage = E.what();
      FIsException.store(true, std::memory_order_release);
    } catch (...) {
      FExceptionMessage = "Unknown error";
      FIsException.store(true, std::memory_order_release);
    }
    // Slot empty before busy clears: a request posted as soon as the owner
    // sees "not busy" cannot be wiped out.
    FRequest = nullptr;
    FHasRequest.store(false, std::memory_order_release);
    FIsBusy.store(false, std::memory_order_release);
    Signal(FIdleSignal);
  }
}

} // namespace tesspack::programmer
