// A program run as a child process, without a shell: the one way this
// system starts processes (the command-line program's children, the bench's
// timed runs, the tests' runs of the programs). What each caller needs of
// the child's standard streams is chosen by TChildOptions
// (ChildProcess_posix.cpp, ChildProcess_win32.cpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tesspack::common {

// Where one standard stream of the child goes.
enum class TChildStream {
  Inherit,    // ours, shared with the child
  Null,       // the null device: input brings nothing, output is dropped
  Pipe,       // a pipe to us (ReadOutput, ReadError, WriteInput)
  ClosedPipe, // output: a pipe whose reader has gone before the child starts
  File,       // output: ChildOptions.OutputFile, which must exist (a device too)
  NewFile,    // output: ChildOptions.OutputFile, created or emptied
  AsOutput,   // error: wherever standard output goes
};

struct TChildOptions {
  TChildStream Input = TChildStream::Null;
  TChildStream Output = TChildStream::Pipe;
  TChildStream Error = TChildStream::Inherit;
  std::filesystem::path OutputFile;
  // Variables set in the child's environment on top of ours.
  std::vector<std::pair<std::string, std::string>> Environment;
  // Started so that Interrupt reaches the child alone: on Windows a process
  // group of its own, which the console's Ctrl-C then no longer reaches.
  bool Interruptible = false;
};

class TChildProcess {
public:
  // Starts Program with Arguments; raises EError when it cannot be started.
  // The child takes Ctrl-C, termination and a closed pipe as a program
  // started from the shell does, whatever this process ignores. With an
  // input pipe, this process ignores SIGPIPE (POSIX), so that writing to a
  // child that has ended fails instead of ending it.
  TChildProcess(const std::filesystem::path& Program, const std::vector<std::string>& Arguments,
                const TChildOptions& Options = {});
  // Kills a child still running and waits for it.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Read what the child's standard output (error) pipe has, blocking; 0 at
  // its end. One reading thread per pipe.
  size_t ReadOutput(char* Buffer, size_t Size) { return ReadPipe(false, Buffer, Size); }
  size_t ReadError(char* Buffer, size_t Size) { return ReadPipe(true, Buffer, Size); }
  // Writes Text to the input pipe; false when the child no longer reads it.
  bool WriteInput(const std::string& Text);
  // Ends the input pipe: the child reads its end.
  void CloseInput();
  // Ctrl-C, as from the terminal (POSIX; on Windows Ctrl-Break to the
  // child's process group, which needs Interruptible and a console shared
  // with it).
  void Interrupt();
  // SIGTERM, as from a service manager or "kill" (POSIX; on Windows the
  // child is ended as the task manager ends it, without a chance to tidy up).
  void Terminate();
  // Ends the child at once, with no chance to tidy up.
  void Kill();
  // Waits for the child's end: its exit status, or 128 + the signal that
  // ended it. The input pipe is closed then.
  int Wait();

  // Whether a child's text output ends its lines in "\r\n" (Windows), which
  // a reader of lines takes as "\n".
  static bool EndsLinesWithCrLf();
  // The path of the running program itself, to start it again.
  static std::filesystem::path OwnProgram();

private:
  size_t ReadPipe(bool Error, char* Buffer, size_t Size);
  struct TPlatform;
  std::unique_ptr<TPlatform> FPlatform;
};

} // namespace tesspack::common
