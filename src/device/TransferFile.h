// The file through which the programmer library moves a chunk.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tesspack::common {
class TMemoryStream;
} // namespace tesspack::common

namespace tesspack::device {

// The operation's own transfer file: "tesspack-XXXXXX.bin" in the system's
// temporary folder, created exclusively and readable by the user only,
// reused for every chunk and removed when the object goes, however the
// operation ends. The library writes and reads it by name.
class TTransferFile {
public:
  TTransferFile(); // raises "Cannot create file ..." with the reason
  ~TTransferFile();
  TTransferFile(const TTransferFile&) = delete;
  TTransferFile& operator=(const TTransferFile&) = delete;

  const std::filesystem::path& FileName() const { return FFileName; }
  // Makes Count bytes the file's whole contents.
  void Write(const uint8_t* Data, uint32_t Count);
  // Empties the file before the library is asked to read into it: a library
  // that reports success without writing then leaves it short, never
  // holding an earlier chunk's bytes.
  void Clear();
  // The file's whole contents into Buffer.
  void Load(common::TMemoryStream& Buffer) const;
  // The file's length.
  int64_t Size() const;

private:
  std::filesystem::path FFileName;
};

} // namespace tesspack::device
