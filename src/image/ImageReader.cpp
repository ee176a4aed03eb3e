#include "image/ImageReader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "common/AtomicFile.h"
#include "common/CodePage.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "image/ImageCheck.h"
#include "image/ImageNames.h"
#include "image/RegularFile.h"

namespace tesspack::image {

using namespace common;

namespace fs = std::filesystem;

namespace {

bool IsNameSeparator(char C) {
  return C == '\\' || C == '/';
}

// Names come from the image and are not trusted: every file must land
// inside the output folder, whichever separator the name uses, under the
// name the image gives it. Empty when the name is fine, else why not.
std::string NameProblem(const std::string& Name) {
  if (Name.empty() || IsNameSeparator(Name[0]) || Name.find(':') != std::string::npos)
    return "-";
  if (HoldsControlCharacter(Name))
    return "a control character";
  size_t PartStart = 0;
  for (size_t I = 0; I <= Name.size(); ++I) {
    if (I == Name.size() || IsNameSeparator(Name[I])) {
      std::string Part = Name.substr(PartStart, I - PartStart);
      if (Part == "." || Part == "..")
        return "-";
      if (FoldersFollowWindowsNames) {
        const std::string Problem = WindowsNameProblem(Part);
        if (!Problem.empty())
          return Problem;
      }
      PartStart = I + 1;
    }
  }
  return std::string();
}

fs::path TargetPath(const fs::path& OutputFolder, const std::string& Name) {
  const std::string Problem = NameProblem(Name);
  if (!Problem.empty())
    throw EError("Invalid file name in image: " + ShownName(Name) +
                 (Problem == "-" ? std::string() : " (" + Problem + ")"));
  std::string Relative = Name;
  for (char& C : Relative)
    if (IsNameSeparator(C))
      C = Platform::PathDelim;
  return OutputFolder / ToPath(Relative);
}

struct TIdentityOrder {
  bool operator()(const Platform::TFileIdentity& A, const Platform::TFileIdentity& B) const {
    return A.Volume != B.Volume ? A.Volume < B.Volume : A.Index < B.Index;
  }
};

// What one Extract has written so far and the leftovers it found: two
// entries must never give one file (a folder that ignores case, or two
// spellings of one path), and a temporary file that a killed Extract left
// beside a target goes when that target is written again.
class TExtractRun {
public:
  // Refuses an entry whose existing target this run wrote already.
  void CheckNotWritten(const Platform::TFileIdentity& Target, const std::string& Entry) const {
    const auto Found = FWritten.find(Target);
    if (Found != FWritten.end())
      throw EError("Entries \"" + ShownName(Found->second) + "\" and \"" + ShownName(Entry) +
                   "\" of the image give one file");
  }
  void Written(const fs::path& Target, const std::string& Entry) {
    Platform::TFileIdentity Identity;
    if (Platform::GetFileIdentity(Target, Identity))
      FWritten.emplace(Identity, Entry);
  }
  void Written(const TFileStream& Output, const std::string& Entry) {
    Platform::TFileIdentity Identity;
    if (Output.Identity(Identity))
      FWritten.emplace(Identity, Entry);
  }

  // Removes "<Target>.XXXXXX.tmp" files that were there before this run.
  void RemoveLeftovers(const fs::path& Folder, const fs::path& Target) {
    if (FScanned.insert(Folder).second)
      ScanFolder(Folder);
    const auto Found = FLeftovers.find(Target);
    if (Found == FLeftovers.end())
      return;
    for (const fs::path& Leftover : Found->second) {
      Platform::TFileIdentity Identity;
      std::error_code Ignored;
      if (Platform::GetFileIdentity(Leftover, Identity) && !FWritten.count(Identity))
        fs::remove(Leftover, Ignored);
    }
    FLeftovers.erase(Found);
  }

private:
  void ScanFolder(const fs::path& Folder) {
    std::error_code Error;
    for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error)) {
      const std::string Target = TemporaryFileTarget(FromPath(It->path().filename()));
      if (!Target.empty())
        FLeftovers[Folder / ToPath(Target)].push_back(Folder / It->path().filename());
    }
  }

  std::map<Platform::TFileIdentity, std::string, TIdentityOrder> FWritten;
  std::set<fs::path> FScanned;
  std::map<fs::path, std::vector<fs::path>> FLeftovers;
};

// Serves the data of small files from large reads of the image: the files
// of an image lie one after the other, so one read covers hundreds of them.
class TDataCache {
public:
  explicit TDataCache(TFileStream& Image) : FImage(Image) {}

  // The Count bytes at Start, or null when they are too many to hold;
  // "Stream read error" when the image ends first.
  const uint8_t* Get(uint64_t Start, uint32_t Count) {
    if (Count > SmallFileSize)
      return nullptr;
    if (Start < FStart || Start - FStart + Count > FData.size()) {
      FData.resize(BufferSize);
      FImage.SetPosition(static_cast<int64_t>(Start));
      const int64_t Read = FImage.Read(FData.data(), BufferSize);
      FData.resize(static_cast<size_t>(std::max<int64_t>(Read, 0)));
      FStart = Start;
      if (Count > FData.size())
        throw EError("Stream read error");
    }
    return FData.data() + (Start - FStart);
  }

private:
  static constexpr uint32_t SmallFileSize = 1 << 16;
  static constexpr int64_t BufferSize = 1 << 20;
  TFileStream& FImage;
  uint64_t FStart = 0;
  std::vector<uint8_t> FData;
};

