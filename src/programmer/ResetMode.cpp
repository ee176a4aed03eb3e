/*
 * Looks up modes in the shared ResetModeNames table by mode, by command line word or by stored
 * settings value. The name and stored lookups give nullopt when nothing matches; the lookup by
 * mode raises instead.
 */
#include "programmer/ResetMode.h"

#include <cctype>
#include <string>

#include "common/Error.h"

namespace tesspack::programmer {

const TResetModeName& ResetModeNameOf(TResetMode Mode) {
  for (const TResetModeName& Entry : ResetModeNames)
    if (Entry.Mode == Mode)
      return Entry;
  throw common::EError("Unknown reset mode " + std::to_string(static_cast<int>(Mode)));
}

std::optional<TResetMode> ResetModeFromName(std::string_view Name) {
  for (const TResetModeName& Entry : ResetModeNames) {
    const std::string_view Own = Entry.Name;
    bool Same = Own.size() == Name.size();
    // Only the given name is lowercased, so "Core" matches "core"; the table's words must
    // therefore be lowercase.
    for (size_t I = 0; Same && I < Own.size(); ++I)
      Same = std::tolower(static_cast<unsigned char>(Name[I])) == Own[I];
    if (Same)
      return Entry.Mode;
  }
  return std::nullopt;
}

std::optional<TResetMode> ResetModeFromStored(int Stored) {
  for (const TResetModeName& Entry : ResetModeNames)
    if (Entry.Stored == Stored)
      return Entry.Mode;
  return std::nullopt;
}

} // namespace tesspack::programmer
