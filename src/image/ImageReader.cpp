#include "ImageReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "CodePage.h"
#include "Common.h"
#include "Error.h"
#include "Platform.h"

namespace {

// The name ends at its zero byte. Read in small blocks rather than byte by
// byte: on a file stream every read is a system call.
std::string ReadName(TStream& Stream) {
  std::string Result;
  char Buffer[256];
  for (;;) {
    int64_t Count = Stream.Read(Buffer, sizeof(Buffer));
    if (Count <= 0)
      throw EError("Stream read error");
    const void* Zero = std::memchr(Buffer, 0, static_cast<size_t>(Count));
    if (Zero) {
      Result.append(Buffer, static_cast<const char*>(Zero) - Buffer);
      return Result;
    }
    Result.append(Buffer, static_cast<size_t>(Count));
  }
}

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
  Stream.SetPosition(static_cast<int64_t>(EntryStart));
  Stream.ReadBuffer(&Entry.Header, sizeof(Entry.Header));
  if (Entry.Header.Magic != FileEntryMagic)
    return false;
  if (Entry.Header.EntrySize < FileEntryHeaderSize)
    throw EError(Format("Damaged image directory: entry at offset %llu has size %u",
                        static_cast<unsigned long long>(EntryStart), Entry.Header.EntrySize));
  Stream.SetPosition(static_cast<int64_t>(EntryStart + Entry.Header.HeaderSize));
  Entry.Name = AnsiToUtf8(ReadName(Stream));
  Entry.DataStart = EntryDataStart(Entry.Header);
  return true;
}

void ReadDirectory(TStream& Stream, std::vector<std::string>* Names,
                   std::vector<std::string>* Sizes, TDirectoryInfo& Info) {
  Info.Count = 0;
  Info.MaxNameLength = 0;
  uint64_t EntryStart = static_cast<uint64_t>(Stream.Position());
  TDirectoryEntry Entry;
  while (ReadDirectoryEntry(Stream, EntryStart, Entry)) {
    if (Names)
      Names->push_back(Entry.Name);
    if (Sizes)
      Sizes->push_back(SizeToText(Entry.Header.DataSize));
    Info.MaxNameLength = std::max(Info.MaxNameLength, static_cast<int>(Utf8Length(Entry.Name)));
    EntryStart += Entry.Header.EntrySize;
    ++Info.Count;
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
  ReadDirectory(Image, nullptr, nullptr, Info);
  Host.SetProgressMax(Info.Count);

  const std::string OutputFolder = IncludeTrailingPathDelimiter(Options.OutputPath);
  uint64_t EntryStart = 0;
  int Written = 0;
  TDirectoryEntry Entry;
  for (;;) {
    Host.CheckAbort();
    if (!ReadDirectoryEntry(Image, EntryStart, Entry))
      break;
    Host.Log(FileTableLine(Entry.Name, Info.MaxNameLength, Entry.Header.DataSize));
    EntryStart += Entry.Header.EntrySize;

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
  Host.Log("");
  Host.Log(Format("%d file(s)", Written));
}
