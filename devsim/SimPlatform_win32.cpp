/*
 * Wraps Win32 files and process services for the simulator's memory files and logs. TSimFile keeps
 * its handle as an intptr_t where -1 means closed; Open and the destructor both go through Close,
 * so reopening releases the old handle first. Reads and writes pass an OVERLAPPED carrying an
 * absolute offset on each call, so no shared file position is relied on. Zero first asks the file
 * system to deallocate a range and writes real zeros only when that request fails. The free
 * functions find the folder of the module holding this code, sleep, append log lines and report
 * that no own Qt version is used.
 */
#include "SimPlatform.h"

#include <algorithm>
#include <vector>
#include <windows.h>
#include <winioctl.h>

namespace {

// Two passes: the first call, with no buffer, returns the UTF-16 length and the second fills a
// string of exactly that size. Empty input returns early because a zero-length source makes the
// call fail.
std::wstring Wide(const std::string& Utf8) {
  if (Utf8.empty())
    return std::wstring();
  int N = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  std::wstring Out(static_cast<size_t>(N), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Out.data(), N);
  return Out;
}

// The same two-pass conversion in the other direction, used for the module file name.
std::string Utf8(const std::wstring& Text) {
  if (Text.empty())
    return std::string();
  int N = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string Out(static_cast<size_t>(N), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Out.data(), N,
                        nullptr, nullptr);
  return Out;
}

HANDLE Handle(intptr_t Value) {
  return reinterpret_cast<HANDLE>(Value);
}

// Every process and every load of the simulator opens the memory files at once (the tests'
// helper copy beside the library under test), so nothing is locked against the others.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Splits a 64-bit offset across the two 32-bit halves, so 0x100000010 gives Offset 0x10 and
// OffsetHigh 1. The structure is zero-initialised, so no event handle is set.
OVERLAPPED At(uint64_t Offset) {
  OVERLAPPED O{};
  O.Offset = static_cast<DWORD>(Offset);
  O.OffsetHigh = static_cast<DWORD>(Offset >> 32);
  return O;
}

} // namespace

TSimFile::~TSimFile() {
  Close();
}

