// "list --json": the image's directory as objects rather than table lines.
#pragma once

#include <filesystem>

namespace tesspack::cli {

class TJsonHost;

// One "file" object per entry, in directory order: its name and size, and
// under an executable package its segments (address, size, stored size),
// or "damaged" when its segment table is cut short. Raises as list does.
void ListImageAsJson(TJsonHost& Host, const std::filesystem::path& ImageFile);

} // namespace tesspack::cli
