/*
 * Implements the byte streams. TStream's ReadBuffer and WriteBuffer turn short transfers from a
 * subclass's Read or Write into exceptions. CopyFrom first offers the whole count to the
 * destination's CopyDirect and then moves the rest through a buffer. TFileStream owns a platform
 * file handle: a move hands the handle on and leaves -1 behind, and the destructor closes it. A
 * failed write stores the system's reason, which WriteErrorMessage reports under the shown name.
 * TMemoryStream keeps a vector and a position that may lie past its end, and a write there grows
 * the vector.
 */
#include "common/Stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/Error.h"
#include "common/Files.h"
#include "common/Platform.h"

namespace tesspack::common {

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // A Count of zero or less reads nothing and never throws; a Read that stops early, as at the end
  // of the stream, becomes the error.
  if (Count > 0 && Read(Buffer, Count) != Count)
    throw EError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count)
    throw EError(WriteErrorMessage());
}

void TStream::CopyFrom(TStream& Source, int64_t Count) {
  // CopyDirect moves both positions by what it copied, so the loop below continues from there; the
  // base version copies nothing.
  if (Count > 0)
    Count -= CopyDirect(Source, Count);
  const int64_t ChunkSize = 1 << 20;
  // The buffer is at most 1 MiB; for 3 MiB + 10 bytes the loop moves three full chunks and then 10
  // bytes, and it allocates nothing when CopyDirect did everything.
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::min(Count, ChunkSize)));
  while (Count > 0) {
    int64_t N = std::min(Count, ChunkSize);
    Source.ReadBuffer(Buffer.data(), N);
    WriteBuffer(Buffer.data(), N);
    Count -= N;
  }
}

TFileStream::TFileStream(const std::filesystem::path& FileName, TFileOpenMode Mode)
    : FFileName(FileName), FShownName(FileName) {
  std::string Reason;
  Platform::TFileMode PlatformMode =
      Mode == TFileOpenMode::Read        ? Platform::TFileMode::OpenRead
      : Mode == TFileOpenMode::ReadWrite ? Platform::TFileMode::OpenReadWrite
      : Mode == TFileOpenMode::Create    ? Platform::TFileMode::Create
                                         : Platform::TFileMode::CreateNew;
  FHandle = Platform::FileOpen(FileName, PlatformMode, Reason);
  // A negative handle means failure, and Reason then holds the system's explanation.
  if (FHandle < 0) {
    const bool Creating = Mode == TFileOpenMode::Create || Mode == TFileOpenMode::CreateNew;
    const char* What = Creating ? "Cannot create file" : "Cannot open file";
    throw EError(std::string(What) + " \"" + FromPath(FileName) + "\". " + Reason);
  }
}

TFileStream TFileStream::CreateUnique(const std::filesystem::path& Prefix,
                                      const std::string& Suffix) {
  std::filesystem::path FileName;
  std::string Reason;
  intptr_t Handle = Platform::FileCreateUnique(Prefix, Suffix, FileName, Reason);
  if (Handle < 0)
    throw EError("Cannot create file \"" + FromPath(Prefix) + "XXXXXX" + Suffix + "\". " + Reason);
  // Adopts the handle that FileCreateUnique opened instead of opening the name again.
  return TFileStream(std::move(FileName), Handle);
}

TFileStream::TFileStream(TFileStream&& Other) noexcept
    : FFileName(std::move(Other.FFileName)), FShownName(std::move(Other.FShownName)),
      FHandle(std::exchange(Other.FHandle, -1)), FWriteError(std::move(Other.FWriteError)) {}

TFileStream& TFileStream::operator=(TFileStream&& Other) noexcept {
  if (this != &Other) {
    // This stream's own file is released first, or its handle would be lost when Other's is taken.
    Close();
    FFileName = std::move(Other.FFileName);
    FShownName = std::move(Other.FShownName);
    FHandle = std::exchange(Other.FHandle, -1);
    FWriteError = std::move(Other.FWriteError);
  }
  return *this;
}

TFileStream::~TFileStream() {
  Close();
}

