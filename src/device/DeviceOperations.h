// The operations that talk to the device: Download, Upload, Verify, the
// reset steps and the file-system region probe.
#pragma once

#include <string>
#include <vector>

#include "Host.h"

struct TDeviceOptions {
  std::string CubeProgPath;    // programmer tool installation folder
  int ResetMode = 0;           // 0 Hardware, 1 Software, 2 Core, -1 none chosen
  std::string ExternalLoader1; // empty: not set
  std::string ExternalLoader2;
  std::string FileSystem;   // region text, e.g. "08100000 # 256 KB"
  std::string ImageFile;    // Upload/Verify: read; Download: written
  std::string TransferFile; // chunk file; empty: "temp.bin" beside the executable
};

void DownloadImage(TOperationHost& Host, const TDeviceOptions& Options);
void UploadImage(TOperationHost& Host, const TDeviceOptions& Options);
void VerifyImage(TOperationHost& Host, const TDeviceOptions& Options);
// The Reset button's device steps (no log lines of their own).
void ResetDevice(TOperationHost& Host, const TDeviceOptions& Options);
// Asks the device's boot firmware which file-system regions it declares.
// Returns true when Regions was refilled (possibly empty), false when the
// list must stay as it was.
bool ReadFileSystemInfo(TOperationHost& Host, const TDeviceOptions& Options,
                        std::vector<std::string>& Regions);
