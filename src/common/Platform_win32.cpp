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
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/CodePage.h"
#include "common/Error.h"
#include "common/Files.h"

namespace tesspack::common {

namespace Platform {

const char PathDelim = '\\';

namespace {

std::wstring Wide(const std::string& Utf8) {
  return Utf8ToWide(Utf8);
}

// The system's text for Code. Texts with inserts ("Bad EXE format for
// %1.") get Insert in place of "%1" and lose any other insert, rather than
// showing a literal "%1".
std::string LastErrorText(DWORD Code, const std::string& Insert = std::string()) {
  wchar_t* Buffer = nullptr;
  DWORD Length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, Code, 0, reinterpret_cast<LPWSTR>(&Buffer), 0, nullptr);
  std::wstring Text = Length ? std::wstring(Buffer, Length) : L"";
  if (Buffer)
    LocalFree(Buffer);
  while (!Text.empty() && (Text.back() == L'\r' || Text.back() == L'\n' || Text.back() == L' '))
    Text.pop_back();
  std::string Result = WideToUtf8(Text);
  for (size_t At = Result.find('%'); At != std::string::npos && At + 1 < Result.size();
       At = Result.find('%', At)) {
    if (Result[At + 1] < '1' || Result[At + 1] > '9') {
      ++At;
      continue;
    }
    const std::string Value = Result[At + 1] != '1' ? std::string()
                              : Insert.empty()      ? "the file"
                                                    : "\"" + Insert + "\"";
    Result.replace(At, 2, Value);
    At += Value.size();
  }
  if (Result.empty())
    Result = "error " + std::to_string(Code);
  return Result;
}

bool IsSeparatorW(wchar_t C) {
  return C == L'\\' || C == L'/';
}

// A path for the wide file calls: "\\?\" names as given (with "\" only,
// which such names need), and a long path turned into one, so that no call
// stops at 260 characters whatever the system's long-path setting.
std::wstring LongPath(const std::filesystem::path& Name) {
  std::wstring Path = Name.native();
  if (Path.rfind(L"\\\\?\\", 0) == 0 || Path.rfind(L"\\\\.\\", 0) == 0) {
    std::replace(Path.begin(), Path.end(), L'/', L'\\');
    return Path;
  }
  // Folders are created below 248 characters only; leave a margin for the
  // names our callers append.
  if (Path.size() < 240)
    return Path;
  DWORD Length = GetFullPathNameW(Path.c_str(), 0, nullptr, nullptr);
  if (Length == 0)
    return Path;
  std::vector<wchar_t> Buffer(Length + 1);
  Length =
      GetFullPathNameW(Path.c_str(), static_cast<DWORD>(Buffer.size()), Buffer.data(), nullptr);
  std::wstring Full(Buffer.data(), Length);
  if (Full.size() > 2 && IsSeparatorW(Full[0]) && IsSeparatorW(Full[1]))
    return L"\\\\?\\UNC\\" + Full.substr(2);
  return L"\\\\?\\" + Full;
}

#if defined(__x86_64__) || defined(_M_X64)
const WORD OwnMachine = IMAGE_FILE_MACHINE_AMD64;
#elif defined(__aarch64__) || defined(_M_ARM64)
const WORD OwnMachine = IMAGE_FILE_MACHINE_ARM64;
#else
const WORD OwnMachine = IMAGE_FILE_MACHINE_I386;
#endif

const char* MachineBits(WORD Machine) {
  switch (Machine) {
  case IMAGE_FILE_MACHINE_I386:
    return "32-bit";
  case IMAGE_FILE_MACHINE_AMD64:
    return "64-bit";
  default:
    return nullptr;
  }
}

// Reads the library's header before the system loads it: a library for
// another processor otherwise fails as "Bad EXE format". Returns an empty
// text when the file is for this program or cannot be judged (the loader
// then says why).
std::string ForeignLibraryText(const std::filesystem::path& FileName) {
  HANDLE File = CreateFileW(LongPath(FileName).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE)
    return {};
  unsigned char Header[4096] = {};
  DWORD Read = 0;
  const bool Ok = ReadFile(File, Header, sizeof(Header), &Read, nullptr);
  CloseHandle(File);
  if (!Ok || Read < 0x40 || Header[0] != 'M' || Header[1] != 'Z')
    return {};
  const uint32_t PeOffset = Header[0x3C] | (Header[0x3D] << 8) | (Header[0x3E] << 16) |
                            (static_cast<uint32_t>(Header[0x3F]) << 24);
  if (PeOffset > Read - 6 || std::memcmp(Header + PeOffset, "PE\0\0", 4) != 0)
    return {};
  const WORD Machine = static_cast<WORD>(Header[PeOffset + 4] | (Header[PeOffset + 5] << 8));
  if (Machine == OwnMachine)
    return {};
  const char* Bits = MachineBits(Machine);
  const char* Own = MachineBits(OwnMachine);
  char Text[64];
  if (Bits && Own)
    return "\"" + FromPath(FileName) + "\" is a " + Bits + " library; this program is " + Own +
           " and can only load a " + Own + " one";
  std::snprintf(Text, sizeof(Text), "%04X", Machine);
  return "\"" + FromPath(FileName) + "\" is a library for another processor (machine type " + Text +
         ")";
}

} // namespace

void* LoadLibrary(const std::filesystem::path& FileName, int& Error, std::string& Text) {
  std::wstring Name = FileName.native();
  const bool HasFolder = Name.find_first_of(L"\\/:") != std::wstring::npos;
  // The search flags below want a full path.
  if (HasFolder) {
    std::vector<wchar_t> Full(32768);
    const DWORD Length = GetFullPathNameW(Name.c_str(), 32768, Full.data(), nullptr);
    if (Length > 0 && Length < 32768)
      Name.assign(Full.data(), Length);
  }
  HMODULE Handle = nullptr;
  if (HasFolder) {
    if (std::string Foreign = ForeignLibraryText(FileName); !Foreign.empty()) {
      Error = ERROR_BAD_EXE_FORMAT;
      Text = Foreign;
      return nullptr;
    }
    // The library's dependencies from its own folder, then the system's;
    // never from ours, where DLLs of the same names (Qt's) may lie.
    Handle = ::LoadLibraryExW(Name.c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Systems without these flags: the altered search order puts the
    // library's folder where the program's would be.
    if (!Handle && ::GetLastError() == ERROR_INVALID_PARAMETER)
      Handle = ::LoadLibraryExW(Name.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  } else {
    Handle = ::LoadLibraryW(Name.c_str());
  }
  if (!Handle) {
    DWORD Code = ::GetLastError();
    Error = static_cast<int>(Code);
    Text = LastErrorText(Code, FromPath(FileName));
  }
  return reinterpret_cast<void*>(Handle);
}

bool IsLibraryMissing(int Error) {
  return Error == ERROR_MOD_NOT_FOUND || Error == ERROR_FILE_NOT_FOUND ||
         Error == ERROR_PATH_NOT_FOUND;
}

void* GetProcAddress(void* Handle, const char* Name) {
  return Handle ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Handle), Name))
                : nullptr;
}

