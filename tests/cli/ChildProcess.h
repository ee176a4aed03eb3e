// A program run by a test, with its standard output and error in pipes.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TChildProcess {
public:
  // Starts Program with Arguments; standard input reads nothing.
  TChildProcess(const std::string& Program, const std::vector<std::string>& Arguments);
  // Ends a child that is still running.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // The next line of standard output without its "\n"; false at its end.
  bool ReadLine(std::string& Line);
  // Ctrl-C, as from the terminal (POSIX; on Windows Ctrl-Break to the child's process
  // group, which needs a console shared with it).
  void Interrupt();
  // Reads both outputs to their end and waits: the exit status, or 128 +
  // the signal that ended the child.
  int Wait();

  std::string Out; // what standard output brought (all of it after Wait)
  std::string Err;

private:
  // Reads what either pipe has; false when both have ended.
  bool Pump();

  struct TPlatform; // the process and its pipes (ChildProcess_posix.cpp, _win32.cpp)
  std::unique_ptr<TPlatform> FPlatform;
  size_t FLineStart = 0;
  int FStatus = -1;
};

struct TRunResult {
  int ExitCode;
  std::string Out;
  std::string Err;
};

TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments);
