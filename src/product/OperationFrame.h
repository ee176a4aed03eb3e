// How an operation's log opens and closes, the same in the window, on the
// command line and in the window's child: the banner, then "DONE" or the
// ERROR block. Stored logs and scripts read these lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/Host.h"

namespace tesspack::product {

// The error block's lines: an empty line, "ERROR", an empty line and the
// message's lines (every line break, CR, LF or CRLF, ends one).
std::vector<std::string> ErrorBlockLines(const std::string& Message);
// Logs the error block; then the host's ErrorLogged.
void LogErrorBlock(common::TOperationHost& Host, const std::string& Message);

// The frame every operation runs in: busy, log cleared, banner, an empty
// line, (abort request cleared), the operation, an empty line and "DONE";
// on any error the host is idle again and the log gets the error block.
// Returns true on success.
bool RunOperationFrame(common::TOperationHost& Host, const std::string& Banner, bool ClearAbort,
                       const std::function<void()>& Operation);

} // namespace tesspack::product
