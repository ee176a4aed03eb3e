// A file replaced whole or not at all.
#pragma once

#include <filesystem>

#include "common/Stream.h"

namespace tesspack::common {

// The new contents go into a file created exclusively beside the target
// under a unique name ("<target>.XXXXXX.tmp", the user's alone while it is
// written). Commit gives it the permissions of the file it replaces (a new
// target: those the umask leaves any new file; on Windows the folder's, and
// the replaced file's hidden and system marks), puts it on the disk and
// renames it into the target's place. Until then the target stays as it
// was: a full disk, a failure or a kill never leaves it cut. A temporary
// not committed is removed. Failures name the target, the file the user
// knows: creating it ("Cannot create file "<target>". <reason>"), writing
// it and putting it on the disk ("Cannot write file "<target>". <reason>");
// a failed rename gives the replacement's own message.
class TAtomicFile {
public:
  // What a failed rename does with the complete temporary.
  enum class TIfNotReplaced { Remove, Keep };

  explicit TAtomicFile(const std::filesystem::path& Target);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  TFileStream& Stream() { return FStream; }
  const std::filesystem::path& Target() const { return FTarget; }
  // The temporary's name, where a kept file stays.
  const std::filesystem::path& TemporaryName() const { return FStream.FileName(); }
  // Raises the flush or rename failure. With Keep, a file that was written
  // whole but cannot take the target's place stays under TemporaryName().
  void Commit(TIfNotReplaced IfNotReplaced = TIfNotReplaced::Remove);
  // Whether a failed Commit kept the temporary (only a failed rename does).
  bool Kept() const { return FKept; }

private:
  std::filesystem::path FTarget;
  TFileStream FStream;
  bool FReplaced = false;
  bool FKept = false;
};

} // namespace tesspack::common
