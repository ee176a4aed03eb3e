/*
 * Starts the child with posix_spawn, with its standard input and output on two pipes whose other
 * ends TPlatform keeps, and with our standard error inherited. Read and WriteInput use those ends
 * while the child runs. Wait reaps the child once, caches its status and closes the input end. The
 * destructor kills and reaps a child that was never waited for, then closes both ends.
 */
#include "cli/ChildRun.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/Error.h"

extern char** environ;

namespace tesspack::cli {

using namespace common;

// Pid -1 and descriptors -1 mean none. Status stays -1 until Wait has reaped the child or recorded
// its failure.
struct TChildRun::TPlatform {
  pid_t Pid = -1;
  int Out = -1; // our ends of the pipes
  int In = -1;
  int Status = -1; // once waited for
};

namespace {

// Closes only an open descriptor and always marks it -1, so a second call, such as the
// destructor's after Wait, does nothing.
void CloseIf(int& Fd) {
  if (Fd >= 0)
    ::close(Fd);
  Fd = -1;
}

} // namespace

TChildRun::TChildRun(const std::string& Program, const std::vector<std::string>& Arguments)
    : FPlatform(std::make_unique<TPlatform>()) {
  int OutPipe[2] = {-1, -1}, InPipe[2] = {-1, -1};
  // Close-on-exec, so that no other child holds a pipe end open; dup2 clears
  // the flag on the child's own copies.
  if (::pipe2(OutPipe, O_CLOEXEC) != 0 || ::pipe2(InPipe, O_CLOEXEC) != 0) {
    // errno is read before the closes, which may change it. When the first pipe2 failed, OutPipe
    // still holds -1 and CloseIf skips it.
    const std::string Reason = std::strerror(errno);
    CloseIf(OutPipe[0]);
    CloseIf(OutPipe[1]);
    throw EError("Cannot start \"" + Program + "\": " + Reason);
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // On the child's side, the input pipe's read end becomes descriptor 0 and the output pipe's
  // write end becomes descriptor 1. Descriptor 2 stays as inherited.
  posix_spawn_file_actions_adddup2(&Actions, InPipe[0], 0);
  posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
  // The child takes Ctrl-C and termination itself whatever we ignore.
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  sigset_t Default;
  sigemptyset(&Default);
  sigaddset(&Default, SIGINT);
  sigaddset(&Default, SIGTERM);
  sigaddset(&Default, SIGPIPE);
  // POSIX_SPAWN_SETSIGDEF resets these three signals to their default action in the child, so a
  // SIGPIPE ignored here is not ignored there.
  posix_spawnattr_setsigdefault(&Attributes, &Default);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF);

  // argv holds the program first, then each argument, and ends with a null pointer. The pointers
  // point into Program and Arguments, which live through the spawn call.
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& Argument : Arguments)
    Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  const int Error =
      ::posix_spawn(&FPlatform->Pid, Program.c_str(), &Actions, &Attributes, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);
  ::close(OutPipe[1]);
  ::close(InPipe[0]);
  // Our copies of the child's ends were closed above whatever the outcome, so Read sees end of
  // file once the child closes its output.
  FPlatform->Out = OutPipe[0];
  FPlatform->In = InPipe[1];
  // Pid goes back to -1, so the destructor neither kills nor waits.
  if (Error != 0) {
    CloseIf(FPlatform->Out);
    CloseIf(FPlatform->In);
    FPlatform->Pid = -1;
    throw EError("Cannot start \"" + Program + "\": " + std::strerror(Error));
  }
}

TChildRun::~TChildRun() {
  // A negative Status means the child was never reaped. After SIGKILL, Wait records 128 + 9 = 137.
  if (FPlatform->Pid > 0 && FPlatform->Status < 0) {
    ::kill(FPlatform->Pid, SIGKILL);
    Wait();
  }
  CloseIf(FPlatform->Out);
  CloseIf(FPlatform->In);
}

size_t TChildRun::Read(char* Buffer, size_t Size) {
  for (;;) {
    // A read interrupted by a signal is retried. Any other error returns 0, the same as end of
    // file.
    const ssize_t Count = ::read(FPlatform->Out, Buffer, Size);
    if (Count >= 0)
      return static_cast<size_t>(Count);
    if (errno != EINTR)
      return 0;
  }
}

bool TChildRun::WriteInput(const std::string& Text) {
  // A child that has ended: the write fails with EPIPE (SIGPIPE is ignored
  // by this program).
  return FPlatform->In >= 0 &&
         ::write(FPlatform->In, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
}

int TChildRun::Wait() {
  // The first call reaps the child. Later calls, and the destructor's check, use the cached
  // Status.
  if (FPlatform->Status >= 0)
    return FPlatform->Status;
  int Status = 0;
  while (::waitpid(FPlatform->Pid, &Status, 0) < 0)
    if (errno != EINTR)
      return FPlatform->Status = 128;
  CloseIf(FPlatform->In);
  // For example, exit(3) gives 3, and death by SIGTERM (15) gives 143.
  FPlatform->Status = WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : WEXITSTATUS(Status);
  return FPlatform->Status;
}

std::string TChildRun::OwnProgram() {
  std::vector<char> Buffer(4096);
  for (;;) {
    // readlink adds no terminator and truncates silently, so a result that fills the buffer is
    // retried with double the size: 4096, then 8192, and so on.
    const ssize_t Length = ::readlink("/proc/self/exe", Buffer.data(), Buffer.size());
    if (Length < 0)
      throw EError(std::string("Cannot find this program's own file: ") + std::strerror(errno));
    if (static_cast<size_t>(Length) < Buffer.size())
      return std::string(Buffer.data(), static_cast<size_t>(Length));
    Buffer.resize(Buffer.size() * 2);
  }
}

} // namespace tesspack::cli
