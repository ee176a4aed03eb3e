#include "app/AppPaths.h"

namespace tesspack::app {

// Current 64-bit releases of the programmer tool install below "Program
// Files", old 32-bit ones below "Program Files (x86)", which stays the
// answer when neither is there.
std::string DefaultCubeProgPath() {
  return FirstExistingFolder(
      {"C:\\Program Files\\STMicroelectronics\\STM32Cube\\STM32CubeProgrammer\\",
       "C:\\Program Files (x86)\\STMicroelectronics\\STM32Cube\\STM32CubeProgrammer\\"});
}

} // namespace tesspack::app
