#pragma once

#include <string>
#include <vector>

#include "Host.h"
#include "ImageFormat.h"
#include "Stream.h"

// Walks the directory from the stream's position; appends names and
// SizeToText of each entry's DataSize to the lists that are given.
void ReadDirectory(TStream& Stream, std::vector<std::string>* Names, std::vector<std::string>* Sizes,
                   TDirectoryInfo& Info);

struct TExtractOptions {
  std::string InputFile;   // image file to read
  std::string OutputPath;  // folder to write into
};

// Writes every file of an image into the output folder.
void ExtractImage(TOperationHost& Host, const TExtractOptions& Options);
