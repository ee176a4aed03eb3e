/*
 * Fills a stamp on Windows through an attribute-only handle. Volume serial and file index give the
 * identity. The last-write time becomes Modified and the basic information's change time becomes
 * Changed; both are converted from 100 ns ticks since 1601 to nanoseconds since 1970.
 */
#include <windows.h>

#include "common/FileStamp.h"

namespace tesspack::common {

namespace {

// FILETIME counts 100 ns steps from 1601.
constexpr int64_t From1601To1970 = 116444736000000000;

int64_t Nanoseconds(int64_t Ticks) {
  // Example: a tick count of From1601To1970 + 10 becomes 1000 nanoseconds.
  return (Ticks - From1601To1970) * 100;
}

int64_t Ticks(const FILETIME& Time) {
  return static_cast<int64_t>((static_cast<uint64_t>(Time.dwHighDateTime) << 32) |
                              Time.dwLowDateTime);
}

} // namespace

bool GetFileStamp(const std::filesystem::path& Path, TFileStamp& Stamp) {
  // Attributes only: this works on files open elsewhere.
  HANDLE Handle = CreateFileW(Path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION Info;
  FILE_BASIC_INFO Basic;
  const bool Looked = GetFileInformationByHandle(Handle, &Info) &&
                      GetFileInformationByHandleEx(Handle, FileBasicInfo, &Basic, sizeof(Basic));
  // The handle is closed before the result is checked, so it is released whichever lookup failed.
  CloseHandle(Handle);
  if (!Looked)
    return false;
  Stamp.Volume = Info.dwVolumeSerialNumber;
  Stamp.Index = (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow;
  Stamp.Size = (static_cast<uint64_t>(Info.nFileSizeHigh) << 32) | Info.nFileSizeLow;
  Stamp.Modified = Nanoseconds(Ticks(Info.ftLastWriteTime));
  Stamp.Changed = Nanoseconds(Basic.ChangeTime.QuadPart);
  return true;
}

int64_t FileClockNow() {
  FILETIME Now;
  GetSystemTimePreciseAsFileTime(&Now);
  return Nanoseconds(Ticks(Now));
}

} // namespace tesspack::common
