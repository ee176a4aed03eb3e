// What the commands of tesspack-cli report through, whichever host runs
// them: the console host writes lines for the user, the machine host
// records for the window. A command reports once; the host decides how.
#pragma once

#include <string>
#include <vector>

#include "common/Host.h"
#include "product/MachineRecords.h"

namespace tesspack::cli {

class TCommandHost : public common::TOperationHost {
public:
  // The regions command's answer. Refilled: the device's list was read
  // (possibly empty); Failed: an error follows (the session's teardown
  // failed after the list was read, or no list was read at all).
  // Loaders: beside each region, the external loader that reaches it or "".
  virtual void ShowRegions(const std::vector<std::string>& Regions,
                           const std::vector<std::string>& Loaders, bool Refilled, bool Failed) = 0;
  // The probes command's answer: the probes the library lists, in its
  // order; an empty list comes before the error that says so.
  virtual void ShowProbes(const std::vector<product::TProbeRecord>& Probes) = 0;
};

} // namespace tesspack::cli
