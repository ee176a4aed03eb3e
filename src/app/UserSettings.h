// Where the user's own settings file lies when the program has none beside
// it: the one thing about the settings that differs between systems.
#pragma once

#include <string>

namespace tesspack::app {

// The folder below Qt's generic configuration location (XDG_CONFIG_HOME on
// Linux, %LOCALAPPDATA% on Windows) that holds tesspack.ini.
std::string UserSettingsFolderName();

// The place as "--help" names it, one line without a line end.
std::string UserSettingsHelpLine();

} // namespace tesspack::app
