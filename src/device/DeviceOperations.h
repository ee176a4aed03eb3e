// The operations that talk to the device: Download, Upload, Verify, the
// reset steps and the file-system region probe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Host.h"
#include "programmer/ResetMode.h"

namespace tesspack::device {

struct TDeviceOptions {
  std::filesystem::path CubeProgPath; // programmer tool installation folder
  programmer::TResetMode ResetMode = programmer::TResetMode::Hardware;
  std::string Serial;          // the probe's serial number; empty: the first probe listed
  std::string ExternalLoader1; // empty: not set
  std::string ExternalLoader2;
  std::string FileSystem;          // region text, e.g. "08100000 # 256 KB"
  std::filesystem::path ImageFile; // Upload/Verify: read; Download: written
  // Upload: chunks the device already holds are not written ("SAME" lines).
  bool SkipUnchanged = false;
  // Upload: the written chunks are read back and compared in the same session.
  bool VerifyAfterUpload = false;
  // Upload: write the file even when it is no file-system image.
  bool Raw = false;
};

void DownloadImage(common::TOperationHost& Host, const TDeviceOptions& Options);
void UploadImage(common::TOperationHost& Host, const TDeviceOptions& Options);
void VerifyImage(common::TOperationHost& Host, const TDeviceOptions& Options);
// The Reset button's device steps (no log lines of their own).
void ResetDevice(common::TOperationHost& Host, const TDeviceOptions& Options);
// Asks the device's boot firmware which file-system regions it declares.
// Refilled tells whether Regions was refilled (possibly empty); when false
// the list must stay as it was. Refilled and Regions hold also when a
// failure is raised afterwards (the session's reset or disconnect): the
// caller then shows the regions and the error.
void ReadFileSystemInfo(common::TOperationHost& Host, const TDeviceOptions& Options,
                        std::vector<std::string>& Regions, bool& Refilled);
// The same, with Loaders refilled beside Regions: for each region the
// external loader of the installation that reaches it, as the loaders'
// own records tell the library, or "" (internal flash, or no loader says).
void ReadFileSystemInfo(common::TOperationHost& Host, const TDeviceOptions& Options,
                        std::vector<std::string>& Regions, std::vector<std::string>& Loaders,
                        bool& Refilled);

} // namespace tesspack::device
