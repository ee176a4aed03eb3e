// How the probe connects to and resets the device, and the one table of its
// names that the window's list, the command line and the settings file share.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tesspack::programmer {

enum class TResetMode { Hardware, Software, Core };

struct TResetModeName {
  TResetMode Mode;
  const char* Name;  // the command line's word
  const char* Label; // the window's list entry
  int Stored;        // the settings file's value: saved files rely on it, never change it
};

// In the window list's order.
inline constexpr std::array<TResetModeName, 3> ResetModeNames = {{
    {TResetMode::Hardware, "hardware", "Hardware", 0},
    {TResetMode::Software, "software", "Software", 1},
    {TResetMode::Core, "core", "Core", 2},
}};

const TResetModeName& ResetModeNameOf(TResetMode Mode);
// Name in any letter case; nullopt for a word that names no mode.
std::optional<TResetMode> ResetModeFromName(std::string_view Name);
// nullopt for a value that no mode stores.
std::optional<TResetMode> ResetModeFromStored(int Stored);

} // namespace tesspack::programmer
