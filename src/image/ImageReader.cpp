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

std::string TargetPath(const std::string& OutputFolder, const std::string& Name) {
  const std::string Problem = NameProblem(Name);
  if (!Problem.empty())
    throw EError("Invalid file name in image: " + ShownName(Name) +
                 (Problem == "-" ? std::string() : " (" + Problem + ")"));
  std::string Relative = Name;
  for (char& C : Relative)
    if (IsNameSeparator(C))
      C = Platform::PathDelim;
  return OutputFolder + Relative;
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
  void Written(const std::string& Target, const std::string& Entry) {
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
  void RemoveLeftovers(const std::string& Folder, const std::string& Target) {
    if (FScanned.insert(Folder).second)
      ScanFolder(Folder);
    const auto Found = FLeftovers.find(Target);
    if (Found == FLeftovers.end())
      return;
    for (const std::string& Leftover : Found->second) {
      Platform::TFileIdentity Identity;
      if (Platform::GetFileIdentity(Leftover, Identity) && !FWritten.count(Identity))
        DeleteFile(Leftover);
    }
    FLeftovers.erase(Found);
  }

private:
  void ScanFolder(const std::string& Folder) {
    std::error_code Error;
    const std::string Base = IncludeTrailingPathDelimiter(Folder);
    for (std::filesystem::directory_iterator It(ToPath(Folder), Error), End; !Error && It != End;
         It.increment(Error)) {
      const std::string Name = FromPath(It->path().filename());
      const std::string Target = TemporaryFileTarget(Name);
      if (!Target.empty())
        FLeftovers[Base + Target].push_back(Base + Name);
    }
  }

  std::map<Platform::TFileIdentity, std::string, TIdentityOrder> FWritten;
  std::set<std::string> FScanned;
  std::map<std::string, std::vector<std::string>> FLeftovers;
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
                 const TDirectoryEntry& Entry, const std::string& Target) {
  std::optional<TFileStream> Output;
  try {
    Output.emplace(Target, TFileOpenMode::CreateNew);
  } catch (const EError&) {
    if (!PathTaken(Target))
      throw;
  }
  if (!Output) {
    Platform::TFileIdentity TargetIdentity;
    if (Platform::GetFileIdentity(Target, TargetIdentity)) {
      if (TargetIdentity == ImageIdentity)
        throw EError("Cannot write file \"" + Target + "\". It is the image file being read");
      Run.CheckNotWritten(TargetIdentity, Entry.Name);
    }
    if (DirectoryExists(Target))
      // A folder in the way makes the creation fail with its own reason.
      Output.emplace(Target, TFileOpenMode::Create);
  }
  if (Output) {
    try {
      CopyData(Image, Cache, Entry, *Output);
    } catch (...) {
      // A cut-off copy must not pass for the file itself.
      Output.reset();
      DeleteFile(Target);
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
  // An empty folder text would become the root folder once the separator
  // is added.
  if (Options.OutputPath.empty())
    throw EError("No output folder given");
  RequireRegularFile(Options.InputFile);
  TFileStream Image(Options.InputFile, TFileOpenMode::Read);
  Platform::TFileIdentity ImageIdentity;
  if (!Image.Identity(ImageIdentity))
    throw EError("Cannot open file \"" + Options.InputFile + "\". " +
                 Platform::LastFileErrorText());
  // Nothing is written for a file that is no image or ends too early.
  CheckImage(Image, Options.InputFile, TImageCheck::Directory);
  const uint64_t ImageSize = static_cast<uint64_t>(Image.Size());
  Image.SetPosition(0);
  Host.SetProgressPosition(0);
  TDirectoryInfo Info;
  ReadDirectoryInfo(Image, Info, ImageSize);
  Host.SetProgressMax(Info.Count);

  const std::string OutputFolder = IncludeTrailingPathDelimiter(Options.OutputPath);
  TDirectoryWalker Walker(Image, 0, ImageSize);
  TDataCache Cache(Image);
  std::string Folder; // the last one made: an image's files come folder by folder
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

    const std::string Target = TargetPath(OutputFolder, Entry.Name);
    if (ExtractFileDir(Target) != Folder) {
      Folder = ExtractFileDir(Target);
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
