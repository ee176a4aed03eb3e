/*
 * Runs a test's child program on POSIX with posix_spawn: standard input comes from /dev/null, and
 * standard output and error go to two pipes that the parent drains with poll. Pump appends what
 * either pipe holds to Out or Err and closes a pipe at its end. ReadLine cuts lines from Out, with
 * FLineStart as its cursor, and pumps only when no whole line is buffered. Wait pumps until both
 * pipes end before it reaps the child, so a child blocked on a full pipe cannot stall it. FStatus
 * stays -1 until Wait has run, and the destructor kills and reaps a child that was never waited
 * for.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The child gets the test process's whole environment, so variables the test sets, such as its
// TMPDIR, reach it.
extern char** environ;

struct TChildProcess::TPlatform {
  int Pid = -1;
  int Out = -1; // pipe ends, -1 once closed
  int Err = -1;
};

TChildProcess::TChildProcess(const std::string& Program,
                             const std::vector<std::string>& Arguments)
    : FPlatform(std::make_unique<TPlatform>()) {
  int OutPipe[2], ErrPipe[2];
  // O_CLOEXEC keeps all four ends out of the child; the dup2 copies onto descriptors 1 and 2 do
  // not carry the flag, so only those two reach it.
  if (pipe2(OutPipe, O_CLOEXEC) != 0 || pipe2(ErrPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // The child finds end of file at once on standard input, rather than sharing the test runner's.
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, ErrPipe[1], 2);
  // The child must take Ctrl-C whatever the test runner's own setting is.
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  sigset_t Default;
  sigemptyset(&Default);
  sigaddset(&Default, SIGINT);
  posix_spawnattr_setsigdefault(&Attributes, &Default);
  sigset_t None;
  sigemptyset(&None);
  posix_spawnattr_setsigmask(&Attributes, &None);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& Argument : Arguments)
    Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  int Result = posix_spawn(&FPlatform->Pid, Program.c_str(), &Actions, &Attributes, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);
  // The parent must drop its write ends, or read would never return 0 and Pump and Wait would wait
  // forever after the child exits.
  close(OutPipe[1]);
  close(ErrPipe[1]);
  FPlatform->Out = OutPipe[0];
  FPlatform->Err = ErrPipe[0];
  if (Result != 0)
    throw std::runtime_error("cannot start " + Program);
}

TChildProcess::~TChildProcess() {
  // A negative FStatus means Wait never finished, so the child may still run and must be killed
  // and reaped here.
  if (FStatus < 0 && FPlatform->Pid > 0) {
    kill(FPlatform->Pid, SIGKILL);
    waitpid(FPlatform->Pid, nullptr, 0);
  }
  if (FPlatform->Out >= 0)
    close(FPlatform->Out);
  if (FPlatform->Err >= 0)
    close(FPlatform->Err);
}

bool TChildProcess::Pump() {
  // The array is built before the check; poll ignores negative descriptors, so a pipe already
  // closed is skipped.
  pollfd Fds[2] = {{FPlatform->Out, POLLIN, 0}, {FPlatform->Err, POLLIN, 0}};
  if (FPlatform->Out < 0 && FPlatform->Err < 0)
    return false;
  // A poll interrupted by a signal counts as progress, so the callers' loops retry; any other
  // failure ends the pumping.
  if (poll(Fds, 2, -1) < 0)
    return errno == EINTR;
  int* Handles[2] = {&FPlatform->Out, &FPlatform->Err};
  std::string* Targets[2] = {&Out, &Err};
  for (int I = 0; I < 2; ++I) {
    if (*Handles[I] < 0 || !(Fds[I].revents & (POLLIN | POLLHUP | POLLERR)))
      continue;
    char Buffer[4096];
    ssize_t Count = read(*Handles[I], Buffer, sizeof(Buffer));
    if (Count > 0) {
      Targets[I]->append(Buffer, static_cast<size_t>(Count));
    } else if (Count == 0 || errno != EINTR) {
      close(*Handles[I]);
      *Handles[I] = -1;
    }
  }
  return true;
}

bool TChildProcess::ReadLine(std::string& Line) {
  for (;;) {
    size_t End = Out.find('\n', FLineStart);
    if (End != std::string::npos) {
      Line = Out.substr(FLineStart, End - FLineStart);
      FLineStart = End + 1;
      return true;
    }
    // Once standard output has ended, a last line without "\n" is never returned.
    if (FPlatform->Out < 0 || !Pump())
      return false;
  }
}

void TChildProcess::Interrupt() {
  kill(FPlatform->Pid, SIGINT);
}

int TChildProcess::Wait() {
  while (Pump()) {
  }
  int Status = 0;
  while (waitpid(FPlatform->Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  // Example: a child ended by SIGINT (2) gives 128 + 2 = 130.
  FStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  return FStatus;
}

TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments) {
  TChildProcess Child(Program, Arguments);
  int ExitCode = Child.Wait();
  return {ExitCode, Child.Out, Child.Err};
}
