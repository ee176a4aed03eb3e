/*
 * Runs test bodies in a forked child process and offers helpers that change only that child: its
 * user, its file-size limit and its mounts. RunForked carries the body's text back over a pipe and
 * reports a child that ends badly, while the other helpers are meant to be called inside such a
 * body.
 */
#include "support/Forked.h"

#include <csignal>
#include <exception>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

std::string RunForked(const std::function<std::string()>& Body) {
  int Pipe[2];
  if (pipe(Pipe) != 0)
    return "pipe failed";
  pid_t Child = fork();
  if (Child < 0)
    return "fork failed";
  if (Child == 0) {
    // The child only writes, so it closes its copy of the read end.
    close(Pipe[0]);
    std::string Result;
    try {
      Result = Body();
    } catch (const std::exception& E) {
      Result = std::string("exception: ") + E.what();
    }
    // write may take only part of the text, so the loop goes on from where the last call stopped;
    // a failed write ends the loop and the parent receives a shortened text.
    size_t Done = 0;
    while (Done < Result.size()) {
      ssize_t N = write(Pipe[1], Result.data() + Done, Result.size() - Done);
      if (N <= 0)
        break;
      Done += static_cast<size_t>(N);
    }
    _exit(0); // no exit handlers: they belong to the test process
  }
  // The parent must close its write end, or read would never see end of file: the pipe would still
  // have a writer after the child exits.
  close(Pipe[1]);
  std::string Result;
  char Buffer[4096];
  ssize_t N;
  // Reading everything before waiting keeps a child with more than a pipe's buffer of text from
  // blocking forever on a full pipe.
  while ((N = read(Pipe[0], Buffer, sizeof(Buffer))) > 0)
    Result.append(Buffer, static_cast<size_t>(N));
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  // A child killed by a signal or exiting nonzero reports the raw wait status instead of its text.
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    return "child ended with status " + std::to_string(Status);
  return Result;
}

bool DropPrivileges() {
  if (geteuid() != 0)
    return true;
  const uid_t Nobody = 65534;
  // Groups and group id are dropped before the user id, since once setuid succeeds the process no
  // longer has the right to change them; the last check confirms the switch took effect.
  return setgroups(0, nullptr) == 0 && setgid(Nobody) == 0 && setuid(Nobody) == 0 &&
         geteuid() == Nobody;
}

void LimitFileSize(unsigned long Bytes) {
  // With SIGXFSZ ignored, a write past the limit returns an error (EFBIG) instead of killing the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit Limit = {Bytes, Bytes};
  setrlimit(RLIMIT_FSIZE, &Limit);
}

bool MountMemoryFileSystem(const std::string& Folder, unsigned SizeKiB, bool ReadOnly) {
  // Root may make a mount namespace directly; anyone else through a user
  // namespace, where the system allows one.
  if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return false;
  // Marking every mount private keeps the new tmpfs from propagating back to the test process's
  // mount namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return false;
  // For SizeKiB 64 this gives "size=64k".
  const std::string Options = "size=" + std::to_string(SizeKiB) + "k";
  return mount("tesspack-test", Folder.c_str(), "tmpfs", ReadOnly ? MS_RDONLY : 0,
               Options.c_str()) == 0;
}
