/*
 * Starts a program through posix_spawn, turning each TChildStream into a file action on descriptor
 * 0, 1 or 2, and keeps the child's pid and our pipe ends in TPlatform. The constructor makes the
 * pipes in a TPipes, which closes every end on any throw. Only after a successful spawn are our
 * ends swapped into FPlatform, leaving TPipes to close the child's ends. Status stays -1 until
 * Wait reaps the child; from then on Interrupt, Terminate and Kill send nothing and Wait returns
 * the stored value. The destructor kills and reaps a child nobody waited for.
 */
#include "common/ChildProcess.h"
#include "common/Files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/Error.h"

// The process's environment: read to merge Overrides, and passed on unchanged when there are none.
extern char** environ;

namespace tesspack::common {

namespace {

// Leaves Fd at -1, so a second call on the same slot closes nothing.
void CloseIf(int& Fd) {
  if (Fd >= 0)
    ::close(Fd);
  Fd = -1;
}

} // namespace

struct TChildProcess::TPlatform {
  // Set back to -1 when the spawn fails.
  pid_t Pid = -1;
  int Out = -1; // our ends of the pipes, -1 once closed
  int Err = -1;
  int In = -1;
  // The value Wait computed; -1 until then, which the signal methods test before sending anything.
  int Status = -1; // once waited for
  ~TPlatform() {
    CloseIf(Out);
    CloseIf(Err);
    CloseIf(In);
  }
};

namespace {

// Both ends of the pipes made for one start, closed on every way out.
struct TPipes {
  int Out[2] = {-1, -1};
  int Err[2] = {-1, -1};
  int In[2] = {-1, -1};
  // After the constructor's swaps the handed-over slots hold -1, so only the child's ends and any
  // ends not needed are closed here.
  ~TPipes() {
    for (int* Pipe : {Out, Err, In}) {
      CloseIf(Pipe[0]);
      CloseIf(Pipe[1]);
    }
  }
};

// Close-on-exec, so that no other child holds a pipe end open; dup2 clears
// the flag on the child's own copies.
bool MakePipe(int (&Pipe)[2]) {
  return ::pipe2(Pipe, O_CLOEXEC) == 0;
}

bool IsPipe(TChildStream Stream) {
  return Stream == TChildStream::Pipe || Stream == TChildStream::ClosedPipe;
}

// Our environment with Overrides set.
std::vector<std::string>
Environment(const std::vector<std::pair<std::string, std::string>>& Overrides) {
  std::vector<std::string> Result;
  // An override matches an entry that starts with its name and "=", case kept. Matched entries are
  // dropped and the overrides appended after the rest, in their given order.
  for (char** Entry = environ; *Entry != nullptr; ++Entry) {
    const std::string Text = *Entry;
    bool Overridden = false;
    for (const auto& [Name, Value] : Overrides)
      Overridden = Overridden || Text.compare(0, Name.size() + 1, Name + "=") == 0;
    if (!Overridden)
      Result.push_back(Text);
  }
  for (const auto& [Name, Value] : Overrides)
    Result.push_back(Name + "=" + Value);
  return Result;
}

void AddOutput(posix_spawn_file_actions_t& Actions, int Fd, TChildStream Stream,
               const std::filesystem::path& File, const int (&Pipe)[2]) {
  switch (Stream) {
  case TChildStream::Null:
    posix_spawn_file_actions_addopen(&Actions, Fd, "/dev/null", O_WRONLY, 0);
    break;
  case TChildStream::Pipe:
  case TChildStream::ClosedPipe:
    // For ClosedPipe the read end is already closed, so the child's first write raises SIGPIPE, at
    // its default in the child, and Wait then reports 128 + SIGPIPE.
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], Fd);
    break;
  case TChildStream::File:
    posix_spawn_file_actions_addopen(&Actions, Fd, File.c_str(), O_WRONLY, 0);
    break;
  case TChildStream::NewFile:
    posix_spawn_file_actions_addopen(&Actions, Fd, File.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    break;
  case TChildStream::AsOutput:
    // Copies whatever descriptor 1 has become: the actions run in order, and the constructor adds
    // Output's before Error's.
    posix_spawn_file_actions_adddup2(&Actions, 1, Fd);
    break;
  case TChildStream::Inherit:
    break;
  }
}

// No pipe (-1) reads as an immediate end. A read cut short by a signal is retried; any other
// failure also returns 0.
size_t ReadFrom(int Fd, char* Buffer, size_t Size) {
  if (Fd < 0)
    return 0;
  for (;;) {
    const ssize_t Count = ::read(Fd, Buffer, Size);
    if (Count >= 0)
      return static_cast<size_t>(Count);
    if (errno != EINTR)
      return 0;
  }
}

} // namespace

size_t TChildProcess::ReadPipe(bool Error, char* Buffer, size_t Size) {
  return ReadFrom(Error ? FPlatform->Err : FPlatform->Out, Buffer, Size);
}

