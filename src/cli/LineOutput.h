// The stream a host writes its output to, a line at a time and flushed at
// once, so a reader sees each line as it happens. After the first failure
// (a full disk, a reader that went away) nothing more is written: the
// operation goes on to its end and the exit status reports the lost output.
#pragma once

#include <cstdio>
#include <string>

namespace tesspack::cli {

class TLineOutput {
public:
  explicit TLineOutput(std::FILE* File) : FFile(File) {}

  std::FILE* File() const { return FFile; }
  void SetFile(std::FILE* File) { FFile = File; }
  // Writes Text (its line break included) unless an earlier write failed.
  void Write(const std::string& Text);

  // Whether a write failed, and why.
  bool Failed() const { return !FError.empty(); }
  const std::string& Error() const { return FError; }
  // The errno of that failure (0: none known).
  int Errno() const { return FErrno; }

private:
  std::FILE* FFile;
  std::string FError;
  int FErrno = 0;
};

} // namespace tesspack::cli
