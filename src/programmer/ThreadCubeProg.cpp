#include "ThreadCubeProg.h"

#include <chrono>
#include <exception>

#include "CubeProg.h"
#include "Error.h"

TThreadCubeProg::TThreadCubeProg(TCubeProg& CubeProg) : FCubeProg(CubeProg) {}

TThreadCubeProg::~TThreadCubeProg() {
  // Stop here, while the slot and the signals still exist.
  StopAndWait();
}

void TThreadCubeProg::CheckIdle() const {
  // A second request while one runs would change its parameters under it.
  if (FIsBusy.load(std::memory_order_acquire))
    throw EError("Transfer worker busy");
}

void TThreadCubeProg::ReadMem(uint32_t Addr, uint32_t Size, uint8_t* Data) {
  PostMemoryRequest(ActionReadMem, Addr, Size, Data);
}

void TThreadCubeProg::WriteMem(uint32_t Addr, uint32_t Size, uint8_t* Data) {
  PostMemoryRequest(ActionWriteMem, Addr, Size, Data);
}

void TThreadCubeProg::PostMemoryRequest(uint8_t Action, uint32_t Addr, uint32_t Size,
                                        uint8_t* Data) {
  CheckIdle();
  FParamAddr = Addr;
  FParamSize = Size;
  FParamData = Data;
  Post(Action);
}

void TThreadCubeProg::SaveMemoryToFile(const std::string& FileName, uint32_t Address,
                                       uint32_t Size) {
  CheckIdle();
  FParamFileName = FileName;
  FParamAddr = Address;
  FParamSize = Size;
  Post(ActionSaveMemoryToFile);
}

void TThreadCubeProg::LoadMemoryFromFile(const std::string& FileName, uint32_t Address,
                                         bool SkipErase, bool Verify) {
  CheckIdle();
  FParamFileName = FileName;
  FParamAddr = Address;
  FParamSkipErase = SkipErase;
  FParamVerify = Verify;
  // The file's own length decides how much is written.
  FParamSize = 0;
  Post(ActionLoadMemoryFromFile);
}

void TThreadCubeProg::EraseSectors(uint32_t Sector, uint32_t Count) {
  CheckIdle();
  FParamSector = Sector;
  FParamCount = Count;
  Post(ActionEraseSectors);
}

void TThreadCubeProg::Post(uint8_t Action) {
  // Order matters: the worker acts once it sees the code, and by then the
  // parameters, the cleared failure and the busy flag must all be visible.
  FIsException.store(false, std::memory_order_release);
  FIsBusy.store(true, std::memory_order_release);
  FAction.store(Action, std::memory_order_release);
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

void TThreadCubeProg::TerminatedSet() {
  Signal(FRequestSignal);
}

void TThreadCubeProg::Signal(std::condition_variable& Condition) {
  // Taking the lock once orders this wake-up after a waiter's last check of
  // its condition, so it cannot be lost between check and sleep.
  { std::lock_guard<std::mutex> Lock(FSignalLock); }
  Condition.notify_all();
}

void TThreadCubeProg::Execute() {
  while (!Terminated()) {
    uint8_t Action = FAction.load(std::memory_order_acquire);
    if (Action == ActionNone) {
      std::unique_lock<std::mutex> Lock(FSignalLock);
      FRequestSignal.wait(Lock, [this] {
        return FAction.load(std::memory_order_acquire) != ActionNone || Terminated();
      });
      continue;
    }
    // Every failure stays on this thread and reaches the owner through
    // IsBusy; one escaping would end the worker with the slot still busy and
    // leave the owner waiting for ever.
    try {
      RunAction(Action);
    } catch (const std::exception& E) {
      FExceptionMessage = E.what();
      FIsException.store(true, std::memory_order_release);
    } catch (...) {
      FExceptionMessage = "Unknown error";
      FIsException.store(true, std::memory_order_release);
    }
    // Slot empty before busy clears: a request posted as soon as the owner
    // sees "not busy" cannot be wiped out.
    FAction.store(ActionNone, std::memory_order_release);
    FIsBusy.store(false, std::memory_order_release);
    Signal(FIdleSignal);
  }
}

void TThreadCubeProg::RunAction(uint8_t Action) {
  switch (Action) {
  case ActionReadMem:
    FCubeProg.ReadMemory(FParamAddr, FParamSize, FParamData);
    break;
  case ActionWriteMem:
    FCubeProg.WriteMemory(FParamAddr, FParamSize, FParamData);
    break;
  case ActionSaveMemoryToFile:
    FCubeProg.ReadMemory(FParamFileName, FParamAddr, FParamSize);
    break;
  case ActionLoadMemoryFromFile:
    FCubeProg.WriteMemory(FParamFileName, FParamAddr, FParamSkipErase, FParamVerify);
    break;
  case ActionEraseSectors:
    FCubeProg.EraseSectors(FParamSector, FParamCount);
    break;
  default:
    break; // unknown codes run nothing; the slot is emptied all the same
  }
}
