// Resets the device through the probe, as the session's teardown does, for
// the user who asks for nothing else.
#include <exception>

#include "device/DeviceOperations.h"
#include "device/DeviceSession.h"
#include "programmer/CubeProg.h"

namespace tesspack::device {

using namespace common;
using namespace programmer;

void ResetDevice(TOperationHost& Host, const TDeviceOptions& Given) {
  const TDeviceOptions Options = WithAbsolutePaths(Given);
  (void)Host; // the reset steps log nothing of their own
  if (Options.CubeProgPath.empty())
    return;
  TCubeProg CubeProg(Options.CubeProgPath, Options.ResetMode, Options.Serial);
  CubeProg.Open();
  std::exception_ptr Failure;
  RunTeardownStep(Host, Failure, [&] { CubeProg.Reset(); });
  RunTeardownStep(Host, Failure, [&] { CubeProg.Close(); });
  if (Failure)
    std::rethrow_exception(Failure);
}

} // namespace tesspack::device
