#include "common/Platform.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <locale>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/CodePage.h"

namespace tesspack::common {

namespace Platform {

const char PathDelim = '/';

namespace {

// glibc's dlopen keeps errno as it was and only describes the failure in
// text ("...: cannot open shared object file: No such file or directory"),
// so the number is recovered from the text's end; a file that is found but
// cannot be loaded ("invalid ELF header", "undefined symbol") counts as
// ENOEXEC.
int DlopenErrorNumber(const std::string& Text) {
  for (int Number = 1; Number < 134; ++Number) {
    std::string Description = strerror(Number);
    if (Text.size() > Description.size() + 2 &&
        Text.compare(Text.size() - Description.size() - 2, std::string::npos, ": " + Description) ==
            0)
      return Number;
  }
  return ENOEXEC;
}

} // namespace

void* LoadLibrary(const std::filesystem::path& FileName, int& Error, std::string& Text) {
  errno = 0;
  void* Handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Handle) {
    const char* Reason = dlerror();
    Text = Reason ? Reason : "unknown error";
    Error = errno != 0 ? errno : DlopenErrorNumber(Text);
  }
  return Handle;
}

void* GetProcAddress(void* Handle, const char* Name) {
  return Handle ? dlsym(Handle, Name) : nullptr;
}

bool IsLibraryMissing(int Error) {
  return Error == ENOENT;
}

void FreeLibrary(void* Handle) {
  if (Handle)
    dlclose(Handle);
}

std::filesystem::path GetExeFolder() {
  std::vector<char> Buffer(4096);
  for (;;) {
    ssize_t Length = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
    if (Length < 0)
      return "./";
    if (static_cast<size_t>(Length) < Buffer.size()) {
      std::string Path(Buffer.data(), static_cast<size_t>(Length));
      return Path.substr(0, Path.rfind('/') + 1);
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

std::filesystem::path GetHomeFolder() {
  struct passwd* Entry = getpwuid(getuid());
  std::string Home = (Entry && Entry->pw_dir) ? Entry->pw_dir : "/";
  if (Home.empty() || Home.back() != '/')
    Home += '/';
  return Home;
}

std::filesystem::path GetCurrentDir() {
  std::vector<char> Buffer(4096);
  while (!getcwd(Buffer.data(), Buffer.size())) {
    if (errno != ERANGE)
      return {};
    Buffer.resize(Buffer.size() * 2);
  }
  return std::filesystem::path(Buffer.data());
}

bool SetCurrentDir(const std::filesystem::path& Folder) {
  return chdir(Folder.c_str()) == 0;
}

intptr_t HoldCurrentDir(std::string& ErrorText) {
#ifdef O_PATH
  const int Flags = O_PATH | O_DIRECTORY | O_CLOEXEC; // no read right needed
#else
  const int Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  const int Handle = open(".", Flags);
  if (Handle < 0)
    ErrorText = std::strerror(errno);
  return Handle;
}

bool RestoreCurrentDir(intptr_t Handle, std::string& ErrorText) {
  if (fchdir(static_cast<int>(Handle)) == 0)
    return true;
  ErrorText = std::strerror(errno);
  return false;
}

void ReleaseCurrentDir(intptr_t Handle) {
  if (Handle >= 0)
    close(static_cast<int>(Handle));
}

namespace {

const std::locale& UserLocale() {
  static const std::locale Locale = [] {
    try {
      return std::locale("");
    } catch (...) {
      return std::locale::classic();
    }
  }();
  return Locale;
}

// Unicode's folding, not the locale's: in the C locale the locale's would
// leave everything beyond ASCII as it is, and one folder would give
// another image there. Sorting thousands of names calls this a few hundred
// thousand times, so it reuses the caller's storage and folds ASCII (the
// usual name) without the table.
void Fold(const std::string& Text, std::wstring& Folded) {
  Folded.clear();
  for (size_t I = 0; I < Text.size(); ++I) {
    const unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C >= 0x80) {
      // ASCII bytes stand for themselves in UTF-8: the rest decodes alone.
      for (wchar_t W : Utf8ToWide(Text.substr(I)))
        Folded += static_cast<wchar_t>(FoldCase(static_cast<uint32_t>(W)));
      return;
    }
    Folded += static_cast<wchar_t>(C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C);
  }
}

} // namespace

int CompareTextLocale(const std::string& A, const std::string& B) {
  thread_local std::wstring FA, FB;
  Fold(A, FA);
  Fold(B, FB);
  const auto& Collate = std::use_facet<std::collate<wchar_t>>(UserLocale());
  int Result = Collate.compare(FA.data(), FA.data() + FA.size(), FB.data(), FB.data() + FB.size());
  if (Result != 0)
    return Result < 0 ? -1 : 1;
  if (FA != FB)
    return FA < FB ? -1 : 1;
  if (A != B)
    return A < B ? -1 : 1;
  return 0;
}

uint32_t GetMilliseconds() {
  struct timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  uint64_t Ms =
      static_cast<uint64_t>(Now.tv_sec) * 1000u + static_cast<uint64_t>(Now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(Ms);
}

void DebugOutput(const std::string& Text) {
  // No system debugger channel here; a file named by the environment lets
  // a developer watch the library's callbacks when needed.
  static const char* Target = std::getenv("TESSPACK_DEBUG_OUTPUT");
  if (!Target || !*Target)
    return;
  if (FILE* F = std::fopen(Target, "a")) {
    std::fprintf(F, "%s\n", Text.c_str());
    std::fclose(F);
  }
}

intptr_t FileOpen(const std::filesystem::path& FileName, TFileMode Mode, std::string& ErrorText) {
  int Flags = O_CLOEXEC;
  switch (Mode) {
  case TFileMode::OpenRead:
    Flags |= O_RDONLY;
    break;
  case TFileMode::OpenReadWrite:
    Flags |= O_RDWR;
    break;
  case TFileMode::Create:
    Flags |= O_RDWR | O_CREAT | O_TRUNC;
    break;
  case TFileMode::CreateNew:
    Flags |= O_RDWR | O_CREAT | O_EXCL;
    break;
  }
  int Fd = open(FileName.c_str(), Flags, 0666);
  // Only reading opens a folder; the other modes fail on one by themselves.
  if (Fd >= 0 && Mode == TFileMode::OpenRead) {
    struct stat Info;
    if (fstat(Fd, &Info) == 0 && S_ISDIR(Info.st_mode)) {
      close(Fd);
      errno = EISDIR;
      Fd = -1;
    }
  }
  if (Fd < 0) {
    ErrorText = std::strerror(errno);
    return -1;
  }
  return Fd;
}

int64_t FileRead(intptr_t Handle, void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    ssize_t N = read(static_cast<int>(Handle), static_cast<char*>(Buffer) + Done,
                     static_cast<size_t>(Count - Done));
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      break;
    Done += N;
  }
  return Done;
}

int64_t FileWrite(intptr_t Handle, const void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    ssize_t N = write(static_cast<int>(Handle), static_cast<const char*>(Buffer) + Done,
                      static_cast<size_t>(Count - Done));
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      break;
    Done += N;
  }
  return Done;
}

int64_t FileSeek(intptr_t Handle, int64_t Offset, int Origin) {
  int Whence = Origin == 0 ? SEEK_SET : Origin == 1 ? SEEK_CUR : SEEK_END;
  return lseek(static_cast<int>(Handle), Offset, Whence);
}

bool FileTruncate(intptr_t Handle, int64_t Size) {
  return ftruncate(static_cast<int>(Handle), Size) == 0;
}

void FileStartWriteback(intptr_t Handle, int64_t Offset, int64_t Count) {
#if defined(__linux__)
  sync_file_range(static_cast<int>(Handle), Offset, Count, SYNC_FILE_RANGE_WRITE);
#else
  (void)Handle;
  (void)Offset;
  (void)Count;
#endif
}

bool FileSync(intptr_t Handle) {
  return fsync(static_cast<int>(Handle)) == 0;
}

void FileClose(intptr_t Handle) {
  if (Handle >= 0)
    close(static_cast<int>(Handle));
}

intptr_t FileCreateUnique(const std::filesystem::path& Prefix, const std::string& Suffix,
                          std::filesystem::path& FileName, std::string& ErrorText) {
  // mkostemps creates the file with O_EXCL and mode 0600.
  std::string Template = Prefix.native() + "XXXXXX" + Suffix;
  int Fd = mkostemps(Template.data(), static_cast<int>(Suffix.size()), O_CLOEXEC);
  if (Fd < 0) {
    ErrorText = std::strerror(errno);
    return -1;
  }
  FileName = std::filesystem::path(Template);
  return Fd;
}

#if defined(__linux__)
namespace {

// The kernel's copy moves the data through a pipe of 64 KiB. When the two
// offsets lie differently within a page (every file of an image: its data
// starts at a multiple of 16), each of those pieces ends inside a page of
// the target, which is then written in two parts: measured 25-40% slower
// than a copy between equal offsets. Through a pipe of 1 MiB it is within
// a few percent of it; the data still never enters the process.
int64_t SpliceRange(int Source, int64_t SourceOffset, int Target, int64_t TargetOffset,
                    int64_t Count) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0)
    return 0;
  const int PipeSize = fcntl(Pipe[1], F_SETPIPE_SZ, 1 << 20);
  const int64_t Piece = PipeSize > 0 ? PipeSize : 1 << 16;
  loff_t In = SourceOffset, Out = TargetOffset;
  int64_t Done = 0;
  while (Done < Count) {
    ssize_t Filled = splice(Source, &In, Pipe[1], nullptr,
                            static_cast<size_t>(std::min(Count - Done, Piece)), SPLICE_F_MOVE);
    if (Filled < 0 && errno == EINTR)
      continue;
    if (Filled <= 0)
      break;
    // What stays in the pipe after a failed write is dropped with it: the
    // caller goes on from the target's offset.
    while (Filled > 0) {
      ssize_t N =
          splice(Pipe[0], nullptr, Target, &Out, static_cast<size_t>(Filled), SPLICE_F_MOVE);
      if (N < 0 && errno == EINTR)
        continue;
      if (N <= 0)
        break;
      Filled -= N;
      Done += N;
    }
    if (Filled > 0)
      break;
  }
  const int Error = errno;
  close(Pipe[0]);
  close(Pipe[1]);
  errno = Error;
  return Done;
}

} // namespace
#endif

