// The few operating-system services the simulator needs; the implementation is chosen by
// CMake (SimPlatform_posix.cpp, SimPlatform_win32.cpp), callers never test the platform themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Marks the library's C entry points as the only visible symbols (ELF; on Windows devsim.def
// lists the exports).
#define DEVSIM_EXPORT extern "C" __attribute__((visibility("default")))

// A file read and written at explicit offsets. Bytes beyond its end read as zero, and
// ranges given back with Zero free their disk blocks where the file system allows, so a
// large memory that is mostly erased costs almost no disk space.
class TSimFile {
public:
  TSimFile() = default;
  ~TSimFile();
  TSimFile(const TSimFile&) = delete;
  TSimFile& operator=(const TSimFile&) = delete;

  // Opens Path for reading and writing, creating it when absent (Created tells which).
  bool Open(const std::string& Path, bool& Created);
  bool IsOpen() const { return FHandle != -1; }
  bool SetSize(uint64_t Size);
  bool ReadAt(uint64_t Offset, void* Data, size_t Size);
  bool WriteAt(uint64_t Offset, const void* Data, size_t Size);
  bool Zero(uint64_t Offset, uint64_t Size);
  void Close();

private:
  intptr_t FHandle = -1; // a file descriptor or a HANDLE
};

// Folder of the simulator library file as it was loaded (UTF-8), without trailing separator.
std::string SimLibraryFolder();

void SimSleepMicroseconds(uint32_t Microseconds);

// Appends Line and a line break to the file in one write, so that several processes may
// append to one file in turn without tearing lines.
bool SimAppendLine(const std::string& Path, const std::string& Line);

// Touches the libraries the simulator depends on as the vendor's library does (on Linux its
// own Qt stand-in, bound to version Qt_6.6), so the dependency is real, not just declared.
const char* SimOwnQtVersion();
