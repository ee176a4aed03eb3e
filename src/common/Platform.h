// The platform layer: everything that differs between Windows and POSIX
// lives behind these declarations (Platform_posix.cpp, Platform_win32.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tesspack::common {

namespace Platform {

// Native path separator ("/" here, "\" on Windows).
extern const char PathDelim;

// Dynamic libraries. Load returns null on failure and fills Error with the
// platform's error number (GetLastError, or errno after dlopen) and Text
// with a readable reason.
// A FileName with a folder loads the library's own dependencies from that
// folder first and never from the program's folder (Windows; POSIX loaders
// never look there). A Windows library built for another processor is
// refused from its header, with a text naming the file.
void* LoadLibrary(const std::filesystem::path& FileName, int& Error, std::string& Text);
// Whether Error (from LoadLibrary) means that no such file was found.
bool IsLibraryMissing(int Error);
void* GetProcAddress(void* Handle, const char* Name);
void FreeLibrary(void* Handle);

// Folder of the running executable, with a trailing separator.
std::filesystem::path GetExeFolder();
// The user's home folder from the user database (not the environment).
std::filesystem::path GetHomeFolder();
std::filesystem::path GetCurrentDir();
bool SetCurrentDir(const std::filesystem::path& Folder);
// The current folder held by a handle, which brings it back even when no
// path names it any more (deleted or moved meanwhile). -1 with the system's
// reason in ErrorText when it cannot be held; RestoreCurrentDir returns
// false with the reason likewise.
intptr_t HoldCurrentDir(std::string& ErrorText);
bool RestoreCurrentDir(intptr_t Handle, std::string& ErrorText);
void ReleaseCurrentDir(intptr_t Handle);

// Locale-aware comparison with case ignored; ties are broken by code point
// so that the order is total. UTF-8 in.
int CompareTextLocale(const std::string& A, const std::string& B);

// Free-running millisecond count (wraps after 2^32 ms).
uint32_t GetMilliseconds();

// A line to the debugger output (nothing visible on POSIX unless
// TESSPACK_DEBUG_OUTPUT names a file).
void DebugOutput(const std::string& Text);

// Plain file access used by the file stream. Handles are -1 when invalid.
// CreateNew fails when the name exists (a link included).
enum class TFileMode { OpenRead, OpenReadWrite, Create, CreateNew };
intptr_t FileOpen(const std::filesystem::path& FileName, TFileMode Mode, std::string& ErrorText);
int64_t FileRead(intptr_t Handle, void* Buffer, int64_t Count);
int64_t FileWrite(intptr_t Handle, const void* Buffer, int64_t Count);
int64_t FileSeek(intptr_t Handle, int64_t Offset, int Origin); // 0 begin, 1 current, 2 end
bool FileTruncate(intptr_t Handle, int64_t Size);
// Starts writing the range's data to the disk without waiting for it: a
// hint, which does nothing where the system has no such request.
void FileStartWriteback(intptr_t Handle, int64_t Offset, int64_t Count);
void FileClose(intptr_t Handle);
// Waits until the file's data is on the disk; false with the reason in
// LastFileErrorText when the system reports a failure.
bool FileSync(intptr_t Handle);
// Creates "<Prefix><unique part><Suffix>" (Prefix a path whose last part
// the name begins with), a name that did not exist before
// (never an existing file opened again), for reading and writing by the
// user only; FileName receives the name. Two processes never get one name.
intptr_t FileCreateUnique(const std::filesystem::path& Prefix, const std::string& Suffix,
                          std::filesystem::path& FileName, std::string& ErrorText);

// Copies up to Count bytes from Source at SourceOffset to Target at
// TargetOffset inside the kernel (copy_file_range on Linux), leaving both
// handles' positions alone. Returns how many bytes it copied; fewer, even
// 0, when the system refuses the rest (another file system, no such call),
// which the caller then copies itself.
int64_t FileCopyRange(intptr_t Source, int64_t SourceOffset, intptr_t Target, int64_t TargetOffset,
                      int64_t Count);
// The system's reason for the last failed file call of this thread
// ("No space left on device").
std::string LastFileErrorText();
// Gives the file the permissions that LikeFile has, or those a new file
// gets when LikeFile does not exist (a file made by FileCreateUnique is
// the user's alone until then). On Windows, where the folder's inherited
// rights decide who reads a file, it takes LikeFile's hidden and system
// marks.
void FileMatchPermissions(intptr_t Handle, const std::filesystem::path& LikeFile);

// What makes a file the same file under any name: device and inode on
// POSIX, volume serial number and file index on Windows.
struct TFileIdentity {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  bool operator==(const TFileIdentity&) const = default;
};
// Of the file (or folder) a path names, links followed; false when it
// cannot be looked at.
bool GetFileIdentity(const std::filesystem::path& Path, TFileIdentity& Identity);
bool GetFileIdentity(intptr_t Handle, TFileIdentity& Identity);

// One entry of a folder. HiddenSystem: marked both hidden and system
// (desktop.ini, Thumbs.db; never so on POSIX).
struct TFolderEntry {
  std::filesystem::path Name;
  bool IsFolder = false;
  bool IsLink = false; // a symbolic link or junction, not followed
  bool HiddenSystem = false;
};
enum class TListResult { Listed, Missing, Failed };
// The entries of Folder without "." and "..", in directory order, through
// the system's own calls (on Windows the wide, long-path aware ones, so
// "\\?\" names and paths beyond 260 characters work). Missing when the
// folder or a folder on its way does not exist, Failed with ErrorText for
// any other failure.
TListResult ListFolder(const std::filesystem::path& Folder, std::vector<TFolderEntry>& Entries,
                       std::string& ErrorText);

// Moves Source into Target's place in one step, replacing it. On failure
// ErrorText holds the system's reason and InUse tells that Target (or
// Source) is open in another program.
bool FileReplace(const std::filesystem::path& Source, const std::filesystem::path& Target,
                 std::string& ErrorText, bool& InUse);

// The system's folder for temporary files (TMPDIR, else /tmp; the Windows
// temp folder), with a trailing separator.
std::filesystem::path GetTempFolder();

} // namespace Platform

} // namespace tesspack::common
