/*
 * Implements the platform services with POSIX calls. TSimFile wraps a descriptor used through
 * pread and pwrite at explicit offsets, which retry on EINTR and loop over short transfers. Zero
 * punches holes with fallocate and falls back to writing zeros. SimLibraryFolder finds the loaded
 * library's file through dladdr on one of its own functions. SimAppendLine opens the file with
 * O_APPEND, writes once and closes it for each line.
 */
#include "SimPlatform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The stand-in libQt6Core.so.6 beside the library (devsim/QtStandIn.cpp).
extern "C" const char* devsimQtStandInVersion();

const char* SimOwnQtVersion() {
  return devsimQtStandInVersion();
}

TSimFile::~TSimFile() {
  Close();
}

bool TSimFile::Open(const std::string& Path, bool& Created) {
  Close();
  Created = false;
  // Open an existing file first; only when it is absent, create it with O_EXCL, so Created is true
  // only when this call made the file. If another process creates it between the two opens, the
  // O_EXCL open fails and Open returns false.
  FHandle = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
  if (FHandle < 0 && errno == ENOENT) {
    FHandle = ::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    Created = FHandle >= 0;
  }
  return FHandle >= 0;
}

bool TSimFile::SetSize(uint64_t Size) {
  struct stat St {};
  if (::fstat(FHandle, &St) != 0)
    return false;
  // When the size already matches, ftruncate is skipped and an existing state file is left as it
  // is; a longer file is cut down.
  if (static_cast<uint64_t>(St.st_size) == Size)
    return true;
  return ::ftruncate(FHandle, static_cast<off_t>(Size)) == 0;
}

bool TSimFile::ReadAt(uint64_t Offset, void* Data, size_t Size) {
  auto* P = static_cast<unsigned char*>(Data);
  while (Size > 0) {
    ssize_t N = ::pread(FHandle, P, Size, static_cast<off_t>(Offset));
    if (N < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // pread returns 0 at end of file: reading 16 bytes of a 10-byte file gets 10, then zero-fills
    // the remaining 6.
    if (N == 0) { // past the end: the file reads as zero there
      std::fill(P, P + Size, 0);
      return true;
    }
    P += N;
    Offset += static_cast<uint64_t>(N);
    Size -= static_cast<size_t>(N);
  }
  return true;
}

bool TSimFile::WriteAt(uint64_t Offset, const void* Data, size_t Size) {
  auto* P = static_cast<const unsigned char*>(Data);
  while (Size > 0) {
    ssize_t N = ::pwrite(FHandle, P, Size, static_cast<off_t>(Offset));
    if (N < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    P += N;
    Offset += static_cast<uint64_t>(N);
    Size -= static_cast<size_t>(N);
  }
  return true;
}

bool TSimFile::Zero(uint64_t Offset, uint64_t Size) {
  if (Size == 0)
    return true;
  // KEEP_SIZE keeps punching from shortening the file.
  if (::fallocate(FHandle, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(Offset),
                  static_cast<off_t>(Size)) == 0)
    return true;
  // File systems without hole punching: write the zeros out.
  std::vector<unsigned char> Zeros(64 * 1024, 0);
  while (Size > 0) {
    size_t N = Size < Zeros.size() ? static_cast<size_t>(Size) : Zeros.size();
    if (!WriteAt(Offset, Zeros.data(), N))
      return false;
    Offset += N;
    Size -= N;
  }
  return true;
}

void TSimFile::Close() {
  if (FHandle >= 0)
    ::close(static_cast<int>(FHandle));
  FHandle = -1;
}

std::string SimLibraryFolder() {
  Dl_info Info{};
  // When the library file cannot be found, the current folder "." stands in.
  if (::dladdr(reinterpret_cast<void*>(&SimLibraryFolder), &Info) == 0 || Info.dli_fname == nullptr)
    return ".";
  std::error_code Ec;
  std::filesystem::path P = std::filesystem::absolute(Info.dli_fname, Ec);
  if (Ec)
    P = Info.dli_fname;
  return P.parent_path().string();
}

void SimSleepMicroseconds(uint32_t Microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(Microseconds));
}

bool SimAppendLine(const std::string& Path, const std::string& Line) {
  int Fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (Fd < 0)
    return false;
  std::string Text = Line + "\n";
  // A partial write counts as a failure.
  bool Ok = ::write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  ::close(Fd);
  return Ok;
}