void CopyData(TFileStream& Image, TDataCache& Cache, const TDirectoryEntry& Entry,
              TFileStream& Output) {
  const uint32_t Count = Entry.Header.DataSize;
  if (Count == 0)
    return;
  if (const uint8_t* Data = Cache.Get(Entry.DataStart, Count)) {
    Output.WriteBuffer(Data, Count);
    return;
  }
  Image.SetPosition(static_cast<int64_t>(Entry.DataStart));
  Output.CopyFrom(Image, Count);
}

// Writes one file. A new one is written in place, as a copy program would;
// it is created exclusively, so no file that is there (the image among
// them) is opened by it. A file that is there already keeps its content
// until a complete new one takes its place (killed or out of room, the old
// one stays); the image itself is never written over, under any name.
void WriteTarget(TFileStream& Image, TDataCache& Cache,
                 const Platform::TFileIdentity& ImageIdentity, TExtractRun& Run,
                 const TDirectoryEntry& Entry, const fs::path& Target) {
  std::optional<TFileStream> Output;
  std::error_code Ignored;
  try {
    Output.emplace(Target, TFileOpenMode::CreateNew);
  } catch (const EError&) {
    // Anything there, a link to nothing included, is for the branch below.
    if (!fs::exists(fs::symlink_status(Target, Ignored)))
      throw;
  }
  if (!Output) {
    Platform::TFileIdentity TargetIdentity;
    if (Platform::GetFileIdentity(Target, TargetIdentity)) {
      if (TargetIdentity == ImageIdentity)
        throw EError("Cannot write file \"" + FromPath(Target) +
                     "\". It is the image file being read");
      Run.CheckNotWritten(TargetIdentity, Entry.Name);
    }
    if (fs::is_directory(Target, Ignored))
      // A folder in the way makes the creation fail with its own reason.
      Output.emplace(Target, TFileOpenMode::Create);
  }
  if (Output) {
    try {
      CopyData(Image, Cache, Entry, *Output);
    } catch (...) {
      // A cut-off copy must not pass for the file itself.
      Output.reset();
      fs::remove(Target, Ignored);
      throw;
    }
    Run.Written(*Output, Entry.Name);
    return;
  }
  TAtomicFile Replacement(Target);
  CopyData(Image, Cache, Entry, Replacement.Stream());
  Replacement.Commit();
  Run.Written(Target, Entry.Name);
}

} // namespace

bool ReadDirectoryEntry(TStream& Stream, uint64_t EntryStart, TDirectoryEntry& Entry) {
  TDirectoryWalker Walker(Stream, EntryStart);
  return Walker.Next(Entry);
}

void ExtractImage(TOperationHost& Host, const TExtractOptions& Options) {
  // An empty folder given is a mistake, not the current folder.
  if (Options.OutputPath.empty())
    throw EError("No output folder given");
  RequireRegularFile(Options.InputFile);
  TFileStream Image(Options.InputFile, TFileOpenMode::Read);
  Platform::TFileIdentity ImageIdentity;
  if (!Image.Identity(ImageIdentity))
    throw EError("Cannot open file \"" + FromPath(Options.InputFile) + "\". " +
                 Platform::LastFileErrorText());
  // Nothing is written for a file that is no image or ends too early.
  CheckImage(Image, Options.InputFile, TImageCheck::Directory);
  const uint64_t ImageSize = static_cast<uint64_t>(Image.Size());
  Image.SetPosition(0);
  Host.SetProgressPosition(0);
  TDirectoryInfo Info;
  ReadDirectoryInfo(Image, Info, ImageSize);
  Host.SetProgressMax(Info.Count);

  TDirectoryWalker Walker(Image, 0, ImageSize);
  TDataCache Cache(Image);
  fs::path Folder; // the last one made: an image's files come folder by folder
  TExtractRun Run;
  int Written = 0;
  TDirectoryEntry Entry;
  for (;;) {
    Host.CheckAbort();
    if (!Walker.Next(Entry))
      break;
    Host.Log(FileTableLine(Entry.Name, Info.MaxNameLength, Entry.Header.DataSize));
    Host.FileListed(Entry.Name, Entry.Header.DataSize);
    // A cut-off image: the files before stay, this one is not begun.
    if (Entry.DataStart + Entry.Header.DataSize > ImageSize)
      throw EError(
          ImageEndsMessage(Options.InputFile, ImageSize, "the data of \"" + Entry.Name + "\""));

    const fs::path Target = TargetPath(Options.OutputPath, Entry.Name);
    if (Target.parent_path() != Folder) {
      Folder = Target.parent_path();
      CreateFolders(Folder);
    }
    Run.RemoveLeftovers(Folder, Target);
    WriteTarget(Image, Cache, ImageIdentity, Run, Entry, Target);
    ++Written;
    Host.SetProgressPosition(Written);
  }
  LogFileCount(Host, Written);
}

} // namespace tesspack::image