void FreeLibrary(void* Handle) {
  if (Handle)
    ::FreeLibrary(static_cast<HMODULE>(Handle));
}

std::filesystem::path GetExeFolder() {
  std::vector<wchar_t> Buffer(MAX_PATH);
  for (;;) {
    DWORD Length = GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
    if (Length < Buffer.size()) {
      std::wstring Path(Buffer.data(), Length);
      return std::filesystem::path(Path.substr(0, Path.find_last_of(L"\\/") + 1));
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

std::filesystem::path GetHomeFolder() {
  wchar_t Path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, Path) != S_OK)
    return std::filesystem::path(L"C:\\");
  std::wstring Home = Path;
  if (Home.empty() || Home.back() != L'\\')
    Home += L'\\';
  return std::filesystem::path(Home);
}

std::filesystem::path GetCurrentDir() {
  DWORD Length = GetCurrentDirectoryW(0, nullptr);
  std::vector<wchar_t> Buffer(Length + 1);
  Length = GetCurrentDirectoryW(static_cast<DWORD>(Buffer.size()), Buffer.data());
  return std::filesystem::path(std::wstring(Buffer.data(), Length));
}

bool SetCurrentDir(const std::filesystem::path& Folder) {
  return SetCurrentDirectoryW(Folder.c_str()) != 0;
}

// The open handle also keeps the folder from being deleted meanwhile; the
// folder comes back by the path the handle has now.
intptr_t HoldCurrentDir(std::string& ErrorText) {
  HANDLE Handle = CreateFileW(L".", FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Handle == INVALID_HANDLE_VALUE) {
    ErrorText = LastErrorText(GetLastError());
    return -1;
  }
  return reinterpret_cast<intptr_t>(Handle);
}

bool RestoreCurrentDir(intptr_t Handle, std::string& ErrorText) {
  HANDLE H = reinterpret_cast<HANDLE>(Handle);
  std::vector<wchar_t> Path(MAX_PATH + 1);
  DWORD Length = GetFinalPathNameByHandleW(H, Path.data(), static_cast<DWORD>(Path.size()), 0);
  if (Length >= Path.size()) {
    Path.resize(Length + 1);
    Length = GetFinalPathNameByHandleW(H, Path.data(), static_cast<DWORD>(Path.size()), 0);
  }
  if (Length == 0 || Length >= Path.size()) {
    ErrorText = LastErrorText(GetLastError());
    return false;
  }
  std::wstring Folder(Path.data(), Length);
  // "\\?\C:\x" and "\\?\UNC\server\share": the current folder takes the plain forms.
  if (Folder.rfind(L"\\\\?\\UNC\\", 0) == 0)
    Folder = L"\\\\" + Folder.substr(8);
  else if (Folder.rfind(L"\\\\?\\", 0) == 0)
    Folder = Folder.substr(4);
  if (SetCurrentDirectoryW(Folder.c_str()))
    return true;
  ErrorText = LastErrorText(GetLastError());
  return false;
}

void ReleaseCurrentDir(intptr_t Handle) {
  if (Handle != -1)
    CloseHandle(reinterpret_cast<HANDLE>(Handle));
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

intptr_t FileOpen(const std::filesystem::path& FileName, TFileMode Mode, std::string& ErrorText) {
  DWORD Access = Mode == TFileMode::OpenRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD Disposition = Mode == TFileMode::Create      ? CREATE_ALWAYS
                      : Mode == TFileMode::CreateNew ? CREATE_NEW
                                                     : OPEN_EXISTING;
  HANDLE Handle = CreateFileW(LongPath(FileName).c_str(), Access, FILE_SHARE_READ, nullptr,
                              Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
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

intptr_t FileCreateUnique(const std::filesystem::path& Prefix, const std::string& Suffix,
                          std::filesystem::path& FileName, std::string& ErrorText) {
  // CREATE_NEW fails when the name exists, so a name is never shared; the
  // user's temporary folder is private to the user already.
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device Random;
  DWORD Error = ERROR_FILE_EXISTS;
  for (int Attempt = 0; Attempt < 100 && Error == ERROR_FILE_EXISTS; ++Attempt) {
    std::wstring Text = Prefix.native();
    for (int I = 0; I < 6; ++I)
      Text += static_cast<wchar_t>(Letters[Random() % (sizeof(Letters) - 1)]);
    Text += Wide(Suffix);
    const std::filesystem::path Name(Text);
    HANDLE Handle =
        CreateFileW(LongPath(Name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

void FileMatchPermissions(intptr_t Handle, const std::filesystem::path& LikeFile) {
  // Who may read the file follows from the folder it lies in, as for any
  // new file there; what a replaced file passes on are its hidden and
  // system marks (a read-only one refuses the replacement by itself).
  const DWORD Like = GetFileAttributesW(LongPath(LikeFile).c_str());
  if (Like == INVALID_FILE_ATTRIBUTES || (Like & FILE_ATTRIBUTE_DIRECTORY))
    return;
  const DWORD Kept = Like & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (Kept == 0)
    return;
  FILE_BASIC_INFO Info{};
  HANDLE File = reinterpret_cast<HANDLE>(Handle);
  if (!GetFileInformationByHandleEx(File, FileBasicInfo, &Info, sizeof(Info)))
    return;
  Info.FileAttributes = (Info.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | Kept;
  (void)SetFileInformationByHandle(File, FileBasicInfo, &Info, sizeof(Info));
}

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

bool GetFileIdentity(const std::filesystem::path& Path, TFileIdentity& Identity) {
  // No access asked for: this works on files open elsewhere and, with
  // backup semantics, on folders.
  HANDLE Handle =
      CreateFileW(LongPath(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Handle == INVALID_HANDLE_VALUE)
    return false;
  bool Result = GetFileIdentity(reinterpret_cast<intptr_t>(Handle), Identity);
  CloseHandle(Handle);
  return Result;
}

TListResult ListFolder(const std::filesystem::path& Folder, std::vector<TFolderEntry>& Entries,
                       std::string& ErrorText) {
  if (Folder.empty())
    return TListResult::Missing;
  std::wstring Pattern = LongPath(Folder);
  // "C:" is the current folder of drive C, as the paths of its entries
  // ("C:" / name) take it; "C:\" is the drive's root.
  if (!IsSeparatorW(Pattern.back()) && Pattern.back() != L':')
    Pattern += L'\\';
  Pattern += L'*';
  WIN32_FIND_DATAW Data;
  HANDLE Find = FindFirstFileExW(Pattern.c_str(), FindExInfoBasic, &Data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (Find == INVALID_HANDLE_VALUE) {
    const DWORD Code = ::GetLastError();
    if (Code == ERROR_FILE_NOT_FOUND) {
      // Nothing matched: an empty drive root, which has no "." either.
      const DWORD Attributes = GetFileAttributesW(LongPath(Folder).c_str());
      if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY))
        return TListResult::Listed;
      return TListResult::Missing;
    }
    if (Code == ERROR_PATH_NOT_FOUND || Code == ERROR_DIRECTORY || Code == ERROR_INVALID_NAME ||
        Code == ERROR_BAD_NETPATH)
      return TListResult::Missing;
    ErrorText = LastErrorText(Code, FromPath(Folder));
    return TListResult::Failed;
  }
  DWORD Code = ERROR_SUCCESS;
  for (bool More = true; More;
       More = FindNextFileW(Find, &Data) || (Code = ::GetLastError()) == ERROR_SUCCESS) {
    const std::wstring Name = Data.cFileName;
    if (Name == L"." || Name == L"..")
      continue;
    TFolderEntry Entry;
    Entry.Name = std::filesystem::path(Name);
    Entry.IsFolder = (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Entry.IsLink = (Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                   (Data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                    Data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    const DWORD HiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    Entry.HiddenSystem = (Data.dwFileAttributes & HiddenSystem) == HiddenSystem;
    Entries.push_back(std::move(Entry));
  }
  FindClose(Find);
  if (Code != ERROR_NO_MORE_FILES) {
    ErrorText = LastErrorText(Code, FromPath(Folder));
    return TListResult::Failed;
  }
  return TListResult::Listed;
}

bool FileReplace(const std::filesystem::path& Source, const std::filesystem::path& Target,
                 std::string& ErrorText, bool& InUse) {
  InUse = false;
  const std::wstring From = LongPath(Source), To = LongPath(Target);
  if (MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  const DWORD Code = ::GetLastError();
  ErrorText = LastErrorText(Code, FromPath(Target));
  if (Code == ERROR_SHARING_VIOLATION || Code == ERROR_LOCK_VIOLATION) {
    InUse = true;
  } else if (Code == ERROR_ACCESS_DENIED) {
    // Also the answer for a target open without delete sharing: ask for
    // the access a replacement needs, sharing everything, to tell the two
    // apart from a read-only file or a folder we may not write.
    for (const std::wstring* Name : {&To, &From}) {
      HANDLE Probe =
          CreateFileW(Name->c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (Probe != INVALID_HANDLE_VALUE)
        CloseHandle(Probe);
      else if (::GetLastError() == ERROR_SHARING_VIOLATION)
        InUse = true;
    }
  }
  return false;
}

std::filesystem::path GetTempFolder() {
  wchar_t Buffer[MAX_PATH + 2];
  DWORD Length = GetTempPathW(MAX_PATH + 2, Buffer);
  std::wstring Result =
      Length > 0 && Length <= MAX_PATH + 1 ? std::wstring(Buffer, Length) : L".\\";
  if (Result.back() != L'\\')
    Result += L'\\';
  return std::filesystem::path(Result);
}

} // namespace Platform

} // namespace tesspack::common
