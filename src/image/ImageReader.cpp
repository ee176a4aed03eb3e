#include "ImageReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "CodePage.h"
#include "Common.h"
#include "Error.h"
#include "Platform.h"

namespace {

bool IsNameSeparator(char C) {
  return C == '\\' || C == '/';
}

// Names come from the image and are not trusted: every file must land
// inside the output folder, whichever separator the name uses.
bool IsSafeName(const std::string& Name) {
  if (Name.empty() || IsNameSeparator(Name[0]) || Name.find(':') != std::string::npos)
    return false;
  size_t PartStart = 0;
  for (size_t I = 0; I <= Name.size(); ++I) {
    if (I == Name.size() || IsNameSeparator(Name[I])) {
      std::string Part = Name.substr(PartStart, I - PartStart);
      if (Part == "." || Part == "..")
        return false;
      PartStart = I + 1;
    }
  }
  return true;
}

std::string TargetPath(const std::string& OutputFolder, const std::string& Name) {
  if (!IsSafeName(Name))
    throw EError("Invalid file name in image: " + Name);
  std::string Relative = Name;
  for (char& C : Relative)
    if (IsNameSeparator(C))
      C = Platform::PathDelim;
  return OutputFolder + Relative;
}

void CopyData(TFileStream& Image, const TDirectoryEntry& Entry, TFileStream& Output) {
  Image.SetPosition(static_cast<int64_t>(Entry.DataStart));
  Output.CopyFrom(Image, Entry.Header.DataSize);
}

// Writes one file. A file that is there already keeps its content until a
// complete new one takes its place (killed or out of room, the old one
// stays); the image itself is never written over, under any name.
void WriteTarget(TFileStream& Image, const Platform::TFileIdentity& ImageIdentity,
                 const TDirectoryEntry& Entry, const std::string& Target) {
  Platform::TFileIdentity TargetIdentity;
  if (Platform::GetFileIdentity(Target, TargetIdentity) && TargetIdentity == ImageIdentity)
    throw EError("Cannot write file \"" + Target + "\". It is the image file being read");
  if (!PathTaken(Target) || DirectoryExists(Target)) {
    // New: written in place, as a copy program would (a folder in the way
    // makes the creation fail with its own reason).
    auto Output = std::make_unique<TFileStream>(
        Target, DirectoryExists(Target) ? TFileOpenMode::Create : TFileOpenMode::CreateNew);
    try {
      CopyData(Image, Entry, *Output);
    } catch (...) {
      // A cut-off copy must not pass for the file itself.
      Output.reset();
      DeleteFile(Target);
      throw;
    }
    return;
  }
  std::unique_ptr<TFileStream> Output = TFileStream::CreateUnique(Target + ".", ".tmp");
  const std::string TempFile = Output->FileName();
  try {
    CopyData(Image, Entry, *Output);
    Output->MatchPermissions(Target);
    Output.reset();
    ReplaceFile(TempFile, Target);
  } catch (...) {
    Output.reset();
    DeleteFile(TempFile);
    throw;
  }
}

} // namespace

bool ReadDirectoryEntry(TStream& Stream, uint64_t EntryStart, TDirectoryEntry& Entry) {
  TDirectoryWalker Walker(Stream, EntryStart);
  return Walker.Next(Entry);
}

void ReadDirectory(TStream& Stream, std::vector<std::string>* Names,
                   std::vector<std::string>* Sizes, TDirectoryInfo& Info) {
  for (const TDirectoryEntry& Entry : ReadDirectoryEntries(Stream, Info)) {
    if (Names)
      Names->push_back(Entry.Name);
    if (Sizes)
      Sizes->push_back(SizeToText(Entry.Header.DataSize));
  }
}

void ExtractImage(TOperationHost& Host, const TExtractOptions& Options) {
  // An empty folder text would become the root folder once the separator
  // is added.
  if (Options.OutputPath.empty())
    throw EError("No output folder given");
  TFileStream Image(Options.InputFile, TFileOpenMode::Read);
  Platform::TFileIdentity ImageIdentity;
  if (!Image.Identity(ImageIdentity))
    throw EError("Cannot open file \"" + Options.InputFile + "\". " +
                 Platform::LastFileErrorText());
  Host.SetProgressPosition(0);
  TDirectoryInfo Info;
  ReadDirectoryEntries(Image, Info);
  Host.SetProgressMax(Info.Count);

  const std::string OutputFolder = IncludeTrailingPathDelimiter(Options.OutputPath);
  TDirectoryWalker Walker(Image, 0);
  int Written = 0;
  TDirectoryEntry Entry;
  for (;;) {
    Host.CheckAbort();
    if (!Walker.Next(Entry))
      break;
    Host.Log(FileTableLine(Entry.Name, Info.MaxNameLength, Entry.Header.DataSize));

    const std::string Target = TargetPath(OutputFolder, Entry.Name);
    CreateFolders(ExtractFileDir(Target));
    WriteTarget(Image, ImageIdentity, Entry, Target);
    ++Written;
    Host.SetProgressPosition(Written);
  }
  LogFileCount(Host, Written);
}
