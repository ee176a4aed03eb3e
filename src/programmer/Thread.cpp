#include "Thread.h"

#include <exception>
#include <stdexcept>

#include "Error.h"

TThread::~TThread() {
  // Too late for a derived body that still runs (its members are gone), but
  // a std::thread must never be destroyed joinable.
  StopAndWait();
}

void TThread::Start() {
  if (FStarted)
    throw EError("Thread already started");
  FStarted = true;
  FThread = std::thread(&TThread::Run, this);
}

void TThread::Terminate() {
  FTerminated.store(true, std::memory_order_release);
  TerminatedSet();
}

void TThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
    FThread.join();
}

void TThread::StopAndWait() {
  if (FThread.joinable()) {
    Terminate();
    WaitFor();
  }
}

void TThread::Run() {
  // An exception leaving a thread function ends the process; keep it.
  try {
    Execute();
  } catch (const std::exception& E) {
    FFatalMessage = E.what();
  } catch (...) {
    FFatalMessage = "Unknown error";
  }
}