int64_t FileCopyRange(intptr_t Source, int64_t SourceOffset, intptr_t Target, int64_t TargetOffset,
                      int64_t Count) {
  int64_t Done = 0;
#if defined(__linux__)
  static const int64_t PageSize = sysconf(_SC_PAGESIZE);
  if (SourceOffset % PageSize != TargetOffset % PageSize)
    Done = SpliceRange(static_cast<int>(Source), SourceOffset, static_cast<int>(Target),
                       TargetOffset, Count);
  loff_t In = SourceOffset + Done, Out = TargetOffset + Done;
  while (Done < Count) {
    ssize_t N = copy_file_range(static_cast<int>(Source), &In, static_cast<int>(Target), &Out,
                                static_cast<size_t>(std::min<int64_t>(Count - Done, 1 << 30)), 0);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      break;
    Done += N;
  }
#else
  (void)Source, (void)SourceOffset, (void)Target, (void)TargetOffset, (void)Count;
#endif
  return Done;
}

std::string LastFileErrorText() {
  return std::strerror(errno);
}

namespace {

// The permission bits a new file gets: 0666 less the process's umask,
// read without changing it (umask() would, for every thread at once).
mode_t NewFileMode() {
  mode_t Mask = 022;
  if (FILE* Status = std::fopen("/proc/self/status", "r")) {
    char Line[256];
    while (std::fgets(Line, sizeof(Line), Status))
      if (std::strncmp(Line, "Umask:", 6) == 0)
        Mask = static_cast<mode_t>(std::strtoul(Line + 6, nullptr, 8));
    std::fclose(Status);
  }
  return 0666 & ~Mask;
}

} // namespace

