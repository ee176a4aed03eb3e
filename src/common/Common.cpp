/*
 * General helpers for the rest of the code: UTF-8 text to and from filesystem paths, printf-style
 * formatting, padding by characters, size text, case-insensitive comparisons, integer parsing,
 * stream filling and path text. There are two kinds of folder walk. FindFiles uses
 * std::filesystem, skips folder links and drops errors. FindAllFiles lists through Platform,
 * follows links, detects loops and throws EError. ReplaceFile retries a refused replacement
 * briefly before reporting it.
 */
#include "common/Common.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/CodePage.h"
#include "common/Error.h"
#include "common/Platform.h"

namespace tesspack::common {

namespace fs = std::filesystem;

// The bytes are taken as UTF-8 as they stand, with no conversion through the locale.
fs::path ToPath(const std::string& Utf8) {
  return fs::path(std::u8string(Utf8.begin(), Utf8.end()));
}

std::string FromPath(const fs::path& Path) {
  std::u8string Text = Path.u8string();
  return std::string(Text.begin(), Text.end());
}

namespace {

// '/' is a separator on every system, beside the platform's own delimiter.
bool IsSeparator(char C) {
  return C == '/' || C == Platform::PathDelim;
}

} // namespace

std::string Format(const char* Fmt, ...) {
  va_list Args;
  va_start(Args, Fmt);
  va_list Copy;
  va_copy(Copy, Args);
  // The first pass only measures; the copy is needed because one call uses up a va_list.
  int Length = std::vsnprintf(nullptr, 0, Fmt, Copy);
  va_end(Copy);
  // A negative length, an encoding failure, yields an empty string.
  std::string Result(Length > 0 ? static_cast<size_t>(Length) : 0, '\0');
  if (Length > 0)
    std::vsnprintf(Result.data(), Result.size() + 1, Fmt, Args);
  va_end(Args);
  return Result;
}

std::string FormatFixed2(double Value) {
  char Buffer[64];
  // Fixed notation with two decimals, as 1.5 gives "1.50"; a failure gives "0.00".
  auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, std::chars_format::fixed, 2);
  if (Result.ec != std::errc())
    return "0.00";
  return std::string(Buffer, Result.ptr);
}

int Iif(bool Condition, int A, int B) {
  return Condition ? A : B;
}

std::string PadLeft(const std::string& Text, int Width, char Fill) {
  // Width is counted in code points, so "é" pads as one character.
  int Length = static_cast<int>(Utf8Length(Text));
  return Length >= Width ? Text : std::string(static_cast<size_t>(Width - Length), Fill) + Text;
}

std::string PadRight(const std::string& Text, int Width, char Fill) {
  int Length = static_cast<int>(Utf8Length(Text));
  return Length >= Width ? Text : Text + std::string(static_cast<size_t>(Width - Length), Fill);
}

uint32_t AlignUp(uint32_t Value, uint32_t Alignment) {
  // Alignment must not be 0; example: 10 aligned to 8 gives (17 / 8) * 8 = 16.
  return ((Value + Alignment - 1) / Alignment) * Alignment;
}

uint64_t AlignUp64(uint64_t Value, uint32_t Alignment) {
  return ((Value + Alignment - 1) / Alignment) * Alignment;
}

uint64_t Max64(uint64_t A, uint64_t B) {
  return A > B ? A : B;
}

// Values below 1 KiB still show in KB: 512 gives "0.50 KB", and 0 gives "0 KB".
std::string SizeToText(uint64_t Value) {
  uint64_t Divisor;
  const char* Unit;
  if (Value >= (uint64_t(1) << 30)) {
    Divisor = uint64_t(1) << 30;
    Unit = "GB";
  } else if (Value >= (uint64_t(1) << 20)) {
    Divisor = uint64_t(1) << 20;
    Unit = "MB";
  } else {
    Divisor = 1024;
    Unit = "KB";
  }
  if (Value % Divisor == 0)
    return std::to_string(Value / Divisor) + " " + Unit;
  // Hundredths rounded half up, in integers so no binary fraction can tip it.
  uint64_t Whole = Value / Divisor;
  // Example: 1536 leaves a remainder of 512, and (51200 + 512) / 1024 = 50, so the result is "1.50
  // KB".
  unsigned Fraction = static_cast<unsigned>(((Value % Divisor) * 100 + Divisor / 2) / Divisor);
  // Rounding can reach a whole unit: 2047 gives (102300 + 512) / 1024 = 100, printed as "2.00 KB".
  if (Fraction == 100) {
    ++Whole;
    Fraction = 0;
  }
  return std::to_string(Whole) + Format(".%02u ", Fraction) + Unit;
}

