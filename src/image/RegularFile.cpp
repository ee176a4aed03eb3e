#include "image/RegularFile.h"

#include <filesystem>
#include <system_error>

#include "common/Error.h"
#include "common/Files.h"

namespace tesspack::image {

void RequireRegularFile(const std::string& Path) {
  std::error_code Error;
  const std::filesystem::file_status Status = std::filesystem::status(common::ToPath(Path), Error);
  if (!Error && std::filesystem::exists(Status) && !std::filesystem::is_regular_file(Status))
    throw common::EError("Cannot open file \"" + Path + "\". Not a regular file");
}

} // namespace tesspack::image
