// Whether a file is a file-system image at all, told from its directory
// before anything is done with it: Upload must not write an ELF program or a
// text over the device's file system, and list and extract must not report
// such a file as an image of no files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/Stream.h"

namespace tesspack::image {

enum class TImageCheck {
  // It starts with "FILE" or, empty, with 0xFF, and every directory entry
  // lies inside it: what reading its directory needs (list, extract).
  Directory,
  // Also every file's data lies inside it and its size is a multiple of
  // 512, as the builder makes it: what goes onto the device (upload).
  Whole,
};

// Raises a message naming FileName and what is wrong unless Image (read
// from its start) passes Check. For example
//   "blink.elf" is not a file-system image: it starts with 7F 45 4C 46
//   "x.img" ends at byte 6, inside the directory
// A damaged entry raises the directory reader's own message.
void CheckImage(common::TStream& Image, const std::filesystem::path& FileName, TImageCheck Check);
// "<FileName>" ends at byte <Size>, inside <Where>.
std::string ImageEndsMessage(const std::filesystem::path& FileName, uint64_t Size,
                             const std::string& Where);

} // namespace tesspack::image