std::string Trim(const std::string& Text) {
  size_t First = 0, Last = Text.size();
  // Every byte up to space counts, control characters included.
  while (First < Last && static_cast<unsigned char>(Text[First]) <= ' ')
    ++First;
  while (Last > First && static_cast<unsigned char>(Text[Last - 1]) <= ' ')
    --Last;
  return Text.substr(First, Last - First);
}

bool SameText(const std::string& A, const std::string& B) {
  // Compares byte by byte through std::tolower, so the lengths in bytes must agree.
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(static_cast<unsigned char>(X)) ==
                  std::tolower(static_cast<unsigned char>(Y));
         });
}

bool EndsText(const std::string& Suffix, const std::string& Text) {
  return Text.size() >= Suffix.size() && SameText(Text.substr(Text.size() - Suffix.size()), Suffix);
}

bool StartsText(const std::string& Prefix, const std::string& Text) {
  return Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

bool TryStrToInt64(const std::string& Text, int64_t& Value) {
  size_t I = 0;
  bool Negative = false;
  // One sign, then an optional hex prefix: "$", "x", "X", "0x" or "0X".
  if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) {
    Negative = Text[I] == '-';
    ++I;
  }
  bool Hex = false;
  if (I < Text.size() && (Text[I] == '$' || Text[I] == 'x' || Text[I] == 'X')) {
    Hex = true;
    ++I;
  } else if (I + 1 < Text.size() && Text[I] == '0' && (Text[I + 1] == 'x' || Text[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  // A sign or prefix with no digits after it fails, as does empty text.
  if (I >= Text.size())
    return false;
  uint64_t Result = 0;
  if (Hex) {
    int Significant = 0;
    for (; I < Text.size(); ++I) {
      char C = Text[I];
      int Digit = std::isdigit(static_cast<unsigned char>(C)) ? C - '0'
                  : (C >= 'a' && C <= 'f')                    ? C - 'a' + 10
                  : (C >= 'A' && C <= 'F')                    ? C - 'A' + 10
                                                              : -1;
      if (Digit < 0)
        return false;
      // Leading zeros do not count, so "$00000000000000000001" is accepted; more than 16
      // significant digits fail.
      if (Result != 0 || Digit != 0)
        ++Significant;
      if (Significant > 16)
        return false;
      Result = (Result << 4) | static_cast<uint64_t>(Digit);
    }
    // Hex takes the full 64 bits: "$FFFFFFFFFFFFFFFF" is -1, and so is "-$1".
    Value = static_cast<int64_t>(Negative ? (0 - Result) : Result);
    return true;
  }
  // The negative side allows one more, so "-9223372036854775808" is accepted.
  const uint64_t Limit = Negative ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
  for (; I < Text.size(); ++I) {
    char C = Text[I];
    if (!std::isdigit(static_cast<unsigned char>(C)))
      return false;
    uint64_t Digit = static_cast<uint64_t>(C - '0');
    // Checked before multiplying, so Result * 10 + Digit never passes Limit.
    if (Result > (Limit - Digit) / 10)
      return false;
    Result = Result * 10 + Digit;
  }
  Value = static_cast<int64_t>(Negative ? (0 - Result) : Result);
  return true;
}

void StreamFill(TStream& Stream, uint8_t Fill, uint32_t Count) {
  // At most 64 KiB is allocated however large Count is; a Count of 0 writes nothing.
  std::vector<uint8_t> Block(std::min<uint32_t>(Count, 1u << 16), Fill);
  while (Count > 0) {
    uint32_t N = std::min<uint32_t>(Count, static_cast<uint32_t>(Block.size()));
    Stream.WriteBuffer(Block.data(), N);
    Count -= N;
  }
}

void StreamWriteString(TStream& Stream, const std::string& Text) {
  Stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  // A path ending in either separator is left alone; an empty path becomes just the delimiter.
  if (!Path.empty() && IsSeparator(Path.back()))
    return Path;
  return Path + Platform::PathDelim;
}

std::string ExpandHomeFolder(const std::string& Path) {
  // Only "~" alone or followed by a separator expands; "~name" is returned as it is.
  if (Path.empty() || Path[0] != '~' || (Path.size() > 1 && !IsSeparator(Path[1])))
    return Path;
  const char* Variable = std::getenv("HOME");
  // An unset or empty HOME falls back to the platform's home folder.
  std::string Home = Variable && *Variable ? Variable : Platform::GetHomeFolder();
  // "~/x" takes the separator from the text; "~" alone is the folder itself.
  while (Home.size() > 1 && IsSeparator(Home.back()))
    Home.pop_back();
  // Example: HOME "/home/a/" and "~/x" give "/home/a" + "/x" = "/home/a/x".
  return Home + Path.substr(1);
}

std::string ExtractFileDir(const std::string& FileName) {
  // Either separator counts: "a/b/c" gives "a/b", and "c" gives "".
  size_t Pos = FileName.find_last_of(std::string("/") + Platform::PathDelim);
  if (Pos == std::string::npos)
    return std::string();
  // A file in the root keeps the root: "/x" gives "/".
  if (Pos == 0)
    return FileName.substr(0, 1);
  return FileName.substr(0, Pos);
}

std::string ExtractFileName(const std::string& FileName) {
  size_t Pos = FileName.find_last_of(std::string("/") + Platform::PathDelim);
  return Pos == std::string::npos ? FileName : FileName.substr(Pos + 1);
}

bool FileExists(const std::string& FileName) {
  std::error_code Error;
  // Errors read as false, and is_regular_file follows links.
  return !FileName.empty() && fs::is_regular_file(ToPath(FileName), Error);
}

bool DirectoryExists(const std::string& Folder) {
  std::error_code Error;
  return !Folder.empty() && fs::is_directory(ToPath(Folder), Error);
}

bool ForceDirectories(const std::string& Folder) {
  if (Folder.empty())
    return true;
  std::error_code Error;
  fs::create_directories(ToPath(Folder), Error);
  // Success means the folder exists afterwards, whatever create_directories reported.
  return DirectoryExists(Folder);
}

void CreateFolders(const std::string& Folder) {
  if (Folder.empty())
    return;
  std::error_code Error;
  fs::create_directories(ToPath(Folder), Error);
  // Those two errors are not raised here.
  if (!Error || Error == std::errc::file_exists || Error == std::errc::not_a_directory)
    return;
  throw EError("Cannot create folder \"" + Folder + "\". " + Error.message());
}

bool PathTaken(const std::string& Path) {
  std::error_code Error;
  // symlink_status, so a link counts even when what it names is missing.
  return !Path.empty() && fs::exists(fs::symlink_status(ToPath(Path), Error));
}

bool DeleteFile(const std::string& FileName) {
  std::error_code Error;
  // False when nothing was removed or the removal failed.
  return fs::remove(ToPath(FileName), Error) && !Error;
}

namespace {

bool MatchMask(const char* Mask, const char* Name) {
  // Classic wildcard match, case ignored as file systems of the original
  // platform do.
  const char* Star = nullptr;
  const char* Resume = nullptr;
  // On a mismatch after a '*', the star takes one more character of Name and matching resumes:
  // "a*c" against "abbc" retries at "bc", then at "c", and matches.
  while (*Name) {
    if (*Mask == '?' || std::tolower(static_cast<unsigned char>(*Mask)) ==
                            std::tolower(static_cast<unsigned char>(*Name))) {
      ++Mask;
      ++Name;
    } else if (*Mask == '*') {
      Star = Mask++;
      Resume = Name;
    } else if (Star) {
      Mask = Star + 1;
      Name = ++Resume;
    } else {
      return false;
    }
  }
  // Stars left at the mask's end match the empty rest.
  while (*Mask == '*')
    ++Mask;
  return *Mask == '\0';
}

bool MatchesMask(const std::string& Mask, const std::string& Name) {
  // "*.*" matches every name, including one without a dot.
  return Mask == "*.*" || Mask == "*" || MatchMask(Mask.c_str(), Name.c_str());
}

} // namespace

// The mask applies to folder names too, so a folder that does not match is not entered; deeper
// levels use "*.*". Any listing error quietly ends this level.
void FindFiles(const std::string& Folder, const std::string& Mask, std::vector<std::string>& List,
               bool Recursive) {
  std::error_code Error;
  fs::directory_iterator It(ToPath(Folder), Error);
  if (Error)
    return;
  const std::string Base = IncludeTrailingPathDelimiter(Folder);
  for (; It != fs::directory_iterator(); It.increment(Error)) {
    if (Error)
      break;
    const fs::directory_entry& Entry = *It;
    std::string Name = FromPath(Entry.path().filename());
    if (!MatchesMask(Mask, Name))
      continue;
    std::error_code StatusError;
    // A link to a folder is not followed: it could lead back up the tree.
    bool IsLink = Entry.is_symlink(StatusError);
    // is_directory follows a link, so a link to a folder lands here and, being a link, is neither
    // entered nor listed.
    if (Entry.is_directory(StatusError)) {
      if (Recursive && !IsLink)
        FindFiles(Base + Name, "*.*", List, true);
    } else {
      List.push_back(Base + Name);
    }
  }
}

namespace {

// Path: the folders from the top down to Folder, by identity, so that a
// link leading back to one of them is found instead of followed forever.
void FindAllFilesBelow(const std::string& Folder, std::vector<std::string>& List,
                       std::vector<std::string>* HiddenSystem,
                       std::vector<Platform::TFileIdentity>& Path) {
  // Top is the call FindAllFiles makes, with no ancestors yet.
  const bool Top = Path.empty();
  // The system's own listing, not std::filesystem: on Windows that one
  // mistakes "\\?\" names and long paths for others.
  std::vector<Platform::TFolderEntry> Entries;
  std::string Reason;
  switch (Platform::ListFolder(Folder, Entries, Reason)) {
  case Platform::TListResult::Listed:
    break;
  case Platform::TListResult::Missing:
    // A missing top folder gives an empty list; a folder that goes missing below it is an error.
    if (Top)
      return;
    Reason = "No such file or directory";
    [[fallthrough]];
  case Platform::TListResult::Failed:
    throw EError("Cannot read folder \"" + Folder + "\". " + Reason);
  }
  Platform::TFileIdentity Identity;
  if (!Platform::GetFileIdentity(Folder, Identity))
    throw EError("Cannot read folder \"" + Folder + "\". " + Platform::LastFileErrorText());
  // Only ancestors are on Path, so one folder reached twice through separate links is listed twice
  // without error; only a cycle throws.
  if (std::find(Path.begin(), Path.end(), Identity) != Path.end())
    throw EError("Cannot read folder \"" + Folder +
                 "\". It leads back to a folder that holds it (a loop of links)");
  Path.push_back(Identity);
  const std::string Base = IncludeTrailingPathDelimiter(Folder);
  for (const Platform::TFolderEntry& Entry : Entries) {
    // Links to folders are followed: what they hold is part of the input.
    if (Entry.IsFolder)
      FindAllFilesBelow(Base + Entry.Name, List, HiddenSystem, Path);
    else if (Entry.HiddenSystem && HiddenSystem)
      HiddenSystem->push_back(Base + Entry.Name);
    else
      List.push_back(Base + Entry.Name);
  }
  // Popped so that siblings do not see this folder as an ancestor.
  Path.pop_back();
}

} // namespace

void FindAllFiles(const std::string& Folder, std::vector<std::string>& List,
                  std::vector<std::string>* HiddenSystem) {
  std::vector<Platform::TFileIdentity> Path;
  FindAllFilesBelow(Folder, List, HiddenSystem, Path);
}

void ReplaceFile(const std::string& Source, const std::string& Target) {
  std::string Reason;
  bool InUse = false;
  // Windows refuses a replacement for a moment while another one of the same
  // target is under way (two builds to one output); POSIX renames never fail
  // that way. A few short retries ride it out; a lasting failure is reported.
  for (int Attempt = 0; Attempt < 20; ++Attempt) {
    // InUse and Reason hold what the last attempt found.
    if (Platform::FileReplace(Source, Target, Reason, InUse))
      return;
    std::error_code Ignored;
    // Retrying cannot help when the source is gone or the target is not a file, so that case skips
    // the waiting.
    if (!fs::is_regular_file(ToPath(Source), Ignored) ||
        (fs::exists(ToPath(Target), Ignored) && !fs::is_regular_file(ToPath(Target), Ignored)))
      break;
    // Up to 20 tries 5 ms apart, about 100 ms in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The user knows the target, not our temporary name.
  if (InUse)
    throw EError("Cannot replace \"" + Target + "\": it is open in another program");
  std::error_code Ignored;
  // A target that exists but is not a regular file, such as a folder, is reported as one that
  // cannot be deleted.
  if (fs::exists(ToPath(Target), Ignored) && !fs::is_regular_file(ToPath(Target), Ignored))
    throw EError("Could not delete file \"" + Target + "\". " + Reason);
  throw EError("Could not rename file \"" + Source + "\" to \"" + Target + "\". " + Reason);
}

std::string AbsolutePath(const std::string& Path) {
  // An empty path is returned as it is.
  if (Path.empty() || ToPath(Path).is_absolute())
    return Path;
  std::error_code Error;
  const std::filesystem::path Current = std::filesystem::current_path(Error);
  if (Error)
    throw EError("The current folder cannot be found (" + Error.message() +
                 "), so the relative path \"" + Path + "\" names nothing");
  return FromPath(Current / ToPath(Path));
}

} // namespace tesspack::common
