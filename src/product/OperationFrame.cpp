#include "product/OperationFrame.h"

#include <exception>

namespace tesspack::product {

using namespace common;

void LogErrorBlock(TOperationHost& Host, const std::string& Message) {
  Host.Log("");
  Host.Log("ERROR");
  Host.Log("");
  Host.Log(Message);
  Host.ErrorLogged(Message);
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
  LogErrorBlock(Host, Message);
  return false;
}

} // namespace tesspack::product
