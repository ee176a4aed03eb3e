#include "CliCommands.h"

void TCliContext::RunOperation(const std::string& Banner, const std::function<void()>& Operation) {
  ExitCode = RunOperationFrame(Host, Banner, false, Operation) ? ExitSuccess : ExitFailure;
}

void TCliContext::ReportError(const std::string& Message) {
  Host.Log("");
  Host.Log("ERROR");
  Host.Log("");
  Host.Log(Message);
  ExitCode = ExitFailure;
}
