/*
 * Shared host behaviour: Log splits text into lines for LogLine, and CheckAbort turns a pending
 * abort request into an exception.
 */
#include "common/Host.h"

#include "common/Error.h"

namespace tesspack::common {

void TOperationHost::Log(const std::string& Text) {
  size_t Start = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != '\r' && Text[I] != '\n')
      continue;
    LogLine(Text.substr(Start, I - Start));
    // A CR followed directly by an LF is one break, not two.
    if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n')
      ++I;
    Start = I + 1;
  }
  LogLine(Text.substr(Start));
}

void TOperationHost::CheckAbort() {
  if (IsAbortRequested()) {
    Log("");
    Log("=> ABORT");
    throw EAbortError();
  }
}

} // namespace tesspack::common
