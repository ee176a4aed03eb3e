#include "common/AtomicFile.h"

#include "common/Common.h"

namespace tesspack::common {

TAtomicFile::TAtomicFile(const std::string& Target)
    : FTarget(Target), FStream(TFileStream::CreateUnique(Target + ".", ".tmp")),
      FTemporary(FStream->FileName()) {}

TAtomicFile::~TAtomicFile() {
  FStream.reset();
  if (!FCommitted)
    DeleteFile(FTemporary);
}

void TAtomicFile::Commit() {
  FStream->MatchPermissions(FTarget);
  FStream->Sync();
  FStream.reset(); // closed before it takes the target's place
  ReplaceFile(FTemporary, FTarget);
  FCommitted = true;
}

} // namespace tesspack::common
