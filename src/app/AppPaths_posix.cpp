#include "AppPaths.h"

#include "Platform.h"

// The vendor's Linux installer puts the tool below the user's home folder.
std::string DefaultCubeProgPath() {
  return Platform::GetHomeFolder() + "STMicroelectronics/STM32Cube/STM32CubeProgrammer/";
}
