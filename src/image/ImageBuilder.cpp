#include "image/ImageBuilder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/AtomicFile.h"
#include "common/CodePage.h"
#include "common/Error.h"
#include "common/FileStamp.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Numbers.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "common/Text.h"
#include "convert/Elf.h"
#include "convert/Tqx.h"
#include "image/BuildRecord.h"
#include "image/ConversionPool.h"
#include "image/ImageBuilderPlan.h"
#include "image/ImageDirectory.h"
#include "image/ImageFormat.h"
#include "image/ImageNames.h"
#include "image/PackageCache.h"

namespace tesspack::image {

using namespace common;
using namespace convert;

namespace {

const uint64_t FourGiB = uint64_t(1) << 32;
const char* const FileTooLarge = "File too large for an image (4 GB or more)";

// A failure while one file is handled names that file: its full path, an
// empty line, then what went wrong.
EError FileError(const std::string& Path, const std::string& Message) {
  return EError(Path + "\r\n\r\n" + Message);
}

EError FileError(const std::filesystem::path& Path, const std::string& Message) {
  return FileError(FromPath(Path), Message);
}

// Refuses inputs an image cannot hold before anything is written: files of
// 4 GiB or more, and anything that is not a plain file (reading a pipe would
// wait forever). Links to files count as files; an entry that cannot be
// looked at is left to the copy, which reports why it cannot be opened.
void CheckInputFile(const std::filesystem::path& Path) {
  std::error_code Error;
  // One look for the usual plain file; what else it is only when it is not.
  const uintmax_t Size = std::filesystem::file_size(Path, Error);
  if (!Error) {
    if (Size >= FourGiB)
      throw FileError(Path, FileTooLarge);
    return;
  }
  std::filesystem::file_status Status = std::filesystem::status(Path, Error);
  if (Error || !std::filesystem::exists(Status))
    return;
  if (!std::filesystem::is_regular_file(Status))
    throw FileError(Path, "Not a regular file");
}

// Text is Path as text, which starts with Prefix (the input folder's).
TBuildItem PlanItem(const TBuildOptions& Options, const std::string& Prefix,
                    const std::filesystem::path& Path, const std::string& Text) {
  TBuildItem Item;
  Item.Path = Path;
  // Such a name would end a log line or steer the terminal wherever the
  // image is listed.
  if (HoldsControlCharacter(Text.substr(Prefix.size())))
    throw FileError(ShownName(Text), "File name holds a control character");
  CheckInputFile(Path);
  Item.Stamped = GetFileStamp(Path, Item.Stamp);
  const bool IsElf = EndsText(".elf", Text);
  Item.Name = Text.substr(Prefix.size());
  if (IsElf) {
    try {
      CheckElfFile(Path);
    } catch (const EError& E) {
      // Named as the user sees it below the input folder.
      throw EError(Item.Name + ": " + E.what());
    }
  }

  for (char& C : Item.Name) {
    if (C == Platform::PathDelim)
      C = '\\';
    else if (C == '\\')
      // Where "\" may be part of a file name, storing it would read back as
      // a folder and could give two files one name.
      throw FileError(Path, "File name holds a \"\\\", which separates folders in an image");
  }
  if (IsElf && Options.ConvertElfToTqx) {
    Item.Name += ".tqx";
    Item.Action = TBuildAction::ConvertElf;
  } else if (Options.CompressTqx && EndsText(".tqx", Text)) {
    Item.Action = TBuildAction::CompressTqx;
  }
  if (!Utf8ToAnsi(Item.Name, Item.AnsiName))
    throw FileError(Path, "File name holds a character that an image cannot store (Windows-1252)");
  if (Item.AnsiName.size() > MaxImageNameBytes)
    throw FileError(Path, Format("File name longer than %u bytes", MaxImageNameBytes));
  Item.EntrySize = static_cast<uint16_t>(
      AlignUp(FileEntryHeaderSize + static_cast<uint32_t>(Item.AnsiName.size()) + 1, 4));
  return Item;
}

// Writes the image front to back in few system calls: the data of small
// files, the padding and the directory entries gather in memory and go out
// in large writes; a big file is copied on its own (inside the kernel where
// the system can). The image's end is kept here, so the stream is not asked
// where it is. A failed write raises the image's write error at the latest
// while the next file is packed, or in Flush.
class TImageWriter {
public:
  TImageWriter(TStream& Image, uint64_t DataStart) : FImage(Image), FDataStart(DataStart) {
    FData.reserve(BufferSize);
  }

