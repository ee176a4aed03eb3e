#include "app/UserSettings.h"

namespace tesspack::app {

// Qt's per-user application folder with no organisation: %LOCALAPPDATA%\Tesspack.
std::string UserSettingsFolderName() {
  return "Tesspack";
}

std::string UserSettingsHelpLine() {
  return "else in %LOCALAPPDATA%\\Tesspack\\tesspack.ini.";
}

} // namespace tesspack::app
