// Runs part of a test in a child process, where limits can be set that
// must not touch the test process: a file-size limit, another user, a
// mount namespace of its own.
#pragma once

#include <functional>
#include <string>

// Runs Body in a forked child (no exec) and returns the text it returns;
// an error it raises comes back as "exception: <message>", a child that
// dies as "child ended with status N".
std::string RunForked(const std::function<std::string()>& Body);

// In a child: becomes the unprivileged user "nobody" when running as root,
// so that permissions apply. False when that fails.
bool DropPrivileges();

// In a child: sets a limit of Bytes on the size of files the process
// writes, with the signal for passing it ignored, so that a write past it
// fails with "File too large" as one on a full disk fails.
void LimitFileSize(unsigned long Bytes);

// In a child: mounts a fresh memory file system of SizeKiB at Folder in a
// mount namespace of its own, read-only when asked. False when the system
// does not allow it (the test is then skipped).
bool MountMemoryFileSystem(const std::string& Folder, unsigned SizeKiB, bool ReadOnly);
