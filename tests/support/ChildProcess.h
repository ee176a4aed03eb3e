// A program run by a test, with its standard output and error in pipes,
// read by a thread each (common/ChildProcess.h starts it).
#pragma once

#include <memory>
#include <string>
#include <vector>

// How the child's standard streams are set up; the defaults give pipes for
// both outputs and an empty standard input.
struct TRunOptions {
  std::string OutFile;    // standard output written to this file (e.g. /dev/full, NUL)
  bool OutClosed = false; // standard output a pipe whose reader has gone
  bool InputPipe = false; // standard input a pipe fed by WriteInput
};

class TRunningProgram {
public:
  TRunningProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                  const TRunOptions& Options = {});
  // Ends a child that is still running.
  ~TRunningProgram();
  TRunningProgram(const TRunningProgram&) = delete;
  TRunningProgram& operator=(const TRunningProgram&) = delete;

  // The next line of standard output without its "\n"; false at its end.
  bool ReadLine(std::string& Line);
  // Ctrl-C and SIGTERM as common/ChildProcess.h sends them (on Windows
  // Ctrl-Break to the child's own process group, and an end without tidying up).
  void Interrupt();
  void Terminate();
  // Writes to the standard input pipe (InputPipe); CloseInput ends it.
  void WriteInput(const std::string& Text);
  void CloseInput();
  // Reads both outputs to their end and waits: the exit status, or 128 +
  // the signal that ended the child.
  int Wait();

  std::string Out; // what standard output brought (all of it after Wait)
  std::string Err;

private:
  // Waits for what either pipe brings; false when both have ended.
  bool Pump();

  struct TPlatform; // the process, its readers and what they brought
  std::unique_ptr<TPlatform> FPlatform;
  size_t FLineStart = 0;
  int FStatus = -1;
};

struct TRunResult {
  int ExitCode;
  std::string Out;
  std::string Err;
};

// Runs the program to its end with both outputs caught and standard input
// an open pipe that brings nothing.
TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments);
