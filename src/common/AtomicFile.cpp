#include "common/AtomicFile.h"

#include "common/Common.h"
#include "common/Error.h"

namespace tesspack::common {

namespace {

// The temporary beside the target; a failure names the target, the file
// the user knows.
std::unique_ptr<TFileStream> CreateBeside(const std::string& Target) {
  try {
    return TFileStream::CreateUnique(Target + ".", ".tmp");
  } catch (const EError& E) {
    std::string Message = E.what();
    const std::string Pattern = Target + ".XXXXXX.tmp";
    const size_t At = Message.find(Pattern);
    if (At != std::string::npos)
      Message.replace(At, Pattern.size(), Target);
    throw EError(Message);
  }
}

} // namespace

TAtomicFile::TAtomicFile(const std::string& Target)
    : FTarget(Target), FStream(CreateBeside(Target)), FTemporary(FStream->FileName()) {}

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
