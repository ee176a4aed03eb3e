#include "app/AppPaths.h"

namespace tesspack::app {

std::string DefaultCubeProgPath() {
  return "C:\\Program Files (x86)\\STMicroelectronics\\STM32Cube\\STM32CubeProgrammer\\";
}

} // namespace tesspack::app
