#include "AppPaths.h"

std::string DefaultCubeProgPath() {
  return "C:\\Program Files (x86)\\STMicroelectronics\\STM32Cube\\STM32CubeProgrammer\\";
}