  uint64_t End() const { return FDataStart + FData.size(); }

  void Fill(size_t Count) {
    Reserve(Count);
    FData.insert(FData.end(), Count, ImageFillByte);
  }

  void Align(uint32_t Alignment) {
    if (const uint64_t Remainder = End() % Alignment)
      Fill(Alignment - Remainder);
  }

  // Count bytes from Input's position; "Stream read error" when it ends
  // first.
  void AppendFile(TStream& Input, int64_t Count) {
    if (Count <= SmallFileSize) {
      const size_t Size = static_cast<size_t>(Count);
      Reserve(Size);
      FData.resize(FData.size() + Size);
      Input.ReadBuffer(FData.data() + FData.size() - Size, Count);
      return;
    }
    Image().CopyFrom(Input, Count);
    FDataStart += static_cast<uint64_t>(Count);
  }

  void AppendBytes(const std::vector<uint8_t>& Bytes) {
    if (Bytes.size() <= static_cast<size_t>(SmallFileSize)) {
      Reserve(Bytes.size());
      FData.insert(FData.end(), Bytes.begin(), Bytes.end());
      return;
    }
    Image().WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    FDataStart += Bytes.size();
  }

  // The stream at the image's end for a writer of its own; Adopt takes the
  // end from where that writer left it.
  TStream& Image() {
    FlushData();
    FImage.SetPosition(static_cast<int64_t>(FDataStart));
    return FImage;
  }
  void Adopt() { FDataStart = static_cast<uint64_t>(FImage.Position()); }

  // The next directory entry.
  void AddEntry(const TBuildItem& Item, uint64_t DataStart, uint64_t DataSize) {
    if (FEntries.size() + Item.EntrySize > BufferSize)
      FlushEntries();
    TFileEntryHeader Header{};
    Header.Magic = FileEntryMagic;
    Header.EntrySize = Item.EntrySize;
    Header.Reserved = 0;
    if (DataStart >= FourGiB) {
      Header.Flags = FileEntryFlagBlockOffset;
      Header.DataOffset = static_cast<uint32_t>(DataStart / 512);
    } else {
      Header.Flags = 0;
      Header.DataOffset = static_cast<uint32_t>(DataStart);
    }
    Header.DataSize = static_cast<uint32_t>(DataSize);
    Header.HeaderSize = FileEntryHeaderSize;
    // Header, name, its zero byte, 0xFF up to EntrySize.
    const size_t Start = FEntries.size();
    FEntries.resize(Start + Item.EntrySize, ImageFillByte);
    std::memcpy(FEntries.data() + Start, &Header, sizeof(Header));
    std::memcpy(FEntries.data() + Start + sizeof(Header), Item.AnsiName.data(),
                Item.AnsiName.size());
    FEntries[Start + sizeof(Header) + Item.AnsiName.size()] = 0;
  }

  void Flush() {
    FlushData();
    FlushEntries();
  }

private:
  static constexpr size_t BufferSize = 1 << 20;
  static constexpr int64_t SmallFileSize = 1 << 16;

  void Reserve(size_t Count) {
    if (FData.size() + Count > BufferSize)
      FlushData();
  }

  void FlushData() {
    if (FData.empty())
      return;
    FImage.SetPosition(static_cast<int64_t>(FDataStart));
    FImage.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
    FDataStart += FData.size();
    FData.clear();
  }

  void FlushEntries() {
    if (FEntries.empty())
      return;
    FImage.SetPosition(static_cast<int64_t>(FEntriesStart));
    FImage.WriteBuffer(FEntries.data(), static_cast<int64_t>(FEntries.size()));
    FEntriesStart += FEntries.size();
    FEntries.clear();
  }

