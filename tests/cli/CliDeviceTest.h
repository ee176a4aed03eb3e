// The command-line program run as a user runs it, against the simulated
// device: a private copy of the program per test, so that nothing is ever
// written beside the shared one.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

  // The options that reach the simulated device: its programmer folder,
  // then (unless Region is empty) the file-system region and its loader.
  std::vector<std::string> DeviceArguments(const std::string& Region = FileSystemRegion) const {
    std::vector<std::string> Result = {"--programmer", Sim.Folder()};
    if (!Region.empty())
      Result.insert(Result.end(), {"--region", Region, "--loader", "MX25U12835F_TESSERA"});
    return Result;
  }

  // The image the transfer tests upload: a text file and a program, written
  // to Options.ImageFile.
  std::vector<uint8_t> WriteTransferImage() {
    std::vector<uint8_t> Image = MakeImage({{"readme.txt", 100}, {"apps\\demo.bin", 70000}});
    WriteFile(Options.ImageFile, Image);
    return Image;
  }

  static std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
      Result.push_back(Line);
    return Result;
  }

  static constexpr const char* FileSystemRegion = "0090100000 # 15 MB";
  std::filesystem::path Cli;
};