// An existing file is opened first. Only a file-not-found error leads to CREATE_NEW, which fails
// if another process created the file in between, so at most one opener sees Created and the loser
// of that race gets false. Any other open error also returns false.
bool TSimFile::Open(const std::string& Path, bool& Created) {
  Close();
  Created = false;
  std::wstring Name = Wide(Path);
  HANDLE H = ::CreateFileW(Name.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    H = ::CreateFileW(Name.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    Created = H != INVALID_HANDLE_VALUE;
    if (Created) { // a sparse file, so erased stretches take no disk space where NTFS allows
      // The result is not checked: where sparse files are unsupported the file stays an ordinary
      // one, and Zero falls back to writing zeros.
      DWORD Returned = 0;
      ::DeviceIoControl(H, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &Returned, nullptr);
    }
  }
  if (H == INVALID_HANDLE_VALUE)
    return false;
  FHandle = reinterpret_cast<intptr_t>(H);
  return true;
}

// A file that already has the requested size is left untouched. Otherwise the end of file is moved
// directly, which grows the file (the new bytes read as zero) or truncates it.
bool TSimFile::SetSize(uint64_t Size) {
  LARGE_INTEGER Current{};
  if (!::GetFileSizeEx(Handle(FHandle), &Current))
    return false;
  if (static_cast<uint64_t>(Current.QuadPart) == Size)
    return true;
  FILE_END_OF_FILE_INFO Info{};
  Info.EndOfFile.QuadPart = static_cast<LONGLONG>(Size);
  return ::SetFileInformationByHandle(Handle(FHandle), FileEndOfFileInfo, &Info, sizeof Info) != 0;
}

// Reads in chunks of at most 0x40000000 bytes because ReadFile takes a 32-bit count; a short read
// advances and loops. Reaching the end of the file fills the rest of the buffer with zeros and
// still succeeds. Example: with a 10-byte file, reading 16 bytes at offset 4 gets 6 bytes, then 0
// at offset 10, so the last 10 bytes are zeroed.
bool TSimFile::ReadAt(uint64_t Offset, void* Data, size_t Size) {
  auto* P = static_cast<unsigned char*>(Data);
  while (Size > 0) {
    DWORD Chunk = Size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(Size), Got = 0;
    OVERLAPPED O = At(Offset);
    if (!::ReadFile(Handle(FHandle), P, Chunk, &Got, &O)) {
      if (::GetLastError() != ERROR_HANDLE_EOF)
        return false;
      Got = 0;
    }
    if (Got == 0) { // past the end: the file reads as zero there
      std::fill(P, P + Size, 0);
      return true;
    }
    P += Got;
    Offset += Got;
    Size -= Got;
  }
  return true;
}

// Chunked like ReadAt. A write that reports zero bytes done counts as failure, so the loop cannot
// spin; writing past the end extends the file.
bool TSimFile::WriteAt(uint64_t Offset, const void* Data, size_t Size) {
  auto* P = static_cast<const unsigned char*>(Data);
  while (Size > 0) {
    DWORD Chunk = Size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(Size), Done = 0;
    OVERLAPPED O = At(Offset);
    if (!::WriteFile(Handle(FHandle), P, Chunk, &Done, &O) || Done == 0)
      return false;
    P += Done;
    Offset += Done;
    Size -= Done;
  }
  return true;
}

// Asks for [Offset, Offset + Size) to be deallocated so that it reads as zero. If that request
// fails for any reason, zeros are written in 64 KiB pieces instead: Size 150000 gives writes of
// 65536, 65536 and 18928 bytes.
bool TSimFile::Zero(uint64_t Offset, uint64_t Size) {
  if (Size == 0)
    return true;
  FILE_ZERO_DATA_INFORMATION Range{};
  Range.FileOffset.QuadPart = static_cast<LONGLONG>(Offset);
  Range.BeyondFinalZero.QuadPart = static_cast<LONGLONG>(Offset + Size);
  DWORD Returned = 0;
  if (::DeviceIoControl(Handle(FHandle), FSCTL_SET_ZERO_DATA, &Range, sizeof Range, nullptr, 0,
                        &Returned, nullptr))
    return true;
  // File systems without sparse files: write the zeros out.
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

// Calling Close twice, or on a file that was never opened, does nothing more than set -1 again.
void TSimFile::Close() {
  if (FHandle != -1)
    ::CloseHandle(Handle(FHandle));
  FHandle = -1;
}

// Looks up the module containing this function's own code (the library, not the host executable).
// The reference count is left unchanged, so nothing has to be released, and "." is returned when
// the lookup fails.
std::string SimLibraryFolder() {
  HMODULE Module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&SimLibraryFolder), &Module))
    return ".";
  // GetModuleFileNameW returns exactly the buffer size when it cuts the name short, so the buffer
  // doubles until the count is smaller than the buffer.
  std::wstring Name(MAX_PATH, L'\0');
  for (;;) {
    DWORD N = ::GetModuleFileNameW(Module, Name.data(), static_cast<DWORD>(Name.size()));
    if (N == 0)
      return ".";
    if (N < Name.size()) {
      Name.resize(N);
      break;
    }
    Name.resize(Name.size() * 2); // the name was cut short
  }
  // Both separators are accepted; a name with neither gives ".".
  size_t Slash = Name.find_last_of(L"\\/");
  return Slash == std::wstring::npos ? "." : Utf8(Name.substr(0, Slash));
}

// Examples: 1 and 1000 µs both sleep 1 ms, 1001 µs sleeps 2 ms, and 0 passes Sleep(0).
void SimSleepMicroseconds(uint32_t Microseconds) {
  // Sleep counts whole milliseconds: a wait is rounded up to the next one.
  ::Sleep((Microseconds + 999) / 1000);
}

// Append-only access makes each write land at the current end even while other processes append to
// the same file, which is created if missing. Success requires the whole line plus its newline to
// be written; the handle is closed in both cases.
bool SimAppendLine(const std::string& Path, const std::string& Line) {
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), FILE_APPEND_DATA, ShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  std::string Text = Line + "\n";
  DWORD Done = 0;
  bool Ok = ::WriteFile(H, Text.data(), static_cast<DWORD>(Text.size()), &Done, nullptr) &&
            Done == Text.size();
  ::CloseHandle(H);
  return Ok;
}

// The Qt stand-in is a Linux matter (a process holding the system's Qt); on Windows the
// simulator depends on nothing beside itself.
const char* SimOwnQtVersion() {
  return nullptr;
}
