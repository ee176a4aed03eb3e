/*
 * Writes and flushes each text at once, recording the first failure's reason.
 */
#include "cli/LineOutput.h"

#include <cerrno>
#include <cstring>

namespace tesspack::cli {

void TLineOutput::Write(const std::string& Text) {
  if (Failed())
    return;
  // Cleared so that a failure which sets no errno reads "write error", not a stale reason.
  errno = 0;
  if (std::fwrite(Text.data(), 1, Text.size(), FFile) != Text.size() || std::fflush(FFile) != 0) {
    FErrno = errno;
    FError = errno != 0 ? std::strerror(errno) : "write error";
  }
}

} // namespace tesspack::cli
