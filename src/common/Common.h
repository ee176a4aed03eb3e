// Small helpers shared by every layer: text, numbers, files and streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Stream.h"

#if defined(__GNUC__)
#define TESSPACK_PRINTF(F, A) __attribute__((format(printf, F, A)))
#else
#define TESSPACK_PRINTF(F, A)
#endif

namespace tesspack::common {

// printf-style formatting into a std::string (C locale for integers; use
// FormatFixed2 for decimals, which never depends on the user's locale).
std::string Format(const char* Fmt, ...) TESSPACK_PRINTF(1, 2);
// A value with exactly two decimals, "." as separator, no grouping.
std::string FormatFixed2(double Value);

int Iif(bool Condition, int A, int B);
// Widths count characters (code points), not bytes.
std::string PadLeft(const std::string& Text, int Width, char Fill);
std::string PadRight(const std::string& Text, int Width, char Fill);

uint32_t AlignUp(uint32_t Value, uint32_t Alignment);
uint64_t AlignUp64(uint64_t Value, uint32_t Alignment);
uint64_t Max64(uint64_t A, uint64_t B);

// Byte count as display text: "256 KB", "68.36 KB", "1.50 MB", "4 GB".
std::string SizeToText(uint64_t Value);

// Text helpers.
std::string Trim(const std::string& Text);                 // blanks and control characters
bool SameText(const std::string& A, const std::string& B); // ASCII case ignored
bool EndsText(const std::string& Suffix, const std::string& Text);
bool StartsText(const std::string& Prefix, const std::string& Text);
// The platform's 64-bit integer syntax: optional sign, decimal digits, or one
// of the prefixes "$", "x", "X", "0x", "0X" and up to 16 hexadecimal digits
// (2^63 and above read as negative). Nothing may follow.
bool TryStrToInt64(const std::string& Text, int64_t& Value);

// Stream routines.
void StreamFill(TStream& Stream, uint8_t Fill, uint32_t Count);
void StreamWriteString(TStream& Stream, const std::string& Text);

// Files and folders (UTF-8 paths).
std::string IncludeTrailingPathDelimiter(const std::string& Path);
// "~" and "~/..." (or "~\\..." with the system's separator) name the user's
// home folder ($HOME when set, as a shell reads it); any other text is
// returned as it is. For paths a shell did not expand: typed into a field,
// or after "=" in "--file=~/x.img".
std::string ExpandHomeFolder(const std::string& Path);
std::string ExtractFileDir(const std::string& FileName);  // folder part without separator
std::string ExtractFileName(const std::string& FileName); // name without folder
bool FileExists(const std::string& FileName);             // a file, not a folder
bool DirectoryExists(const std::string& Folder);
bool ForceDirectories(const std::string& Folder);
// ForceDirectories that raises "Cannot create folder "<Folder>". <reason>"
// ("Read-only file system"). Something other than a folder in the way is
// left to the file that is created next, which then says so.
void CreateFolders(const std::string& Folder);
// Text of ours is UTF-8; std::filesystem reads narrow text in the system's code page on
// Windows, so paths go through these two and nowhere else.
std::filesystem::path ToPath(const std::string& Utf8);
std::string FromPath(const std::filesystem::path& Path);
// Whether anything is there, a link to nothing included.
bool PathTaken(const std::string& Path);
bool DeleteFile(const std::string& FileName);
// Appends the full path of every file in Folder whose name matches Mask
// ("*" and "?" wildcards; "*.*" matches every name), and with Recursive of
// every file below matching subfolders, in directory order.
void FindFiles(const std::string& Folder, const std::string& Mask, std::vector<std::string>& List,
               bool Recursive);
// Appends the full path of every file below Folder, in directory order;
// links to folders are followed, and one that leads back to a folder on
// its own path raises "Cannot read folder "<folder>". It leads back to a
// folder that holds it (a loop of links)". A missing Folder holds no files;
// a folder that cannot be read raises "Cannot read folder "<folder>".
// <reason>", so that no file is left out unnoticed. With HiddenSystem, files
// the system marks hidden and system (Windows only) go there instead.
void FindAllFiles(const std::string& Folder, std::vector<std::string>& List,
                  std::vector<std::string>* HiddenSystem = nullptr);
// Puts a finished file in the place of another in one step, so a failure
// leaves the previous target as it was; the error names the system's
// reason, and a target open in another program is reported by its own name.
void ReplaceFile(const std::string& Source, const std::string& Target);
// Path made absolute against the current folder (an empty or absolute one
// as it is). Raises when the current folder has no path any more (deleted
// meanwhile): the relative path then names nothing.
std::string AbsolutePath(const std::string& Path);

} // namespace tesspack::common
