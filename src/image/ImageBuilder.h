#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/Host.h"

namespace tesspack::image {

struct TBuildOptions {
  std::filesystem::path InputPath;  // folder whose files are packed
  std::filesystem::path OutputFile; // image file to write
  bool ConvertElfToTqx = true;
  bool CompressTqx = true;
  // Folder of packages kept by their ELF program's content (PackageCache.h),
  // so an unchanged program is not converted again; empty: no cache.
  std::filesystem::path CacheFolder;
  uint64_t CacheLimit = uint64_t(256) << 20; // bytes; least recently used go first
  // Threads that convert ELF programs; 0: one per processor core.
  unsigned Jobs = 0;
  // Called for every ELF program that is converted (not taken from the
  // cache), from the converting thread; several may call at once.
  std::function<void(const std::filesystem::path& Path)> OnConvert;
};

// Packs every file below InputPath into one image file.
void BuildImage(common::TOperationHost& Host, const TBuildOptions& Options);

} // namespace tesspack::image
