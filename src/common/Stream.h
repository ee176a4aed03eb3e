// Byte streams with the semantics the image code relies on: a position that
// can be moved anywhere, ReadBuffer that fails with "Stream read error" when
// the stream ends first, and writes that grow the stream at its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Platform.h"

namespace tesspack::common {

enum class TSeekOrigin { Begin = 0, Current = 1, End = 2 };

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to Count bytes; returns how many were read.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes Count bytes; returns how many were written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t Value) { Seek(Value, TSeekOrigin::Begin); }
  // Raise "Stream read error" / WriteErrorMessage() on a short transfer.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // What a failed write raises: "Stream write error" unless the stream
  // knows better.
  virtual std::string WriteErrorMessage() const { return "Stream write error"; }
  // Copies exactly Count bytes from Source's position to this position.
  void CopyFrom(TStream& Source, int64_t Count);

protected:
  // Copies what it can of Count bytes from Source's position to this
  // position without passing them through memory, moves both positions on
  // and returns how much it copied; CopyFrom copies the rest itself.
  virtual int64_t CopyDirect(TStream& Source, int64_t Count) {
    (void)Source, (void)Count;
    return 0;
  }

public:
};

// Create replaces what is there; CreateNew fails when the name exists.
enum class TFileOpenMode { Read, ReadWrite, Create, CreateNew };

// A file on disk. Opening fails with "Cannot open file "<name>". <reason>",
// creating with "Cannot create file "<name>". <reason>", a write or a size
// change with "Cannot write file "<name>". <reason>" ("No space left on
// device").
class TFileStream : public TStream {
public:
  TFileStream(const std::filesystem::path& FileName, TFileOpenMode Mode);
  // A new file "<Prefix><unique part><Suffix>" that no other stream or
  // process shares, readable by the user only; failing gives
  // "Cannot create file "<Prefix>XXXXXX<Suffix>". <reason>".
  static TFileStream CreateUnique(const std::filesystem::path& Prefix, const std::string& Suffix);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  // One open file has one owner: a moved-from stream holds none and closes
  // nothing.
  TFileStream(TFileStream&& Other) noexcept;
  TFileStream& operator=(TFileStream&& Other) noexcept;
  // Closes the file now (before it is renamed or removed); the stream is
  // then empty, as a moved-from one.
  void Close();

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  const std::filesystem::path& FileName() const { return FFileName; }
  // The name failures give (the file's own name unless set): a temporary
  // that stands for another file reports failures as that file's.
  void SetShownName(const std::filesystem::path& Name) { FShownName = Name; }
  std::string WriteErrorMessage() const override;
  // From another file: inside the kernel where the system can.
  int64_t CopyDirect(TStream& Source, int64_t Count) override;
  // Platform::GetFileIdentity of the open file.
  bool Identity(Platform::TFileIdentity& Identity) const;
  // Platform::FileMatchPermissions.
  void MatchPermissions(const std::filesystem::path& LikeFile);
  // Starts writing the Count bytes written at Offset to the disk, without
  // waiting (Platform::FileStartWriteback).
  void StartWriteback(int64_t Offset, int64_t Count);
  // Waits until the data is on the disk (before the file replaces another);
  // raises "Cannot write file "<name>". <reason>" on failure.
  void Sync();

private:
  TFileStream(std::filesystem::path FileName, intptr_t Handle)
      : FFileName(std::move(FileName)), FShownName(FFileName), FHandle(Handle) {}

  std::filesystem::path FFileName;
  std::filesystem::path FShownName;
  intptr_t FHandle = -1;
  std::string FWriteError; // the system's reason for the last failed write
};

// A growable buffer in memory.
class TMemoryStream : public TStream {
public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;

  uint8_t* Memory() { return FData.data(); }
  const std::vector<uint8_t>& Data() const { return FData; }
  void Clear();
  // Replaces the contents with the whole file.
  void LoadFromFile(const std::filesystem::path& FileName);

private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// Writes Count bytes of Fill, or the bytes of Text, at the stream's position.
void StreamFill(TStream& Stream, uint8_t Fill, uint32_t Count);
void StreamWriteString(TStream& Stream, const std::string& Text);

} // namespace tesspack::common
