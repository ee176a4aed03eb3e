#include "device/TransferFile.h"

#include "common/Error.h"
#include "common/Files.h"
#include "common/Platform.h"
#include "common/Stream.h"

namespace tesspack::device {

using namespace common;

namespace {

// A file error that names the file; a message that already does so (the
// stream's own) is kept as it is.
std::string NamedFileError(const char* What, const std::filesystem::path& File,
                           const std::string& Message) {
  const std::string FileName = FromPath(File);
  if (Message.find(FileName) != std::string::npos)
    return Message;
  return std::string(What) + " \"" + FileName + "\". " + Message;
}

} // namespace

TTransferFile::TTransferFile() {
  // Created and closed at once: the library opens it by name, and on some
  // systems an open handle of ours would keep it out.
  FFileName =
      TFileStream::CreateUnique(Platform::GetTempFolder() / ToPath("tesspack-"), ".bin").FileName();
}

TTransferFile::~TTransferFile() {
  std::error_code Ignored;
  std::filesystem::remove(FFileName, Ignored);
}

void TTransferFile::Write(const uint8_t* Data, uint32_t Count) {
  TFileStream File(FFileName, TFileOpenMode::ReadWrite); // names the file when it fails
  try {
    // Written over the previous chunk, then cut to length: emptying the file
    // first would make the file system give its blocks back and allocate
    // them again, which costs milliseconds per chunk on some (ext4 flushes
    // a file rewritten after truncation to zero).
    File.WriteBuffer(Data, Count);
    File.SetSize(Count);
  } catch (const EError& E) {
    throw EError(NamedFileError("Cannot write file", FFileName, E.what()));
  }
}

void TTransferFile::Clear() {
  try {
    TFileStream(FFileName, TFileOpenMode::ReadWrite).SetSize(0);
  } catch (const EError& E) {
    throw EError(NamedFileError("Cannot write file", FFileName, E.what()));
  }
}

int64_t TTransferFile::Size() const {
  try {
    return TFileStream(FFileName, TFileOpenMode::Read).Size();
  } catch (const EError& E) {
    throw EError(NamedFileError("Cannot read file", FFileName, E.what()));
  }
}

void TTransferFile::Load(TMemoryStream& Buffer) const {
  try {
    Buffer.LoadFromFile(FFileName);
  } catch (const EError& E) {
    throw EError(NamedFileError("Cannot read file", FFileName, E.what()));
  }
}

} // namespace tesspack::device
