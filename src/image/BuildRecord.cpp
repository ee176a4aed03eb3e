/*
 * Saves and loads the build record as one byte block: magic and version, output path and stamp,
 * image size, file count, one entry per file, then a hash of all of that. SaveBuildRecord and
 * LoadBuildRecord must list the same fields in the same order and widths. Loading checks size,
 * hash, magic, version and exact length in that order, and gives false at the first failure.
 * BuildRecordPath names the file by hashing the inputs that shape the image apart from the files.
 */
#include "image/BuildRecord.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/Stream.h"
#include "common/Version.h"
#include "image/ImageBuilder.h"
#include "image/ImageDirectory.h"

namespace tesspack::image {

using namespace common;

namespace {

constexpr uint32_t RecordMagic = 0x43524254; // "TBRC"
// LoadBuildRecord rejects any other version, so a record from a changed layout is ignored rather
// than misread.
constexpr uint32_t RecordVersion = 1;
// A record larger than this is not ours: no image holds that many files.
constexpr uint64_t LargestRecord = uint64_t(256) << 20;

// The record's fields in the order they are stored, each in the host's
// byte order (the record never leaves this computer).
template <typename T> void Put(TStream& Out, const T& Value) {
  // Copies Value's raw bytes, so T must be a plain fixed-width type, as in every call here.
  Out.WriteBuffer(&Value, sizeof(T));
}

// A 32-bit length, then the bytes with no terminator; GetText reads the same shape.
void PutText(TStream& Out, const std::string& Text) {
  Put(Out, static_cast<uint32_t>(Text.size()));
  Out.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

void PutStamp(TStream& Out, const TFileStamp& Stamp) {
  Put(Out, Stamp.Volume);
  Put(Out, Stamp.Index);
  Put(Out, Stamp.Size);
  Put(Out, Stamp.Modified);
  Put(Out, Stamp.Changed);
}

// The readers raise when the record ends first (TByteReader).
template <typename T> T Get(TByteReader& In) {
  T Value;
  In.Read(&Value, sizeof(T));
  return Value;
}

std::string GetText(TByteReader& In) {
  std::string Text(Get<uint32_t>(In), '\0');
  In.Read(Text.data(), Text.size());
  return Text;
}

// The order must match PutStamp's, or every later field is read from the wrong bytes.
TFileStamp GetStamp(TByteReader& In) {
  TFileStamp Stamp;
  Stamp.Volume = Get<uint64_t>(In);
  Stamp.Index = Get<uint64_t>(In);
  Stamp.Size = Get<uint64_t>(In);
  Stamp.Modified = Get<int64_t>(In);
  Stamp.Changed = Get<int64_t>(In);
  return Stamp;
}

// Hashing the length before the text keeps neighbouring fields apart: "ab" then "c" hashes
// differently from "a" then "bc".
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
  // Bit 0 is ELF conversion and bit 1 is compression, giving 0 to 3, so each combination gets its
  // own record.
  const uint8_t Conversion = (Options.ConvertElfToTqx ? 1 : 0) | (Options.CompressTqx ? 2 : 0);
  Hasher.Update(&Conversion, sizeof(Conversion));
  // The path is made absolute, so one folder reached through different relative paths maps to one
  // record.
  HashText(Hasher, FromPath(AbsolutePath(Options.InputPath)));
  return Options.CacheFolder / ToPath(Hasher.Finish().ToHex() + BuildRecordSuffix);
}

bool LoadBuildRecord(const std::filesystem::path& Path, TBuildRecord& Record) {
  std::vector<uint8_t> Bytes;
  try {
    TFileStream File(Path, TFileOpenMode::Read);
    const int64_t Size = File.Size();
    // Anything shorter than the trailing hash cannot be a record, and anything over the limit is
    // never read into memory.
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
  // The stored hash is read Low then High, as SaveBuildRecord appends it; memcpy is used because
  // that offset need not be aligned.
  std::memcpy(&Sum.Low, Bytes.data() + Body, sizeof(Sum.Low));
  std::memcpy(&Sum.High, Bytes.data() + Body + sizeof(Sum.Low), sizeof(Sum.High));
  if (!(HashBytes(Bytes.data(), Body) == Sum))
    return false;
  TByteReader Reader(Bytes.data(), Body);
  TBuildRecord Read;
  try {
    if (Get<uint32_t>(Reader) != RecordMagic || Get<uint32_t>(Reader) != RecordVersion)
      return false;
    Read.OutputPath = GetText(Reader);
    Read.Output = GetStamp(Reader);
    Read.ImageSize = Get<uint64_t>(Reader);
    const uint64_t Count = Get<uint64_t>(Reader);
    // Every entry takes at least several bytes, so a count above the bytes left is damage; it is
    // checked before the resize.
    if (Count > Reader.Remaining())
      return false;
    Read.Files.resize(static_cast<size_t>(Count));
    for (TRecordedFile& File : Read.Files) {
      File.Name = GetText(Reader);
      File.Settled = Get<uint8_t>(Reader) != 0;
      File.Stamp = GetStamp(Reader);
      File.Key.Low = Get<uint64_t>(Reader);
      File.Key.High = Get<uint64_t>(Reader);
      File.DataSize = Get<uint64_t>(Reader);
    }
  } catch (const std::exception&) {
    return false;
  }
  // Bytes left after the last entry mean another layout, so the record is rejected.
  if (Reader.Remaining() != 0)
    return false;
  // The caller's record changes only here, after every check has passed.
  Record = std::move(Read);
  // Kept longest when the cache is trimmed, like a package in use.
  std::error_code Error;
  std::filesystem::last_write_time(Path, std::filesystem::file_time_type::clock::now(), Error);
  return true;
}

void SaveBuildRecord(const std::filesystem::path& Path, const TBuildRecord& Record) {
  TMemoryStream Out;
  Put(Out, RecordMagic);
  Put(Out, RecordVersion);
  PutText(Out, Record.OutputPath);
  PutStamp(Out, Record.Output);
  Put(Out, Record.ImageSize);
  Put(Out, static_cast<uint64_t>(Record.Files.size()));
  for (const TRecordedFile& File : Record.Files) {
    PutText(Out, File.Name);
    Put(Out, static_cast<uint8_t>(File.Settled ? 1 : 0));
    PutStamp(Out, File.Stamp);
    Put(Out, File.Key.Low);
    Put(Out, File.Key.High);
    Put(Out, File.DataSize);
  }
  // The hash is taken before its own fields are appended, matching Body in LoadBuildRecord.
  const THash128 Sum = HashBytes(Out.Data().data(), Out.Data().size());
  Put(Out, Sum.Low);
  Put(Out, Sum.High);
  try {
    CreateFolders(Path.parent_path());
    TAtomicFile File(Path);
    File.Stream().WriteBuffer(Out.Data().data(), static_cast<int64_t>(Out.Data().size()));
    File.Commit();
  } catch (const std::exception&) {
    // An uncommitted record removes itself.
  }
}

} // namespace tesspack::image
