/*
 * Rejects a path that exists but is not a regular file, before anything opens it.
 */
#include "image/RegularFile.h"

#include <filesystem>
#include <system_error>

#include "common/Error.h"
#include "common/Files.h"

namespace tesspack::image {

void RequireRegularFile(const std::filesystem::path& Path) {
  std::error_code Error;
  const std::filesystem::file_status Status = std::filesystem::status(Path, Error);
  // A status error or a missing path passes through without raising.
  if (!Error && std::filesystem::exists(Status) && !std::filesystem::is_regular_file(Status))
    throw common::EError("Cannot open file \"" + common::FromPath(Path) + "\". Not a regular file");
}

} // namespace tesspack::image
