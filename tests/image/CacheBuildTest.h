// A folder of six programs and two other files built through a package
// cache of its own, and what a build without the cache makes of it.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Files.h"
#include "image/ImageBuilder.h"
#include "image/PackageCache.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"
#include "synthetic/ElfMaker.h"

namespace cache_build_test {

using namespace tesspack::image;

using TBytes = std::vector<uint8_t>;

// Program-like bytes that compress, different for every seed.
inline TBytes ProgramBytes(size_t Size, uint32_t Seed) {
  const std::string Noise = PatternData(Size / 4 + 1, Seed);
  TBytes Bytes(Size);
  for (size_t I = 0; I < Size; ++I)
    Bytes[I] = I % 4 == 0 ? static_cast<uint8_t>(Noise[I / 4]) : static_cast<uint8_t>(I % 7);
  return Bytes;
}

inline TBytes ProgramElf(uint32_t Seed) {
  return MakeElf({{0x24000000, ProgramBytes(6000 + Seed * 16, Seed)},
                  {0x20000000, ProgramBytes(300, Seed + 100)}});
}

class TCacheBuildTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (uint32_t I = 0; I < 6; ++I)
      WriteElf(I, I);
    WriteFile(FDir / "in/readme.txt", PatternData(70000, 9));
    WriteFile(FDir / "in/apps/notes.txt", std::string("notes"));
    FOptions.InputPath = FDir / "in";
    FOptions.OutputFile = FDir / "out/image.bin";
    FOptions.CacheFolder = FDir / "cache";
    FOptions.OnConvert = [this](const std::filesystem::path&) { ++FConverted; };
  }

  std::string ElfPath(uint32_t Index) const {
    return FDir /
           ("in/" + std::string(Index % 2 ? "apps/" : "") + "p" + std::to_string(Index) + ".elf");
  }
  void WriteElf(uint32_t Index, uint32_t Seed) { WriteFile(ElfPath(Index), ProgramElf(Seed)); }
  std::string EntryOf(uint32_t Index) const {
    TBytes Elf;
    const std::string Text = ReadFile(ElfPath(Index));
    Elf.assign(Text.begin(), Text.end());
    return tesspack::common::FromPath(
        TPackageCache(FOptions.CacheFolder, 0)
            .EntryPath(TPackageCache::KeyOf(Elf, FOptions.CompressTqx)));
  }

  // The image's bytes; the log stays in FHost.
  std::string Build(const TBuildOptions& Options) {
    FHost.Lines.clear();
    FConverted = 0;
    BuildImage(FHost, Options);
    return ReadFile(tesspack::common::FromPath(Options.OutputFile));
  }
  std::string Build() { return Build(FOptions); }
  // The image as a build without the cache, one program at a time, makes
  // it; its log in Lines.
  std::string Reference(std::vector<std::string>* Lines = nullptr) {
    TBuildOptions Plain = FOptions;
    Plain.CacheFolder.clear();
    Plain.Jobs = 1;
    Plain.OutputFile = FDir / "out/reference.bin";
    std::string Image = Build(Plain);
    if (Lines)
      *Lines = FHost.Lines;
    return Image;
  }

  TTempFolder FDir;
  TBuildOptions FOptions;
  TTestHost FHost;
  std::atomic<int> FConverted{0};
};

} // namespace cache_build_test
