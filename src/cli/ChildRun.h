// A copy of this program run as a child process: its standard output and
// input are pipes to us, its standard error is ours. The one way the
// command-line program starts processes (ChildRun_posix.cpp,
// ChildRun_win32.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tesspack::cli {

class TChildRun {
public:
  // Starts Program with Arguments, without a shell; raises EError when it
  // cannot be started.
  TChildRun(const std::string& Program, const std::vector<std::string>& Arguments);
  // Kills a child still running and waits for it.
  ~TChildRun();
  TChildRun(const TChildRun&) = delete;
  TChildRun& operator=(const TChildRun&) = delete;

  // Reads what the child's standard output has, blocking; 0 at its end.
  // Meant for one reading thread.
  size_t Read(char* Buffer, size_t Size);
  // Writes Text to the child's standard input; false when the child no
  // longer reads it.
  bool WriteInput(const std::string& Text);
  // Waits for the child's end: its exit status, or 128 + the signal that
  // ended it.
  int Wait();

  // The path of the running program itself, to start it again.
  static std::string OwnProgram();

private:
  struct TPlatform;
  std::unique_ptr<TPlatform> FPlatform;
};

} // namespace tesspack::cli
