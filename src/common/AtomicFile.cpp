#include "common/AtomicFile.h"

#include "common/Error.h"
#include "common/Files.h"
#include "common/Stream.h"

namespace tesspack::common {

namespace {

// The temporary beside the target; a failure names the target.
TFileStream CreateBeside(const std::filesystem::path& Target) {
  const std::string Name = FromPath(Target);
  try {
    TFileStream Stream = TFileStream::CreateUnique(ToPath(Name + "."), ".tmp");
    Stream.SetShownName(Target);
    return Stream;
  } catch (const EError& E) {
    std::string Message = E.what();
    const std::string Pattern = Name + ".XXXXXX.tmp";
    const size_t At = Message.find(Pattern);
    if (At != std::string::npos)
      Message.replace(At, Pattern.size(), Name);
    throw EError(Message);
  }
}

} // namespace

TAtomicFile::TAtomicFile(const std::filesystem::path& Target)
    : FTarget(Target), FStream(CreateBeside(Target)) {}

TAtomicFile::~TAtomicFile() {
  // The name outlives the handle: closed first, so that Windows lets it go.
  const std::filesystem::path Temporary = FStream.FileName();
  FStream.Close();
  std::error_code Ignored;
  if (!FReplaced && !FKept)
    std::filesystem::remove(Temporary, Ignored);
}

void TAtomicFile::Commit(TIfNotReplaced IfNotReplaced) {
  FStream.MatchPermissions(FTarget);
  FStream.Sync();
  FStream.Close(); // Windows renames no file that is open
  try {
    ReplaceFile(FStream.FileName(), FTarget);
  } catch (const EError&) {
    FKept = IfNotReplaced == TIfNotReplaced::Keep;
    throw;
  }
  FReplaced = true;
}

} // namespace tesspack::common
