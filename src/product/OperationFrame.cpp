/*
 * Runs one operation inside the shared log frame and turns any std::exception it throws into the
 * logged error block. RunOperationFrame resets progress, marks the host busy, logs the banner,
 * runs the operation and logs DONE. ErrorBlockLines splits the message into lines, which
 * LogErrorBlock logs before calling ErrorLogged.
 */
#include "product/OperationFrame.h"

#include <exception>

namespace tesspack::product {

using namespace common;

std::vector<std::string> ErrorBlockLines(const std::string& Message) {
  // The fourth entry is the first message line, which characters are appended to. For example,
  // "a\r\nb" gives "", "ERROR", "", "a", "b"; an empty message leaves one empty line.
  std::vector<std::string> Lines = {"", "ERROR", "", ""};
  for (size_t I = 0; I < Message.size(); ++I) {
    if (Message[I] == '\r' || Message[I] == '\n') {
      // A CR directly followed by LF counts as one break.
      if (Message[I] == '\r' && I + 1 < Message.size() && Message[I + 1] == '\n')
        ++I;
      Lines.emplace_back();
    } else {
      Lines.back() += Message[I];
    }
  }
  return Lines;
}

void LogErrorBlock(TOperationHost& Host, const std::string& Message) {
  for (const std::string& Line : ErrorBlockLines(Message))
    Host.Log(Line);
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
  // Reached only after a std::exception; by then the host is already idle.
  LogErrorBlock(Host, Message);
  return false;
}

} // namespace tesspack::product
