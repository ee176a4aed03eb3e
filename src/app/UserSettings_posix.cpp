/*
 * Names the per-user settings folder and its help line under $XDG_CONFIG_HOME.
 */
#include "app/UserSettings.h"

namespace tesspack::app {

std::string UserSettingsFolderName() {
  return "tesspack";
}

std::string UserSettingsHelpLine() {
  return "else in $XDG_CONFIG_HOME/tesspack/tesspack.ini (~/.config/tesspack/).";
}

} // namespace tesspack::app
