/*
 * Fills a stamp from stat, with links followed. Device and inode give the identity, and the
 * modification and status-change times are kept in nanoseconds. FileClockNow reads the realtime
 * clock that these file times are measured on.
 */
#include <sys/stat.h>
#include <time.h>

#include "common/FileStamp.h"

namespace tesspack::common {

namespace {

int64_t Nanoseconds(const timespec& Time) {
  return static_cast<int64_t>(Time.tv_sec) * 1'000'000'000 + Time.tv_nsec;
}

} // namespace

bool GetFileStamp(const std::filesystem::path& Path, TFileStamp& Stamp) {
  struct stat Info;
  if (stat(Path.c_str(), &Info) != 0)
    return false;
  Stamp.Volume = static_cast<uint64_t>(Info.st_dev);
  Stamp.Index = static_cast<uint64_t>(Info.st_ino);
  Stamp.Size = static_cast<uint64_t>(Info.st_size);
  Stamp.Modified = Nanoseconds(Info.st_mtim);
  Stamp.Changed = Nanoseconds(Info.st_ctim);
  return true;
}

int64_t FileClockNow() {
  timespec Now;
  clock_gettime(CLOCK_REALTIME, &Now);
  return Nanoseconds(Now);
}

} // namespace tesspack::common
