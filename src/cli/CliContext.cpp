#include "cli/CliCommands.h"

namespace tesspack::cli {

using namespace common;

TOperationHost& TCliContext::Host() {
  if (!MachineMode)
    return CliHost;
  MachineHost.SeparateRecords();
  MachineHost.StartAbortReader();
  return MachineHost;
}

void TCliContext::RunOperation(const std::string& Banner, const std::function<void()>& Operation) {
  ExitCode = RunOperationFrame(Host(), Banner, false, Operation) ? ExitSuccess : ExitFailure;
}

void TCliContext::ReportError(const std::string& Message) {
  Host().LogError(Message);
  ExitCode = ExitFailure;
}

} // namespace tesspack::cli
