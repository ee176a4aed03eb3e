// Runs the long library transfers of one device operation on a background
// thread with a single request slot.
#pragma once

#include <cstdint>
#include <string>

class TCubeProg;

class TThreadCubeProg {
public:
  explicit TThreadCubeProg(TCubeProg& CubeProg); // created suspended
  virtual ~TThreadCubeProg();                    // terminates and waits when still running

  void Start();
  void Terminate();
  void WaitFor();

  void ReadMem(uint32_t Addr, uint32_t Size, uint8_t* Data);
  void WriteMem(uint32_t Addr, uint32_t Size, uint8_t* Data);
  void SaveMemoryToFile(const std::string& FileName, uint32_t Address, uint32_t Size);
  void LoadMemoryFromFile(const std::string& FileName, uint32_t Address, bool SkipErase, bool Verify);
  void EraseSectors(uint32_t Sector, uint32_t Count);

  // Whether the posted request is still pending or running; raises the
  // failed request's message instead, until the next request is posted.
  bool IsBusy();
  void Cancel();
  // Blocks until the running request ends or Milliseconds pass, whichever
  // comes first (the worker signals the end; no blind sleep).
  void WaitIdle(unsigned Milliseconds);
};
