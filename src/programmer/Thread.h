// A thread object in the classic style: created suspended, started once,
// asked to terminate through a flag its body reads, waited for. Derived
// classes override Execute and must stop the thread in their own destructor
// (StopAndWait) before their members go away.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class TThread {
public:
  TThread() = default; // suspended: nothing runs before Start
  // Requests termination and waits when the thread still runs.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute on a new thread. Raises when already started.
  void Start();
  // Sets the terminate request; Execute ends at its next check.
  void Terminate();
  // Blocks until Execute has returned; returns at once when never started.
  void WaitFor();
  bool Started() const { return FStarted; }
  // Set when Execute let an exception escape: its message.
  const std::string& FatalMessage() const { return FFatalMessage; }

protected:
  virtual void Execute() = 0;
  // Called on the terminating thread right after the request is set, so a
  // body that sleeps on a signal can be woken.
  virtual void TerminatedSet() {}
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  // Terminate and WaitFor, for the destructors of derived classes.
  void StopAndWait();

private:
  void Run();

  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  bool FStarted = false;
  std::string FFatalMessage;
};
