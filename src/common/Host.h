// What an operation needs from whoever runs it: the window and the command
// line both implement this, so the core never knows which one drives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesspack::common {

// One segment of an executable package, as an image's listing shows it.
struct TListedSegment {
  uint32_t Address = 0;    // where it is placed
  uint32_t Size = 0;       // bytes when unpacked
  uint32_t StoredSize = 0; // bytes the package stores
};

// A file of an image's listing (list).
struct TListedFile {
  std::string Name;
  uint64_t Size = 0;
  bool IsPackage = false; // an executable package: its segments follow
  bool Damaged = false;   // a package whose segment table is cut short
  std::vector<TListedSegment> Segments;
};

class TOperationHost {
public:
  virtual ~TOperationHost() = default;

  // Appends Text as lines: every line break (CR LF, CR or LF) ends a line,
  // so a text with N breaks gives N + 1 lines, each handed to LogLine.
  void Log(const std::string& Text);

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

  // Called once an operation's failure has been logged with Message: a
  // host may report the message elsewhere too.
  virtual void ErrorLogged(const std::string& Message) { (void)Message; }
  // Called right after the table line of a file (build, extract, download)
  // has been logged: a host that reports files as data takes them here.
  virtual void FileListed(const std::string& Name, uint64_t Size) {
    (void)Name;
    (void)Size;
  }
  // Called by list right after a file's lines (its table line, a package's
  // segment lines) have been logged, likewise.
  virtual void ImageFileListed(const TListedFile& File) { (void)File; }

protected:
  // One line without line breaks; keeps the user interface alive.
  virtual void LogLine(const std::string& Line) = 0;
};

} // namespace tesspack::common
