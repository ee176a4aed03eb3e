/*
 * Turns an operation's outcome into the exit status: the frame's result gives ExitSuccess or
 * ExitFailure, and an error reported outside the frame is logged through the same host.
 */
#include "cli/CliCommands.h"
#include "product/OperationFrame.h"

namespace tesspack::cli {

void TCliContext::RunOperation(const std::string& Banner, const std::function<void()>& Operation) {
  ExitCode =
      product::RunOperationFrame(Host(), Banner, false, Operation) ? ExitSuccess : ExitFailure;
}

void TCliContext::ReportError(const std::string& Message) {
  product::LogErrorBlock(Host(), Message);
  ExitCode = ExitFailure;
}

} // namespace tesspack::cli