void TFileStream::Close() {
  // Leaving -1 behind keeps a later Close or the destructor from handing the same handle over
  // twice.
  Platform::FileClose(std::exchange(FHandle, -1));
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  // A negative result from the platform becomes 0, so ReadBuffer reports an error as a short read.
  return Count <= 0 ? 0 : std::max<int64_t>(0, Platform::FileRead(FHandle, Buffer, Count));
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0)
    return 0;
  const int64_t Written = std::max<int64_t>(0, Platform::FileWrite(FHandle, Buffer, Count));
  // Only a short write records a reason, and a later successful write keeps the old text.
  if (Written < Count)
    FWriteError = Platform::LastFileErrorText();
  return Written;
}

int64_t TFileStream::CopyDirect(TStream& Source, int64_t Count) {
  // Only another file stream qualifies; for any other source this returns 0 and CopyFrom buffers
  // everything.
  auto* File = dynamic_cast<TFileStream*>(&Source);
  if (!File)
    return 0;
  const int64_t From = File->Position(), To = Position();
  // The copy works on explicit offsets and may copy less than Count, so both positions are moved
  // on by Done here.
  const int64_t Done = Platform::FileCopyRange(File->FHandle, From, FHandle, To, Count);
  if (Done > 0) {
    File->SetPosition(From + Done);
    SetPosition(To + Done);
  }
  return Done;
}

std::string TFileStream::WriteErrorMessage() const {
  return "Cannot write file \"" + FromPath(FShownName) + "\". " + FWriteError;
}

bool TFileStream::Identity(Platform::TFileIdentity& Identity) const {
  return Platform::GetFileIdentity(FHandle, Identity);
}

void TFileStream::MatchPermissions(const std::filesystem::path& LikeFile) {
  Platform::FileMatchPermissions(FHandle, LikeFile);
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t Result = Platform::FileSeek(FHandle, Offset, static_cast<int>(Origin));
  if (Result < 0)
    throw EError("Stream seek error");
  return Result;
}

int64_t TFileStream::Size() {
  // Seeking to the end yields the size; the old position is then restored, so a stream at 100 in a
  // 4000-byte file returns 4000 and stays at 100.
  int64_t Current = Seek(0, TSeekOrigin::Current);
  int64_t End = Seek(0, TSeekOrigin::End);
  Seek(Current, TSeekOrigin::Begin);
  return End;
}

void TFileStream::Sync() {
  if (!Platform::FileSync(FHandle))
    throw EError("Cannot write file \"" + FromPath(FShownName) + "\". " +
                 Platform::LastFileErrorText());
}

void TFileStream::StartWriteback(int64_t Offset, int64_t Count) {
  Platform::FileStartWriteback(FHandle, Offset, Count);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (!Platform::FileTruncate(FHandle, NewSize)) {
    FWriteError = Platform::LastFileErrorText();
    throw EError(WriteErrorMessage());
  }
  // Shrinking below the position moves the position to the new end.
  if (Position() > NewSize)
    Seek(NewSize, TSeekOrigin::Begin);
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // The position may lie past the end after a Seek, which makes Available negative; with size 10,
  // position 15 and Count 4, N is clamped to 0.
  int64_t Available = Size() - FPosition;
  int64_t N = std::max<int64_t>(0, std::min(Count, Available));
  if (N > 0)
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0)
    return 0;
  // With size 4, position 8 and a 2-byte write, the vector grows to 10, and bytes 4 to 7 are zero
  // from resize.
  if (FPosition + Count > Size())
    FData.resize(static_cast<size_t>(FPosition + Count));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t Base = Origin == TSeekOrigin::Begin     ? 0
                 : Origin == TSeekOrigin::Current ? FPosition
                                                  : Size();
  int64_t Target = Base + Offset;
  // Positions past the end are allowed, but not positions before the start.
  if (Target < 0)
    throw EError("Stream seek error");
  FPosition = Target;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  // A negative size empties the buffer.
  FData.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
  if (FPosition > Size())
    FPosition = Size();
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& FileName) {
  // The file is read into a separate vector and swapped in only after ReadBuffer succeeds, so a
  // failure leaves the contents and position as they were.
  TFileStream File(FileName, TFileOpenMode::Read);
  int64_t Length = File.Size();
  std::vector<uint8_t> Data(static_cast<size_t>(Length));
  File.ReadBuffer(Data.data(), Length);
  FData.swap(Data);
  FPosition = 0;
}

void StreamFill(TStream& Stream, uint8_t Fill, uint32_t Count) {
  // The block holds at most 64 KiB, so a Count of 150000 writes 65536, 65536 and then 18928 bytes;
  // a Count of 0 allocates nothing.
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

} // namespace tesspack::common
