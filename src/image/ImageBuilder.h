#pragma once

#include <string>

#include "common/Host.h"

namespace tesspack::image {

struct TBuildOptions {
  std::string InputPath;  // folder whose files are packed
  std::string OutputFile; // image file to write
  bool ConvertElfToTqx = true;
  bool CompressTqx = true;
};

// Packs every file below InputPath into one image file.
void BuildImage(common::TOperationHost& Host, const TBuildOptions& Options);

} // namespace tesspack::image
