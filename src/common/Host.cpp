#include "Host.h"

#include "Error.h"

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
  Host.Log("");
  Host.Log("ERROR");
  Host.Log("");
  Host.Log(Message);
  return false;
}
