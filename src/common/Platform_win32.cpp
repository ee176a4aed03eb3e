// Windows side of the platform layer. Built only on Windows (CMake picks
// the file by suffix).
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

// windows.h maps these names to their W forms; ours are plain functions.
#undef LoadLibrary
#undef GetProcAddress
#undef FreeLibrary
#undef DeleteFile

#include "common/Platform.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/CodePage.h"
#include "common/Error.h"

namespace tesspack::common {

namespace Platform {

const char PathDelim = '\\';

namespace {

std::wstring Wide(const std::string& Utf8) {
  return Utf8ToWide(Utf8);
}

std::string LastErrorText(DWORD Code) {
  wchar_t* Buffer = nullptr;
  DWORD Length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, Code, 0, reinterpret_cast<LPWSTR>(&Buffer), 0, nullptr);
  std::wstring Text = Length ? std::wstring(Buffer, Length) : L"";
  if (Buffer)
    LocalFree(Buffer);
  while (!Text.empty() && (Text.back() == L'\r' || Text.back() == L'\n' || Text.back() == L' '))
    Text.pop_back();
  return WideToUtf8(Text);
}

} // namespace

void* LoadLibrary(const std::string& FileName, int& Error, std::string& Text) {
  HMODULE Handle = ::LoadLibraryW(Wide(FileName).c_str());
  if (!Handle) {
    DWORD Code = ::GetLastError();
    Error = static_cast<int>(Code);
    Text = LastErrorText(Code);
  }
  return reinterpret_cast<void*>(Handle);
}

void* GetProcAddress(void* Handle, const char* Name) {
  return Handle ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Handle), Name))
                : nullptr;
}

void FreeLibrary(void* Handle) {
  if (Handle)
    ::FreeLibrary(static_cast<HMODULE>(Handle));
}

uint32_t GetLibraryVersion(const std::string& FileName) {
  std::wstring Name = Wide(FileName);
  DWORD Dummy = 0;
  DWORD Size = GetFileVersionInfoSizeW(Name.c_str(), &Dummy);
  if (Size == 0)
    return 0xFFFFFFFFu;
  std::vector<char> Data(Size);
  if (!GetFileVersionInfoW(Name.c_str(), 0, Size, Data.data()))
    return 0xFFFFFFFFu;
  VS_FIXEDFILEINFO* Info = nullptr;
  UINT Length = 0;
  if (!VerQueryValueW(Data.data(), L"\\", reinterpret_cast<void**>(&Info), &Length) || !Info)
    return 0xFFFFFFFFu;
  return (HIWORD(Info->dwFileVersionMS) << 16) | LOWORD(Info->dwFileVersionMS);
}

std::string GetExeFolder() {
  std::vector<wchar_t> Buffer(MAX_PATH);
  for (;;) {
    DWORD Length = GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
    if (Length < Buffer.size()) {
      std::wstring Path(Buffer.data(), Length);
      return WideToUtf8(Path.substr(0, Path.find_last_of(L"\\/") + 1));
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

std::string GetHomeFolder() {
  wchar_t Path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, Path) != S_OK)
    return "C:\\";
  std::string Home = WideToUtf8(Path);
  if (Home.empty() || Home.back() != '\\')
    Home += '\\';
  return Home;
}

std::string GetCurrentDir() {
  DWORD Length = GetCurrentDirectoryW(0, nullptr);
  std::vector<wchar_t> Buffer(Length + 1);
  Length = GetCurrentDirectoryW(static_cast<DWORD>(Buffer.size()), Buffer.data());
  return WideToUtf8(std::wstring(Buffer.data(), Length));
}

bool SetCurrentDir(const std::string& Folder) {
  return SetCurrentDirectoryW(Wide(Folder).c_str()) != 0;
}

int CompareTextLocale(const std::string& A, const std::string& B) {
  std::wstring WA = Wide(A), WB = Wide(B);
  int Result = CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, WA.c_str(),
                               static_cast<int>(WA.size()), WB.c_str(), static_cast<int>(WB.size()),
                               nullptr, nullptr, 0);
  if (Result == CSTR_LESS_THAN)
    return -1;
  if (Result == CSTR_GREATER_THAN)
    return 1;
  if (WA != WB)
    return WA < WB ? -1 : 1;
  return 0;
}

uint32_t GetMilliseconds() {
  LARGE_INTEGER Frequency, Counter;
  char Text[64];
  if (!QueryPerformanceFrequency(&Frequency)) {
    std::snprintf(Text, sizeof(Text), "QueryPerformanceFrequency error %.8X",
                  static_cast<unsigned>(::GetLastError()));
    throw EError(Text);
  }
  if (!QueryPerformanceCounter(&Counter)) {
    std::snprintf(Text, sizeof(Text), "QueryPerformanceCounter error %.8X",
                  static_cast<unsigned>(::GetLastError()));
    throw EError(Text);
  }
  return static_cast<uint32_t>(Counter.QuadPart * 1000 / Frequency.QuadPart);
}

void DebugOutput(const std::string& Text) {
  OutputDebugStringW(Wide(Text).c_str());
}

