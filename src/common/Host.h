// What an operation needs from whoever runs it: the window and the command
// line both implement this, so the core never knows which one drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tesspack::common {

class TOperationHost {
public:
  virtual ~TOperationHost() = default;

  // Appends Text as lines: every line break (CR LF, CR or LF) ends a line,
  // so a text with N breaks gives N + 1 lines, each handed to LogLine.
  void Log(const std::string& Text);
  // The error block: an empty line, "ERROR", an empty line and the
  // message's lines; then ErrorLogged.
  void LogError(const std::string& Message);

  // The abort request (the Abort button, Ctrl-C).
  virtual bool IsAbortRequested() = 0;
  virtual void ClearAbortRequest() = 0;
  virtual void SetProgressMax(int64_t Value) = 0;
  virtual void SetProgressPosition(int64_t Value) = 0;
  // What one progress step is: BytesPerStep bytes of a transfer (so that a
  // host can show the rate and the time left), or, with 0, something else
  // (files). Called before SetProgressMax; each operation starts with 0.
  virtual void SetProgressUnit(int64_t BytesPerStep) { (void)BytesPerStep; }
  // Lets the user interface repaint and handle Abort while the main thread
  // waits for the transfer worker.
  virtual void ProcessEvents() = 0;
  // Busy state and log clearing of the operation frame; no-ops by default.
  virtual void SetBusy(bool Value) { (void)Value; }
  virtual void ClearLog() {}

  // When the abort request is set: logs an empty line and "=> ABORT", then
  // raises the abort error. Does not clear the request.
  void CheckAbort();

protected:
  // One line without line breaks; keeps the user interface alive.
  virtual void LogLine(const std::string& Line) = 0;
  // After the error block: a host may report the message elsewhere too.
  virtual void ErrorLogged(const std::string& Message) { (void)Message; }
};

// The frame every operation runs in: busy, log cleared, banner, an empty
// line, (abort request cleared), the operation, an empty line and "DONE";
// on any error the window is idle again and the log gets the error block.
// Returns true on success.
bool RunOperationFrame(TOperationHost& Host, const std::string& Banner, bool ClearAbort,
                       const std::function<void()>& Operation);

} // namespace tesspack::common
