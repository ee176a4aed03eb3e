#include "image/BuildRecord.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/Stream.h"
#include "common/Version.h"
#include "image/ImageBuilder.h"

namespace tesspack::image {

using namespace common;

namespace {

constexpr uint32_t RecordMagic = 0x43524254; // "TBRC"
constexpr uint32_t RecordVersion = 1;
// A record larger than this is not ours: no image holds that many files.
constexpr uint64_t LargestRecord = uint64_t(256) << 20;

class TRecordWriter {
public:
  template <typename T> void Put(const T& Value) {
    const auto* Bytes = reinterpret_cast<const uint8_t*>(&Value);
    FBytes.insert(FBytes.end(), Bytes, Bytes + sizeof(T));
  }
  void PutText(const std::string& Text) {
    Put(static_cast<uint32_t>(Text.size()));
    FBytes.insert(FBytes.end(), Text.begin(), Text.end());
  }
  void PutStamp(const TFileStamp& Stamp) {
    Put(Stamp.Volume);
    Put(Stamp.Index);
    Put(Stamp.Size);
    Put(Stamp.Modified);
    Put(Stamp.Changed);
  }
  std::vector<uint8_t>& Bytes() { return FBytes; }

private:
  std::vector<uint8_t> FBytes;
};

// Reads what TRecordWriter wrote; false once anything would lie past the
// end.
class TRecordReader {
public:
  TRecordReader(const uint8_t* Data, size_t Size) : FData(Data), FLeft(Size) {}
  template <typename T> bool Get(T& Value) {
    if (FLeft < sizeof(T))
      return false;
    std::memcpy(&Value, FData, sizeof(T));
    FData += sizeof(T);
    FLeft -= sizeof(T);
    return true;
  }
  bool GetText(std::string& Text) {
    uint32_t Length = 0;
    if (!Get(Length) || FLeft < Length)
      return false;
    Text.assign(reinterpret_cast<const char*>(FData), Length);
    FData += Length;
    FLeft -= Length;
    return true;
  }
  bool GetStamp(TFileStamp& Stamp) {
    return Get(Stamp.Volume) && Get(Stamp.Index) && Get(Stamp.Size) && Get(Stamp.Modified) &&
           Get(Stamp.Changed);
  }
  bool AtEnd() const { return FLeft == 0; }

private:
  const uint8_t* FData;
  size_t FLeft;
};

void HashText(TContentHasher& Hasher, const std::string& Text) {
  const uint64_t Length = Text.size();
  Hasher.Update(&Length, sizeof(Length));
  Hasher.Update(Text.data(), Text.size());
}

} // namespace

std::filesystem::path BuildRecordPath(const TBuildOptions& Options) {
  if (Options.CacheFolder.empty())
    return {};
  // Everything the image's bytes depend on besides the files themselves.
  TContentHasher Hasher;
  HashText(Hasher, VersionText);
  const uint8_t Conversion = (Options.ConvertElfToTqx ? 1 : 0) | (Options.CompressTqx ? 2 : 0);
  Hasher.Update(&Conversion, sizeof(Conversion));
  HashText(Hasher, FromPath(AbsolutePath(Options.InputPath)));
  return Options.CacheFolder / ToPath(Hasher.Finish().ToHex() + BuildRecordSuffix);
}

bool LoadBuildRecord(const std::filesystem::path& Path, TBuildRecord& Record) {
  std::vector<uint8_t> Bytes;
  try {
    TFileStream File(Path, TFileOpenMode::Read);
    const int64_t Size = File.Size();
    if (Size < static_cast<int64_t>(sizeof(THash128)) ||
        static_cast<uint64_t>(Size) > LargestRecord)
      return false;
    Bytes.resize(static_cast<size_t>(Size));
    File.ReadBuffer(Bytes.data(), Size);
  } catch (const std::exception&) {
    return false;
  }
  const size_t Body = Bytes.size() - sizeof(THash128);
  THash128 Sum;
  std::memcpy(&Sum.Low, Bytes.data() + Body, sizeof(Sum.Low));
  std::memcpy(&Sum.High, Bytes.data() + Body + sizeof(Sum.Low), sizeof(Sum.High));
  if (!(HashBytes(Bytes.data(), Body) == Sum))
    return false;
  TRecordReader Reader(Bytes.data(), Body);
  uint32_t Magic = 0, Version = 0;
  uint64_t Count = 0;
  TBuildRecord Read;
  if (!Reader.Get(Magic) || Magic != RecordMagic || !Reader.Get(Version) ||
      Version != RecordVersion || !Reader.GetText(Read.OutputPath) ||
      !Reader.GetStamp(Read.Output) || !Reader.Get(Read.ImageSize) || !Reader.Get(Count) ||
      Count > Body)
    return false;
  Read.Files.resize(static_cast<size_t>(Count));
  for (TRecordedFile& File : Read.Files) {
    uint8_t Settled = 0;
    if (!Reader.GetText(File.Name) || !Reader.Get(Settled) || !Reader.GetStamp(File.Stamp) ||
        !Reader.Get(File.Key.Low) || !Reader.Get(File.Key.High) || !Reader.Get(File.DataSize))
      return false;
    File.Settled = Settled != 0;
  }
  if (!Reader.AtEnd())
    return false;
  Record = std::move(Read);
  // Kept longest when the cache is trimmed, like a package in use.
  std::error_code Error;
  std::filesystem::last_write_time(Path, std::filesystem::file_time_type::clock::now(), Error);
  return true;
}

void SaveBuildRecord(const std::filesystem::path& Path, const TBuildRecord& Record) {
  TRecordWriter Writer;
  Writer.Put(RecordMagic);
  Writer.Put(RecordVersion);
  Writer.PutText(Record.OutputPath);
  Writer.PutStamp(Record.Output);
  Writer.Put(Record.ImageSize);
  Writer.Put(static_cast<uint64_t>(Record.Files.size()));
  for (const TRecordedFile& File : Record.Files) {
    Writer.PutText(File.Name);
    Writer.Put(static_cast<uint8_t>(File.Settled ? 1 : 0));
    Writer.PutStamp(File.Stamp);
    Writer.Put(File.Key.Low);
    Writer.Put(File.Key.High);
    Writer.Put(File.DataSize);
  }
  const THash128 Sum = HashBytes(Writer.Bytes().data(), Writer.Bytes().size());
  Writer.Put(Sum.Low);
  Writer.Put(Sum.High);
  try {
    CreateFolders(Path.parent_path());
    TAtomicFile File(Path);
    File.Stream().WriteBuffer(Writer.Bytes().data(), static_cast<int64_t>(Writer.Bytes().size()));
    File.Commit();
  } catch (const std::exception&) {
    // An uncommitted record removes itself.
  }
}

} // namespace tesspack::image
