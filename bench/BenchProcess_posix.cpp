/*
 * Starts a program with posix_spawn, its input from /dev/null and its output and errors in one
 * file, then waits for it and turns the wait status into an exit code: 128 plus the signal number
 * when a signal ended it. SetProcessEnvironment sets one variable of this process, which later
 * spawns pass on through environ.
 */
#include "BenchProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "common/Error.h"

using namespace tesspack::common;

extern char** environ;

int RunChildProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                    const std::string& OutputFile) {
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& Argument : Arguments)
    Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions apply in order, so this dup2 runs after descriptor 1 is opened and standard error
  // shares the output file.
  posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  pid_t Pid = -1;
  const int Error = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error != 0)
    throw EError("cannot start " + Program + ": " + std::strerror(Error));

  int Status = 0;
  // A wait cut short by a signal (EINTR) is retried; any other failure raises EError.
  while (waitpid(Pid, &Status, 0) < 0)
    if (errno != EINTR)
      throw EError("cannot wait for " + Program + ": " + std::strerror(errno));
  if (WIFSIGNALED(Status))
    return 128 + WTERMSIG(Status);
  return WEXITSTATUS(Status);
}

void SetProcessEnvironment(const std::string& Name, const std::string& Value) {
  ::setenv(Name.c_str(), Value.c_str(), 1);
}
