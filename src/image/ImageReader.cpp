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
    ForceDirectories(ExtractFileDir(Target));
    auto Output = std::make_unique<TFileStream>(Target, TFileOpenMode::Create);
    try {
      Image.SetPosition(static_cast<int64_t>(Entry.DataStart));
      Output->CopyFrom(Image, Entry.Header.DataSize);
    } catch (...) {
      // A cut-off copy must not pass for the file itself.
      Output.reset();
      DeleteFile(Target);
      throw;
    }
    ++Written;
    Host.SetProgressPosition(Written);
  }
  LogFileCount(Host, Written);
}
