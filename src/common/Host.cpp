#include "common/Host.h"

#include "common/Error.h"

namespace tesspack::common {

void TOperationHost::Log(const std::string& Text) {
  size_t Start = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != '\r' && Text[I] != '\n')
      continue;
    LogLine(Text.substr(Start, I - Start));
    if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n')
      ++I;
    Start = I + 1;
  }
  LogLine(Text.substr(Start));
}

void TOperationHost::LogError(const std::string& Message) {
  Log("");
  Log("ERROR");
  Log("");
  Log(Message);
  ErrorLogged(Message);
}

void TOperationHost::CheckAbort() {
  if (IsAbortRequested()) {
    Log("");
    Log("=> ABORT");
    throw EAbortError();
  }
}

bool RunOperationFrame(TOperationHost& Host, const std::string& Banner, bool ClearAbort,
                       const std::function<void()>& Operation) {
  std::string Message;
  try {
    // A new operation starts at 0 %, whatever the last one reached, before
    // the busy state lets the user interface show anything.
    Host.SetProgressUnit(0);
    Host.SetProgressPosition(0);
    Host.SetBusy(true);
    try {
      Host.ClearLog();
      Host.Log(Banner);
      Host.Log("");
      if (ClearAbort)
        Host.ClearAbortRequest();
      Operation();
      Host.Log("");
      Host.Log("DONE");
    } catch (...) {
      Host.SetBusy(false);
      throw;
    }
    Host.SetBusy(false);
    return true;
  } catch (const std::exception& E) {
    Message = E.what();
  }
  Host.LogError(Message);
  return false;
}

} // namespace tesspack::common
