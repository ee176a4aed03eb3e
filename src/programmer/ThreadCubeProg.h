// Runs the long library transfers of one device operation on a background
// thread with a single request slot.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "Thread.h"

class TCubeProg;

class TThreadCubeProg : public TThread {
public:
  explicit TThreadCubeProg(TCubeProg& CubeProg); // created suspended
  ~TThreadCubeProg() override;                   // terminates and waits when still running

  // Start, Terminate and WaitFor come from TThread.

  // Request methods: store the parameters and return at once. Only one
  // request at a time: post the next one after IsBusy has answered false
  // (posting while busy raises "Transfer worker busy"). Data must stay valid
  // and hold Size bytes until the request has ended.
  void ReadMem(uint32_t Addr, uint32_t Size, uint8_t* Data);
  void WriteMem(uint32_t Addr, uint32_t Size, uint8_t* Data);
  void SaveMemoryToFile(const std::string& FileName, uint32_t Address, uint32_t Size);
  void LoadMemoryFromFile(const std::string& FileName, uint32_t Address, bool SkipErase,
                          bool Verify);
  void EraseSectors(uint32_t Sector, uint32_t Count);

  // Whether the posted request is still pending or running; raises the
  // failed request's message instead, until the next request is posted.
  bool IsBusy();
  // Asks the library to abandon the running transfer (the session's Cancel).
  void Cancel();
  // Blocks until the running request ends or Milliseconds pass, whichever
  // comes first (the worker signals the end; no blind sleep).
  void WaitIdle(unsigned Milliseconds);

protected:
  // Action codes of the request slot; 0 = empty. Codes above 5 run nothing.
  enum : uint8_t {
    ActionNone = 0,
    ActionReadMem = 1,
    ActionWriteMem = 2,
    ActionSaveMemoryToFile = 3,
    ActionLoadMemoryFromFile = 4,
    ActionEraseSectors = 5
  };
  void Execute() override;
  void TerminatedSet() override;
  // Publishes a request whose parameters are already stored.
  void Post(uint8_t Action);
  // Raises "Transfer worker busy" while a request is pending.
  void CheckIdle() const;
  // Runs the session operation of one action code, on the worker.
  virtual void RunAction(uint8_t Action);

private:
  // ReadMem and WriteMem: the same parameters, another action.
  void PostMemoryRequest(uint8_t Action, uint32_t Addr, uint32_t Size, uint8_t* Data);
  void Signal(std::condition_variable& Condition);

  TCubeProg& FCubeProg;
  // The slot. The flags and the action code are the only fields both
  // threads touch at once; the parameters and the message are handed over
  // through their release/acquire order (see Post and Execute).
  std::atomic<uint8_t> FAction{ActionNone};
  std::atomic<bool> FIsBusy{false};
  std::atomic<bool> FIsException{false};
  std::string FExceptionMessage;
  uint32_t FParamAddr = 0;
  uint32_t FParamSize = 0;
  uint8_t* FParamData = nullptr;
  std::string FParamFileName;
  bool FParamSkipErase = false;
  bool FParamVerify = false;
  uint32_t FParamSector = 0;
  uint32_t FParamCount = 0;

  // Wake-ups only: a request or the terminate request for the worker, the
  // end of a request for the waiting owner. They carry no data.
  std::mutex FSignalLock;
  std::condition_variable FRequestSignal;
  std::condition_variable FIdleSignal;
};
