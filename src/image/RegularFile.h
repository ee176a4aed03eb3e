#pragma once

#include <filesystem>

namespace tesspack::image {

// Raises "Cannot open file "<Path>". Not a regular file" for a FIFO, a
// device or a folder: opening a FIFO waits for a writer, beyond the reach
// of Abort. A path that cannot be looked at is left to the opening, which
// names the reason.
void RequireRegularFile(const std::filesystem::path& Path);

} // namespace tesspack::image