void FileMatchPermissions(intptr_t Handle, const std::filesystem::path& LikeFile) {
  struct stat Info;
  static const mode_t NewMode = NewFileMode();
  mode_t Mode = stat(LikeFile.c_str(), &Info) == 0 ? (Info.st_mode & 07777) : NewMode;
  (void)fchmod(static_cast<int>(Handle), Mode);
}

bool GetFileIdentity(const std::filesystem::path& Path, TFileIdentity& Identity) {
  struct stat Info;
  if (stat(Path.c_str(), &Info) != 0)
    return false;
  Identity = {static_cast<uint64_t>(Info.st_dev), static_cast<uint64_t>(Info.st_ino)};
  return true;
}

bool GetFileIdentity(intptr_t Handle, TFileIdentity& Identity) {
  struct stat Info;
  if (fstat(static_cast<int>(Handle), &Info) != 0)
    return false;
  Identity = {static_cast<uint64_t>(Info.st_dev), static_cast<uint64_t>(Info.st_ino)};
  return true;
}

TListResult ListFolder(const std::filesystem::path& Folder, std::vector<TFolderEntry>& Entries,
                       std::string& ErrorText) {
  DIR* Dir = opendir(Folder.c_str());
  if (!Dir) {
    if (errno == ENOENT || errno == ENOTDIR)
      return TListResult::Missing;
    ErrorText = strerror(errno);
    return TListResult::Failed;
  }
  const std::string& Name = Folder.native();
  const std::string Base = Name.empty() || Name.back() == '/' ? Name : Name + "/";
  for (;;) {
    errno = 0;
    const dirent* Item = readdir(Dir);
    if (!Item)
      break;
    TFolderEntry Entry;
    const std::string ItemName = Item->d_name;
    if (ItemName == "." || ItemName == "..")
      continue;
    Entry.Name = std::filesystem::path(ItemName);
    Entry.IsLink = Item->d_type == DT_LNK;
    Entry.IsFolder = Item->d_type == DT_DIR;
    // The file system did not say, or a link: look at the entry (and at
    // what a link leads to).
    if (Item->d_type == DT_UNKNOWN || Entry.IsLink) {
      struct stat Info {};
      if (lstat((Base + ItemName).c_str(), &Info) == 0) {
        Entry.IsLink = S_ISLNK(Info.st_mode);
        Entry.IsFolder = S_ISDIR(Info.st_mode);
        if (Entry.IsLink && stat((Base + ItemName).c_str(), &Info) == 0)
          Entry.IsFolder = S_ISDIR(Info.st_mode);
      }
    }
    Entries.push_back(std::move(Entry));
  }
  const int ReadError = errno;
  closedir(Dir);
  if (ReadError != 0) {
    ErrorText = strerror(ReadError);
    return TListResult::Failed;
  }
  return TListResult::Listed;
}

bool FileReplace(const std::filesystem::path& Source, const std::filesystem::path& Target,
                 std::string& ErrorText, bool& InUse) {
  InUse = false; // a file open elsewhere never stops a rename here
  if (rename(Source.c_str(), Target.c_str()) == 0)
    return true;
  ErrorText = strerror(errno);
  return false;
}

std::filesystem::path GetTempFolder() {
  const char* Folder = std::getenv("TMPDIR");
  std::string Result = Folder && *Folder ? Folder : "/tmp";
  if (Result.back() != '/')
    Result += '/';
  return Result;
}

} // namespace Platform

} // namespace tesspack::common
