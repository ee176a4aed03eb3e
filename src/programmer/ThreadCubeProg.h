// Runs the long library transfers of one device operation on a background
// thread with a single request slot.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tesspack::programmer {

class TCubeProg;

class TThreadCubeProg {
public:
  explicit TThreadCubeProg(TCubeProg& CubeProg); // created suspended
  ~TThreadCubeProg();                            // terminates and waits when still running
  TThreadCubeProg(const TThreadCubeProg&) = delete;
  TThreadCubeProg& operator=(const TThreadCubeProg&) = delete;

  // Starts the worker thread. Raises "Thread already started" the second time.
  void Start();
  // Asks the worker to end; a request that runs is finished first, one not
  // yet picked up is dropped. Does nothing before Start.
  void Terminate();
  // Blocks until the worker has ended; returns at once when never started.
  void WaitFor();

  // Request methods: store the request and return at once. Only one
  // request at a time: post the next one after IsBusy has answered false
  // (posting while busy raises "Transfer worker busy"). Data must stay valid
  // and hold Size bytes until the request has ended.
  void ReadMem(uint32_t Addr, uint32_t Size, uint8_t* Data);
  void SaveMemoryToFile(const std::filesystem::path& FileName, uint32_t Address, uint32_t Size);
  void LoadMemoryFromFile(const std::filesystem::path& FileName, uint32_t Address, bool SkipErase,
                          bool Verify);

  // Whether the posted request is still pending or running; raises the
  // failed request's message instead, until the next request is posted.
  bool IsBusy();
  // Asks the library to abandon the running transfer (the session's Cancel).
  void Cancel();
  // Blocks until the running request ends or Milliseconds pass, whichever
  // comes first (the worker signals the end; no blind sleep).
  void WaitIdle(unsigned Milliseconds);

protected:
  // One request: what the worker runs against the session. A new kind of
  // request is one public method that posts its own callable.
  using TRequest = std::function<void(TCubeProg&)>;
  // Publishes Request in the slot; raises "Transfer worker busy" while a
  // request is pending. An empty request runs nothing.
  void Post(TRequest Request);

private:
  void Execute(std::stop_token Stop);
  void Signal(std::condition_variable_any& Condition);

  TCubeProg& FCubeProg;
  // The slot. The flags are the only fields both threads touch at once; the
  // request and the message are handed over through their release/acquire
  // order (see Post and Execute): the owner writes FRequest only while not
  // busy, the worker only between picking it up and clearing busy.
  TRequest FRequest;
  std::atomic<bool> FHasRequest{false};
  std::atomic<bool> FIsBusy{false};
  std::atomic<bool> FIsException{false};
  std::string FExceptionMessage;

  // Wake-ups only: a request for the worker (a stop request wakes it too),
  // the end of a request for the waiting owner. They carry no data.
  std::mutex FSignalLock;
  std::condition_variable_any FRequestSignal;
  std::condition_variable_any FIdleSignal;

  // Last: destroyed first, so the thread has stopped and been joined while
  // the slot and the signals still exist.
  std::jthread FThread;
};

} // namespace tesspack::programmer
