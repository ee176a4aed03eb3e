// A file replaced whole or not at all.
#pragma once

#include <memory>
#include <string>

#include "common/Stream.h"

namespace tesspack::common {

// The new contents go into a file of a unique name beside the target
// ("<target>.XXXXXX.tmp"); Commit puts it on the disk and renames it into
// the target's place with the target's permissions (a new target gets those
// of any new file). Until then the target stays as it was: a full disk or a
// crash never leaves it cut. A temporary not committed is removed.
class TAtomicFile {
public:
  explicit TAtomicFile(const std::string& Target); // raises "Cannot create file ..."
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  TStream& Stream() { return *FStream; }
  // Raises the write, flush or rename failure, naming the file.
  void Commit();

private:
  std::string FTarget;
  std::unique_ptr<TFileStream> FStream;
  std::string FTemporary;
  bool FCommitted = false;
};

} // namespace tesspack::common