intptr_t FileOpen(const std::string& FileName, TFileMode Mode, std::string& ErrorText) {
  DWORD Access = Mode == TFileMode::OpenRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD Disposition = Mode == TFileMode::Create      ? CREATE_ALWAYS
                      : Mode == TFileMode::CreateNew ? CREATE_NEW
                                                     : OPEN_EXISTING;
  HANDLE Handle = CreateFileW(Wide(FileName).c_str(), Access, FILE_SHARE_READ, nullptr, Disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Handle == INVALID_HANDLE_VALUE) {
    ErrorText = LastErrorText(::GetLastError());
    return -1;
  }
  return reinterpret_cast<intptr_t>(Handle);
}

int64_t FileRead(intptr_t Handle, void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    DWORD Chunk = static_cast<DWORD>(std::min<int64_t>(Count - Done, 1 << 30));
    DWORD Read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(Handle), static_cast<char*>(Buffer) + Done, Chunk, &Read,
                  nullptr) ||
        Read == 0)
      break;
    Done += Read;
  }
  return Done;
}

int64_t FileWrite(intptr_t Handle, const void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    DWORD Chunk = static_cast<DWORD>(std::min<int64_t>(Count - Done, 1 << 30));
    DWORD Written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(Handle), static_cast<const char*>(Buffer) + Done, Chunk,
                   &Written, nullptr) ||
        Written == 0)
      break;
    Done += Written;
  }
  return Done;
}

int64_t FileSeek(intptr_t Handle, int64_t Offset, int Origin) {
  LARGE_INTEGER Distance, Result;
  Distance.QuadPart = Offset;
  DWORD Method = Origin == 0 ? FILE_BEGIN : Origin == 1 ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(Handle), Distance, &Result, Method))
    return -1;
  return Result.QuadPart;
}

bool FileTruncate(intptr_t Handle, int64_t Size) {
  int64_t Current = FileSeek(Handle, 0, 1);
  if (FileSeek(Handle, Size, 0) < 0 || !SetEndOfFile(reinterpret_cast<HANDLE>(Handle)))
    return false;
  FileSeek(Handle, Current < Size ? Current : Size, 0);
  return true;
}

void FileStartWriteback(intptr_t Handle, int64_t Offset, int64_t Count) {
  // Only a hint, not used here.
  (void)Handle;
  (void)Offset;
  (void)Count;
}

void FileClose(intptr_t Handle) {
  if (Handle != -1)
    CloseHandle(reinterpret_cast<HANDLE>(Handle));
}

intptr_t FileCreateUnique(const std::string& Prefix, const std::string& Suffix,
                          std::string& FileName, std::string& ErrorText) {
  // CREATE_NEW fails when the name exists, so a name is never shared; the
  // user's temporary folder is private to the user already.
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device Random;
  DWORD Error = ERROR_FILE_EXISTS;
  for (int Attempt = 0; Attempt < 100 && Error == ERROR_FILE_EXISTS; ++Attempt) {
    std::string Name = Prefix;
    for (int I = 0; I < 6; ++I)
      Name += Letters[Random() % (sizeof(Letters) - 1)];
    Name += Suffix;
    HANDLE Handle = CreateFileW(Wide(Name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle != INVALID_HANDLE_VALUE) {
      FileName = Name;
      return reinterpret_cast<intptr_t>(Handle);
    }
    Error = ::GetLastError();
  }
  ErrorText = LastErrorText(Error);
  return -1;
}

int64_t FileCopyRange(intptr_t, int64_t, intptr_t, int64_t, int64_t) {
  return 0; // no in-kernel copy here: the caller's large buffered copy does it
}

std::string LastFileErrorText() {
  return LastErrorText(::GetLastError());
}

void FileMatchPermissions(intptr_t, const std::string&) {}

bool FileSync(intptr_t Handle) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(Handle)) != 0;
}

bool GetFileIdentity(intptr_t Handle, TFileIdentity& Identity) {
  BY_HANDLE_FILE_INFORMATION Info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(Handle), &Info))
    return false;
  Identity = {Info.dwVolumeSerialNumber,
              (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow};
  return true;
}

bool GetFileIdentity(const std::string& Path, TFileIdentity& Identity) {
  // No access asked for: this works on files open elsewhere and, with
  // backup semantics, on folders.
  HANDLE Handle =
      CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Handle == INVALID_HANDLE_VALUE)
    return false;
  bool Result = GetFileIdentity(reinterpret_cast<intptr_t>(Handle), Identity);
  CloseHandle(Handle);
  return Result;
}

std::string GetTempFolder() {
  wchar_t Buffer[MAX_PATH + 2];
  DWORD Length = GetTempPathW(MAX_PATH + 2, Buffer);
  std::string Result =
      Length > 0 && Length <= MAX_PATH + 1 ? WideToUtf8(std::wstring(Buffer, Length)) : ".\\";
  if (Result.back() != '\\')
    Result += '\\';
  return Result;
}

} // namespace Platform

} // namespace tesspack::common
