// The programmer library's status codes in the user's terms: what failed,
// why and what to check, with the code kept in parentheses for a report.
#pragma once

#include <cstdint>
#include <string>

namespace tesspack::programmer {

// The message of a library call (its export's name, e.g. "SaveMemoryToFile")
// that returned Status (not 0), e.g. "Reading the device's memory failed:
// the addresses are not reachable; check the region and the external loader
// (-2)".
std::string LibraryStatusMessage(const char* Method, int32_t Status);
// Whether Message is LibraryStatusMessage's for the given status; the
// transfer worker hands failures on as their text only.
bool IsLibraryStatusMessage(const std::string& Message, int32_t Status);

// The library's status for an access outside every memory it reaches (an
// external memory without its loader, for one).
constexpr int32_t StatusUnreachable = -2;

// "ST-LINK adapter not found" and the line saying what to check.
std::string ProbeNotFoundMessage();

} // namespace tesspack::programmer
