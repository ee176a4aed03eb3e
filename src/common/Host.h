// What an operation needs from whoever runs it: the window and the command
// line both implement this, so the core never knows which one drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TOperationHost {
public:
  virtual ~TOperationHost() = default;

  // Appends one line (a text with line breaks shows as several lines) and
  // keeps the user interface alive.
  virtual void Log(const std::string& Text) = 0;
  // The abort request (the Abort button, Ctrl-C).
  virtual bool IsAbortRequested() = 0;
  virtual void ClearAbortRequest() = 0;
  virtual void SetProgressMax(int64_t Value) = 0;
  virtual void SetProgressPosition(int64_t Value) = 0;
  // Lets the user interface repaint and handle Abort while the main thread
  // waits for the transfer worker.
  virtual void ProcessEvents() = 0;
  // Busy state and log clearing of the operation frame; no-ops by default.
  virtual void SetBusy(bool Value) { (void)Value; }
  virtual void ClearLog() {}

  // When the abort request is set: logs an empty line and "=> ABORT", then
  // raises the abort error. Does not clear the request.
  void CheckAbort();
};

// The frame every operation runs in: busy, log cleared, banner, an empty
// line, (abort request cleared), the operation, an empty line and "DONE";
// on any error the window is idle again and the log gets an empty line,
// "ERROR", an empty line and the message. Returns true on success.
bool RunOperationFrame(TOperationHost& Host, const std::string& Banner, bool ClearAbort,
                       const std::function<void()>& Operation);
