// The checks a device operation makes before the programmer library is
// loaded: a mistyped file, region or loader name must end the operation
// before the device is connected and reset.
#pragma once

#include <cstdint>
#include <string>

#include "device/DeviceOperations.h"

namespace tesspack::device {

enum class TDeviceCommand { Upload, Verify, Download };

// Raises the first failure among, in this order: the image file exists and
// is readable (Upload, Verify) and is an image (Upload unless Raw); the
// region text parses (the size too for Upload and Verify); the region starts
// on a 4 KB boundary (Upload); the image fits the region and the
// programmer reaches all of it; the programmer library and each loader
// named exist in the installation; the Download target is no folder.
void CheckBeforeConnecting(TDeviceCommand Command, const TDeviceOptions& Options);

// What Upload checks that needs no image file yet, in the order above: the
// region text with its size, its start on a 4 KB boundary and within the
// programmer's reach, the programmer library and each loader named. An
// image that is still to be built is checked against them first, so that
// a mistyped region costs no build.
void CheckUploadSettings(const TDeviceOptions& Options);

// "198 KB", or "300 bytes" ("1 byte") below 1 KB; KB rounded up.
std::string ImageSizeText(uint64_t Bytes);

// The loader files named exist in the installation's loader folder, else
// "No external loader "MX25" in <folder> (there are: A, B)".
void CheckExternalLoaders(const TDeviceOptions& Options);

} // namespace tesspack::device
