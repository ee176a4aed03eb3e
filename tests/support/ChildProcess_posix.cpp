/*
 * Starts a child program with posix_spawn, wiring its standard input, output and error to pipes,
 * /dev/null or a given file. Pump polls both output pipes and appends whatever arrives to Out and
 * Err. ReadLine and Wait are built on Pump, and Wait also reaps the child and turns its end into
 * an exit code. The TPlatform descriptors are shared by every method and are set to -1 once
 * closed, which the rest of the file relies on.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The child gets the test process's own environment, passed on through posix_spawn.
extern char** environ;

// Holds the child's pid and the parent's ends of the pipes.
struct TChildProcess::TPlatform {
  int Pid = -1;
  int Out = -1; // pipe ends, -1 once closed
  int Err = -1;
  int In = -1;
};

TChildProcess::TChildProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                             const TChildOptions& Options)
    : FPlatform(std::make_unique<TPlatform>()) {
  int OutPipe[2], ErrPipe[2], InPipe[2] = {-1, -1};
  // Using O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 actions give the child
  // its own descriptors 0, 1 and 2, which do not carry the flag.
  if (pipe2(OutPipe, O_CLOEXEC) != 0 || pipe2(ErrPipe, O_CLOEXEC) != 0 ||
      (Options.InputPipe && pipe2(InPipe, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe failed");
  // A closed pipe: its only reader is gone before the child writes.
  // A child that ended before reading its input must not end this test.
  if (Options.InputPipe)
    signal(SIGPIPE, SIG_IGN);
  // Closing the only read end before the spawn means the child's writes to standard output hit a
  // pipe with no reader. Out then stays at -1.
  if (Options.OutClosed) {
    close(OutPipe[0]);
    OutPipe[0] = -1;
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (Options.InputPipe)
    posix_spawn_file_actions_adddup2(&Actions, InPipe[0], 0);
  else
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  if (!Options.OutFile.empty())
    posix_spawn_file_actions_addopen(&Actions, 1, Options.OutFile.c_str(), O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
  // Standard error always goes to a pipe, whatever the options say.
  posix_spawn_file_actions_adddup2(&Actions, ErrPipe[1], 2);
  // The child must take Ctrl-C, termination and a closed pipe whatever the
  // test runner's own setting is.
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  sigset_t Default;
  sigemptyset(&Default);
  sigaddset(&Default, SIGINT);
  sigaddset(&Default, SIGTERM);
  sigaddset(&Default, SIGPIPE);
  // The parent may have set SIGPIPE to be ignored, and an ignored signal is inherited across exec.
  // Resetting these three signals to their default keeps the child's behaviour independent of the
  // test's settings.
  posix_spawnattr_setsigdefault(&Attributes, &Default);
  sigset_t None;
  sigemptyset(&None);
  // An empty mask unblocks every signal in the child.
  posix_spawnattr_setsigmask(&Attributes, &None);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& Argument : Arguments)
    Argv.push_back(const_cast<char*>(Argument.c_str()));
  // posix_spawn expects a null-terminated argv. The const_casts are needed because the argument
  // strings stay alive throughout the call.
  Argv.push_back(nullptr);
  int Result =
      posix_spawn(&FPlatform->Pid, Program.c_str(), &Actions, &Attributes, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);
  // The write ends must be closed in the parent. Otherwise the parent's reads would never see end
  // of file after the child exits.
  close(OutPipe[1]);
  close(ErrPipe[1]);
  if (Options.InputPipe)
    close(InPipe[0]);
  // When output goes to a file, the output pipe is left unused and its read end is closed.
  FPlatform->Out = Options.OutFile.empty() ? OutPipe[0] : -1;
  if (!Options.OutFile.empty() && OutPipe[0] >= 0)
    close(OutPipe[0]);
  FPlatform->Err = ErrPipe[0];
  FPlatform->In = InPipe[1];
  // posix_spawn reports failure through its return value and not through errno.
  if (Result != 0)
    throw std::runtime_error("cannot start " + Program);
}

TChildProcess::~TChildProcess() {
  // FStatus still below zero means Wait never finished. The child is killed and reaped so that no
  // zombie process remains.
  if (FStatus < 0 && FPlatform->Pid > 0) {
    kill(FPlatform->Pid, SIGKILL);
    waitpid(FPlatform->Pid, nullptr, 0);
  }
  if (FPlatform->Out >= 0)
    close(FPlatform->Out);
  if (FPlatform->Err >= 0)
    close(FPlatform->Err);
  if (FPlatform->In >= 0)
    close(FPlatform->In);
}

bool TChildProcess::Pump() {
  // poll ignores negative descriptors, so a pipe that has already ended simply gets no events.
  pollfd Fds[2] = {{FPlatform->Out, POLLIN, 0}, {FPlatform->Err, POLLIN, 0}};
  if (FPlatform->Out < 0 && FPlatform->Err < 0)
    return false;
  if (poll(Fds, 2, -1) < 0)
    return errno == EINTR;
  int* Handles[2] = {&FPlatform->Out, &FPlatform->Err};
  std::string* Targets[2] = {&Out, &Err};
  for (int I = 0; I < 2; ++I) {
    if (*Handles[I] < 0 || !(Fds[I].revents & (POLLIN | POLLHUP | POLLERR)))
      continue;
    char Buffer[4096];
    // At most 4096 bytes are read per pipe on each call, so a long output is gathered over several
    // calls.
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
    // Text after the last newline is never returned as a line. With "a\nb", the first call gives
    // "a" and the second gives false, leaving "b" in Out.
    if (FPlatform->Out < 0 || !Pump())
      return false;
  }
}

void TChildProcess::Interrupt() {
  kill(FPlatform->Pid, SIGINT);
}

void TChildProcess::Terminate() {
  kill(FPlatform->Pid, SIGTERM);
}

// This does nothing when there is no input pipe or the pipe has already been closed. Because
// SIGPIPE is ignored, writing to a child that has ended fails with an error, and that failure
// throws.
void TChildProcess::WriteInput(const std::string& Text) {
  if (FPlatform->In >= 0 &&
      write(FPlatform->In, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size()))
    throw std::runtime_error("cannot write to the child's standard input");
}

// Calling this again is harmless. Closing the pipe gives the child end of file on its standard
// input.
void TChildProcess::CloseInput() {
  if (FPlatform->In >= 0)
    close(FPlatform->In);
  FPlatform->In = -1;
}

int TChildProcess::Wait() {
  while (Pump()) {
  }
  int Status = 0;
  while (waitpid(FPlatform->Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  // An exit by signal is reported as 128 plus the signal number, so SIGKILL (9) gives 137.
  FStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  return FStatus;
}

TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments) {
  // Standard input open until the child has ended, as the window keeps it:
  // the machine mode takes its end as Abort.
  TChildOptions Options;
  Options.InputPipe = true;
  // The input pipe stays open through Wait and is only closed when Child is destroyed.
  TChildProcess Child(Program, Arguments, Options);
  int ExitCode = Child.Wait();
  return {ExitCode, Child.Out, Child.Err};
}
