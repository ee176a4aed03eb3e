#pragma once

#include <string>

#include "Host.h"

struct TBuildOptions {
  std::string InputPath;  // folder whose files are packed
  std::string OutputFile; // image file to write
  bool ConvertElfToTqx = true;
  bool CompressTqx = true;
};

// Packs every file below InputPath into one image file.
void BuildImage(TOperationHost& Host, const TBuildOptions& Options);