  TStream& FImage;
  uint64_t FDataStart; // where FData goes in the image
  std::vector<uint8_t> FData;
  uint64_t FEntriesStart = 0; // where FEntries go
  std::vector<uint8_t> FEntries;
};

// The data of a file that is not converted (the conversion pool makes the
// packages of ELF programs).
void WriteData(const TBuildItem& Item, TImageWriter& Writer) {
  TFileStream Input(Item.Path, TFileOpenMode::Read);
  switch (Item.Action) {
  case TBuildAction::ConvertElf:
    break;
  case TBuildAction::CompressTqx:
    CompressTqx(Input, Writer.Image());
    Writer.Adopt();
    break;
  case TBuildAction::Copy: {
    int64_t Size = Input.Size();
    if (static_cast<uint64_t>(Size) >= FourGiB)
      throw EError(FileTooLarge);
    Writer.AppendFile(Input, Size);
    break;
  }
  }
}

} // namespace

namespace {

// The output and the temporary file of an earlier version ("<output>.tmp")
// may lie in the input folder: packing them would store an old or a
// half-built image. (Unique temporary files are left out with the others.)
void LeaveOutOwnOutput(const std::filesystem::path& OutputFile,
                       std::vector<std::filesystem::path>& Files) {
  Platform::TFileIdentity OutputFolder;
  const std::filesystem::path OutputDir = OutputFile.parent_path();
  if (!Platform::GetFileIdentity(OutputDir.empty() ? ToPath(".") : OutputDir, OutputFolder))
    return; // not there yet: nothing of ours can be in the input
  const std::string OutputName = FromPath(OutputFile.filename());
  std::erase_if(Files, [&](const std::filesystem::path& Path) {
    const std::string Name = FromPath(Path.filename());
    if (Name != OutputName && Name != OutputName + ".tmp")
      return false;
    Platform::TFileIdentity Folder;
    return Platform::GetFileIdentity(Path.parent_path(), Folder) && Folder == OutputFolder;
  });
}

// The row of one file in the build's table, as it is packed.
void LogFileRow(TOperationHost& Host, const TBuildPlan& Plan, const TBuildItem& Item,
                uint64_t DataSize) {
  Host.Log(FileTableLine(Item.Name, Plan.MaxNameLength, DataSize));
  Host.FileListed(Item.Name, DataSize);
}

void LogImageSize(TOperationHost& Host, const TBuildPlan& Plan, uint64_t ImageSize) {
  LogFileCount(Host, static_cast<int>(Plan.Items.size()));
  Host.Log("");
  Host.Log(SizeToText(ImageSize));
}

// The keys of the programs that have not changed since the build of
// Previous read them.
std::vector<std::optional<THash128>> KnownKeys(const TBuildPlan& Plan,
                                               const TBuildRecord& Previous) {
  std::unordered_map<std::string, const TRecordedFile*> Recorded;
  for (const TRecordedFile& File : Previous.Files)
    if (File.Settled)
      Recorded.emplace(File.Name, &File);
  std::vector<std::optional<THash128>> Keys(Plan.Items.size());
  for (size_t Index = 0; Index < Plan.Items.size(); ++Index) {
    const TBuildItem& Item = Plan.Items[Index];
    const auto Found = Recorded.find(Item.Name);
    if (Item.Action == TBuildAction::ConvertElf && Item.Stamped && Found != Recorded.end() &&
        Found->second->Stamp == Item.Stamp)
      Keys[Index] = Found->second->Key;
  }
  return Keys;
}

// A build with nothing changed: the table the build that wrote Output
// logged, and Output left as it is.
void LogUnchangedImage(TOperationHost& Host, const TBuildPlan& Plan, const TBuildRecord& Record) {
  int Done = 0;
  for (size_t Index = 0; Index < Plan.Items.size(); ++Index) {
    Host.CheckAbort();
    LogFileRow(Host, Plan, Plan.Items[Index], Record.Files[Index].DataSize);
    Host.SetProgressPosition(++Done);
  }
  LogImageSize(Host, Plan, Record.ImageSize);
}

} // namespace

// Two files whose names differ only in case would be one file on the
// device and in any folder that ignores case: Extract could keep only one.
void CheckNamesDistinct(const std::vector<TBuildItem>& Items) {
  std::unordered_map<std::u16string, const TBuildItem*> Seen;
  Seen.reserve(Items.size());
  for (const TBuildItem& Item : Items) {
    const auto [Found, New] = Seen.emplace(FoldedName(Item.Name), &Item);
    if (!New)
      throw EError("Files \"" + ShownName(FromPath(Found->second->Path)) + "\" and \"" +
                   ShownName(FromPath(Item.Path)) + "\" give one name in the image, \"" +
                   ShownName(Item.Name) + "\" (case is ignored there)");
  }
}

TBuildPlan PlanImage(const TBuildOptions& Options) {
  TBuildPlan Plan;
  Plan.Started = FileClockNow();
  std::vector<std::filesystem::path> Files;
  FindAllFiles(Options.InputPath, Files, &Plan.HiddenSystem);
  // A killed write (ours or another program's) leaves its temporary file
  // beside the target: a fragment, never part of the data.
  std::erase_if(Files, [&](const std::filesystem::path& Path) {
    if (TemporaryFileTarget(FromPath(Path.filename())).empty())
      return false;
    Plan.LeftOut.push_back(Path);
    return true;
  });
  LeaveOutOwnOutput(Options.OutputFile, Files);
  if (Files.empty())
    throw EError("no files");
  // Sorted by the paths' text, the order every earlier image has.
  std::vector<std::pair<std::string, std::filesystem::path>> Sorted;
  Sorted.reserve(Files.size());
  for (std::filesystem::path& Path : Files)
    Sorted.emplace_back(FromPath(Path), std::move(Path));
  std::stable_sort(Sorted.begin(), Sorted.end(), [](const auto& A, const auto& B) {
    return Platform::CompareTextLocale(A.first, B.first) < 0;
  });
  std::sort(Plan.LeftOut.begin(), Plan.LeftOut.end(),
            [](const std::filesystem::path& A, const std::filesystem::path& B) {
              return FromPath(A) < FromPath(B);
            });

  // Every file's path is the input folder's with a separator and the
  // file's own name below it: "/" (empty name) appends just that separator.
  const std::string Prefix = FromPath(Options.InputPath / std::filesystem::path());
  uint64_t EntrySizes = 0;
  for (const auto& [Text, Path] : Sorted) {
    Plan.Items.push_back(PlanItem(Options, Prefix, Path, Text));
    Plan.MaxNameLength =
        std::max(Plan.MaxNameLength, static_cast<int>(Utf8Length(Plan.Items.back().Name)));
    EntrySizes += Plan.Items.back().EntrySize;
  }
  CheckNamesDistinct(Plan.Items);
  uint64_t DirectorySize = AlignUp64(1024 + EntrySizes, 16);
  if (DirectorySize >= FourGiB)
    throw EError("Too many files for one image directory");
  Plan.DirectorySize = static_cast<uint32_t>(DirectorySize);
  return Plan;
}

void WriteImage(TOperationHost& Host, const TBuildOptions& Options, const TBuildPlan& Plan,
                TStream& Image, const TBuildRecord* Previous, TBuildRecord* Next) {
  StreamFill(Image, ImageFillByte, Plan.DirectorySize);
  TImageWriter Writer(Image, Plan.DirectorySize);
  std::unique_ptr<TPackageCache> Cache;
  if (!Options.CacheFolder.empty())
    Cache = std::make_unique<TPackageCache>(Options.CacheFolder, Options.CacheLimit);
  const unsigned Jobs =
      Options.Jobs > 0 ? Options.Jobs : std::max(1u, std::thread::hardware_concurrency());
  TConversionPool Pool(Plan, Options, Cache.get(), Jobs,
                       Previous && Cache ? KnownKeys(Plan, *Previous)
                                         : std::vector<std::optional<THash128>>{});
  if (Next)
    *Next = TBuildRecord{};
  int Done = 0;
  for (size_t Index = 0; Index < Plan.Items.size(); ++Index) {
    const TBuildItem& Item = Plan.Items[Index];
    try {
      Host.CheckAbort();
      uint64_t DataStart = Writer.End();
      if (DataStart >= FourGiB) {
        Writer.Align(512);
        DataStart = Writer.End();
      }
      if (DataStart / 512 >= FourGiB)
        throw EError("Image too large (2 TB or more)");

      THash128 Key;
      if (Item.Action == TBuildAction::ConvertElf) {
        TPackage Package = Pool.Take(Index, Host);
        Writer.AppendBytes(Package.Bytes);
        Key = Package.Key;
      } else {
        WriteData(Item, Writer);
      }
      const uint64_t DataSize = Writer.End() - DataStart;
      if (DataSize >= FourGiB)
        throw EError(FileTooLarge);
      LogFileRow(Host, Plan, Item, DataSize);
      Writer.Align(16);
      Writer.AddEntry(Item, DataStart, DataSize);
      Host.SetProgressPosition(++Done);
      if (Next)
        Next->Files.push_back({Item.Name, Item.Stamped && StampSettled(Item.Stamp, Plan.Started),
                               Item.Stamp, Key, DataSize});
    } catch (const std::exception& E) {
      throw FileError(Item.Path, E.what());
    }
  }
  Writer.Align(512);
  Writer.Flush();
  if (Cache)
    Cache->Trim();
  if (Next)
    Next->ImageSize = Writer.End();
  LogImageSize(Host, Plan, Writer.End());
}

bool ImageUpToDate(const TBuildPlan& Plan, const TBuildRecord& Record,
                   const std::filesystem::path& Output) {
  if (Record.Files.size() != Plan.Items.size())
    return false;
  for (size_t Index = 0; Index < Plan.Items.size(); ++Index) {
    const TBuildItem& Item = Plan.Items[Index];
    const TRecordedFile& File = Record.Files[Index];
    if (!Item.Stamped || !File.Settled || File.Name != Item.Name || !(File.Stamp == Item.Stamp))
      return false;
  }
  TFileStamp Image;
  return Record.OutputPath == FromPath(AbsolutePath(Output)) && GetFileStamp(Output, Image) &&
         Image == Record.Output && Image.Size == Record.ImageSize;
}

void BuildImage(TOperationHost& Host, const TBuildOptions& Options) {
  if (Options.OutputFile.empty())
    throw EError("No output file given");
  // The folder a user mistyped is an error, not an image of no files.
  std::error_code Error;
  if (!std::filesystem::is_directory(Options.InputPath, Error)) {
    if (std::filesystem::is_regular_file(Options.InputPath, Error))
      throw EError("\"" + FromPath(Options.InputPath) + "\" is not a folder");
    throw EError("Cannot read folder \"" + FromPath(Options.InputPath) +
                 "\". No such file or directory");
  }
  if (std::filesystem::is_directory(Options.OutputFile, Error))
    throw EError("\"" + FromPath(Options.OutputFile) + "\" is a folder; give an image file name");
  Host.SetProgressPosition(0);
  TBuildPlan Plan = PlanImage(Options);
  for (const std::filesystem::path& Path : Plan.HiddenSystem)
    Host.Log("Left out (hidden system file): " + ShownName(FromPath(Path)));
  Host.SetProgressMax(static_cast<int64_t>(Plan.Items.size()));
  for (const std::filesystem::path& Path : Plan.LeftOut)
    Host.Log("Left out " + ShownName(FromPath(Path)) +
             " (a temporary file of an unfinished write)");

  const std::filesystem::path RecordPath = BuildRecordPath(Options);
  TBuildRecord Previous;
  const bool Recorded = !RecordPath.empty() && LoadBuildRecord(RecordPath, Previous);
  if (Recorded && ImageUpToDate(Plan, Previous, Options.OutputFile)) {
    LogUnchangedImage(Host, Plan, Previous);
    return;
  }

  // A name of its own for every build, so two builds of one output never
  // write into one file; the complete image then takes the output's place.
  CreateFolders(Options.OutputFile.parent_path());
  TAtomicFile Image(Options.OutputFile);
  TBuildRecord Next;
  WriteImage(Host, Options, Plan, Image.Stream(), Recorded ? &Previous : nullptr,
             RecordPath.empty() ? nullptr : &Next);
  Image.Commit();
  Next.OutputPath = FromPath(AbsolutePath(Options.OutputFile));
  if (!RecordPath.empty() && GetFileStamp(Options.OutputFile, Next.Output))
    SaveBuildRecord(RecordPath, Next);
}

} // namespace tesspack::image
