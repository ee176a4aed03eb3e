/*
 * Builds user messages for failed library calls from two tables: the called export decides what
 * failed, the status code decides why, and the code ends the text in parentheses. The same
 * parenthesised suffix lets IsLibraryStatusMessage recognise a message from its text alone.
 */
#include "programmer/StatusText.h"

#include <cstring>

#include "common/Format.h"
#include "common/Text.h"
#include "programmer/CubeProgPaths.h"

namespace tesspack::programmer {

using namespace common;

namespace {

struct TMethodText {
  const char* Method;
  const char* What;
};

// A method that is not listed falls back to its own name, e.g. "Erase" with -5 gives "Erase
// failed: the programmer library reported an error (-5)".
const TMethodText MethodTexts[] = {
    {"ConnectStLink", "Connecting to the device failed"},
    {"ReadMemory", "Reading the device's memory failed"},
    {"SaveMemoryToFile", "Reading the device's memory failed"},
    {"DownloadFile", "Writing the device's memory failed"},
    {"Reset", "Resetting the device failed"},
};

struct TStatusText {
  int32_t Status;
  const char* Why;
};

// The codes the library is known to return.
const TStatusText StatusTexts[] = {
    {-1, "the probe has no connection to the device; check the cable between probe and device "
         "and the device's power"},
    {StatusUnreachable, "the addresses are not reachable; check the region and the external "
                        "loader"},
    {-3, "the programmer library could not read or write a file; check the free space of the "
         "temporary folder"},
    {-4, "the memory read back differs from what was written; the flash may be worn or "
         "protected"},
    {-6, "the programmer library refused an argument; check the region, the external loader "
         "and the reset mode"},
    {-7, "the operation was cancelled"},
    {-8, "the programmer library failed internally; try again after replugging the probe"},
};

// The leading space keeps one code from matching the tail of another: " (-2)" is not the end of
// "... (-12)".
std::string StatusSuffix(int32_t Status) {
  return Format(" (%d)", static_cast<int>(Status));
}

} // namespace

std::string LibraryStatusMessage(const char* Method, int32_t Status) {
  std::string What = std::string(Method) + " failed";
  for (const TMethodText& M : MethodTexts)
    if (std::strcmp(M.Method, Method) == 0)
      What = M.What;
  std::string Why = "the programmer library reported an error";
  for (const TStatusText& S : StatusTexts)
    if (S.Status == Status)
      Why = S.Why;
  return What + ": " + Why + StatusSuffix(Status);
}

bool IsLibraryStatusMessage(const std::string& Message, int32_t Status) {
  return EndsText(StatusSuffix(Status), Message);
}

std::string ProbeNotFoundMessage() {
  // The first line matches the error that TProbeList::Entry raises for an index past the list.
  return std::string("ST-LINK adapter not found\n") + ProbeAccessHint();
}

} // namespace tesspack::programmer
