#include "app/AppPaths.h"

#include "common/Files.h"
#include "common/Platform.h"

namespace tesspack::app {

using namespace common;

// The vendor's Linux installer puts the tool below the user's home folder.
std::string DefaultCubeProgPath() {
  return FromPath(Platform::GetHomeFolder()) + "STMicroelectronics/STM32Cube/STM32CubeProgrammer/";
}

} // namespace tesspack::app
