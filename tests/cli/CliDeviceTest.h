// The command-line program run as a user runs it, against the simulated
// device: a private copy of the program per test, so that nothing is ever
// written beside the shared one.
#pragma once

#include <filesystem>

#include "support/DeviceTestSupport.h"

class TCliDeviceTest : public TDeviceTest {
protected:
  TCliDeviceTest() {
    namespace fs = std::filesystem;
    Cli = Work / "bin" / "tesspack-cli";
    fs::create_directories(Cli.parent_path());
    fs::copy_file(TESSPACK_CLI_PATH, Cli);
    // The LZ4 library the program loads from its own folder on Windows
    // (liblz4.dll) goes with it.
    const fs::path Lz4 = fs::path(TESSPACK_CLI_PATH).parent_path() / "liblz4.dll";
    if (fs::exists(Lz4))
      fs::copy_file(Lz4, Cli.parent_path() / Lz4.filename());
  }

  std::filesystem::path Cli;
};