TChildProcess::TChildProcess(const std::filesystem::path& Program,
                             const std::vector<std::string>& Arguments,
                             const TChildOptions& Options)
    : FPlatform(std::make_unique<TPlatform>()) {
  TPipes Pipes;
  // Pipes are made only for the streams that need them, and TPipes closes those already made when
  // a later one fails; errno is the one pipe2 left.
  if ((IsPipe(Options.Output) && !MakePipe(Pipes.Out)) ||
      (IsPipe(Options.Error) && !MakePipe(Pipes.Err)) ||
      (Options.Input == TChildStream::Pipe && !MakePipe(Pipes.In)))
    throw EError("Cannot start \"" + FromPath(Program) + "\": " + std::strerror(errno));
  // A closed pipe: its only reader is gone before the child writes.
  if (Options.Output == TChildStream::ClosedPipe)
    CloseIf(Pipes.Out[0]);
  if (Options.Error == TChildStream::ClosedPipe)
    CloseIf(Pipes.Err[0]);
  // A child that ended before reading its input must not end this process.
  if (Options.Input == TChildStream::Pipe)
    ::signal(SIGPIPE, SIG_IGN);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // Null, and any other value but Pipe and Inherit, reads from /dev/null.
  if (Options.Input == TChildStream::Pipe)
    posix_spawn_file_actions_adddup2(&Actions, Pipes.In[0], 0);
  else if (Options.Input != TChildStream::Inherit)
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  AddOutput(Actions, 1, Options.Output, Options.OutputFile, Pipes.Out);
  AddOutput(Actions, 2, Options.Error, Options.OutputFile, Pipes.Err);
  // The child takes Ctrl-C, termination and a closed pipe itself whatever
  // we ignore or block.
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  // Ignored dispositions and the signal mask survive exec, so SIGINT, SIGTERM and SIGPIPE are
  // reset to default and the mask emptied in the child.
  sigset_t Default;
  sigemptyset(&Default);
  sigaddset(&Default, SIGINT);
  sigaddset(&Default, SIGTERM);
  sigaddset(&Default, SIGPIPE);
  posix_spawnattr_setsigdefault(&Attributes, &Default);
  sigset_t None;
  sigemptyset(&None);
  posix_spawnattr_setsigmask(&Attributes, &None);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // argv[0] is the program path; the pointers borrow from Program and Arguments, which outlive the
  // call.
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& Argument : Arguments)
    Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  std::vector<std::string> Variables;
  std::vector<char*> Envp;
  // With no overrides Envp stays empty and the child gets environ as it is.
  if (!Options.Environment.empty()) {
    Variables = Environment(Options.Environment);
    for (std::string& Variable : Variables)
      Envp.push_back(Variable.data());
    Envp.push_back(nullptr);
  }
  // posix_spawn returns the error number itself instead of setting errno, so that value goes into
  // the message.
  const int Error = ::posix_spawn(&FPlatform->Pid, Program.c_str(), &Actions, &Attributes,
                                  Argv.data(), Envp.empty() ? environ : Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);
  if (Error != 0) {
    FPlatform->Pid = -1;
    throw EError("Cannot start \"" + FromPath(Program) + "\": " + std::strerror(Error));
  }
  // Our ends move into FPlatform; the -1 swapped back keeps TPipes from closing them.
  std::swap(FPlatform->Out, Pipes.Out[0]);
  std::swap(FPlatform->Err, Pipes.Err[0]);
  std::swap(FPlatform->In, Pipes.In[1]);
}

// The pipes close with FPlatform.
TChildProcess::~TChildProcess() {
  // Kill then Wait, so the child is reaped and not left behind as a zombie.
  if (FPlatform->Pid > 0 && FPlatform->Status < 0) {
    Kill();
    Wait();
  }
}

// One write call: a partial write returns false, and an empty Text returns true while the pipe is
// open.
bool TChildProcess::WriteInput(const std::string& Text) {
  // A child that has ended: the write fails with EPIPE (SIGPIPE is ignored).
  return FPlatform->In >= 0 &&
         ::write(FPlatform->In, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
}

void TChildProcess::CloseInput() {
  CloseIf(FPlatform->In);
}

void TChildProcess::Interrupt() {
  // After Wait the pid may already belong to another process, so no signal goes out once Status is
  // set.
  if (FPlatform->Status < 0)
    ::kill(FPlatform->Pid, SIGINT);
}

void TChildProcess::Terminate() {
  if (FPlatform->Status < 0)
    ::kill(FPlatform->Pid, SIGTERM);
}

void TChildProcess::Kill() {
  if (FPlatform->Status < 0)
    ::kill(FPlatform->Pid, SIGKILL);
}

int TChildProcess::Wait() {
  if (FPlatform->Status >= 0)
    return FPlatform->Status;
  int Status = 0;
  // A wait cut short by a signal is retried; any other failure records 128.
  while (::waitpid(FPlatform->Pid, &Status, 0) < 0)
    if (errno != EINTR)
      return FPlatform->Status = 128;
  CloseIf(FPlatform->In);
  // Example: exit(3) gives 3; a child ended by SIGKILL (9) gives 137.
  FPlatform->Status = WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : WEXITSTATUS(Status);
  return FPlatform->Status;
}

bool TChildProcess::EndsLinesWithCrLf() {
  return false;
}

std::filesystem::path TChildProcess::OwnProgram() {
  std::vector<char> Buffer(4096);
  for (;;) {
    // readlink does not terminate the text, and a result that fills the whole buffer may be cut
    // short, so the buffer doubles (4096, 8192, ...) until the length is below its size.
    const ssize_t Length = ::readlink("/proc/self/exe", Buffer.data(), Buffer.size());
    if (Length < 0)
      throw EError(std::string("Cannot find this program's own file: ") + std::strerror(errno));
    if (static_cast<size_t>(Length) < Buffer.size())
      return std::filesystem::path(std::string(Buffer.data(), static_cast<size_t>(Length)));
    Buffer.resize(Buffer.size() * 2);
  }
}

} // namespace tesspack::common
