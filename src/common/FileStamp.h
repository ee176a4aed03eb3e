// Whether a file changed since it was last looked at, told without reading
// it: which file it is, its size and its times.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tesspack::common {

// Times in nanoseconds since 1970 (UTC). Changed is the time of the last
// change to the file or its attributes, which no program can set back (on
// Windows the "change time"); a file copied over with its old modification
// time still gets a new one.
struct TFileStamp {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  uint64_t Size = 0;
  int64_t Modified = 0;
  int64_t Changed = 0;
  bool operator==(const TFileStamp&) const = default;
};

// Of the file a path names, links followed; false when it cannot be looked
// at.
bool GetFileStamp(const std::filesystem::path& Path, TFileStamp& Stamp);

// Now, on the clock file times are taken from.
int64_t FileClockNow();

// A file system keeps times to a step of its own (FAT to 2 s): a file
// written again within one step of its last write keeps its times. So a
// stamp stands for the contents read at or after ReadFrom only when both
// its times lie more than 2 s before ReadFrom: any later write then gives
// other times.
bool StampSettled(const TFileStamp& Stamp, int64_t ReadFrom);

} // namespace tesspack::common
