// The checks a device operation makes before the programmer library is
// loaded: a mistyped file, region or loader name must end the operation
// before the device is connected and reset.
#pragma once

#include <cstdint>
#include <string>

#include "device/DeviceOperations.h"
#include "product/RegionText.h"

namespace tesspack::device {

enum class TDeviceCommand { Upload, Verify, Download };

// Raises the first failure among, in this order: the image file exists and
// is readable (Upload, Verify) and is an image (Upload unless Raw); the
// region text parses (the size too for Upload and Verify); the region starts
// on a 4 KB boundary (Upload); the image fits the region and the
// programmer reaches all of it; the programmer library and each loader
// named exist in the installation; the Download target is no folder.
// Returns the region, read once here for the whole operation.
product::TRegion CheckBeforeConnecting(TDeviceCommand Command, const TDeviceOptions& Options);

// The smallest erase sector of the device's flash memories: an upload must
// start on it, or the library erases bytes in front of the region.
constexpr uint64_t RegionStartAlignment = 0x1000;
// Raises "The file system region <address> does not start on a 4 KB
// boundary (the smallest flash sector)" for an upload region that does not.
void CheckRegionStart(uint64_t Address);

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
