#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "DeviceSession.h"
#include "Error.h"

TEST(MapDeviceAddress, SeesTheFirstGiBAbove4GiBAtA0000000) {
  const struct {
    uint64_t Device;
    uint32_t Programmer;
  } Cases[] = {
      {0, 0},
      {0x08100000, 0x08100000},
      {0xFFFFFFFF, 0xFFFFFFFF},
      {0x100000000, 0xA0000000},
      {0x100080000, 0xA0080000},
      {0x13FFFFFFF, 0xDFFFFFFF},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(MapDeviceAddress(C.Device), C.Programmer) << std::hex << C.Device;
  for (uint64_t Beyond : {0x140000000ull, 0x200000000ull, ~0ull}) {
    try {
      MapDeviceAddress(Beyond);
      ADD_FAILURE() << "no error for " << std::hex << Beyond;
    } catch (const EError& E) {
      EXPECT_STREQ(E.what(), "todo");
    }
  }
}

TEST(LogDebugInfo, WantsTheLineForTheTwoRegionRanges) {
  const struct {
    uint64_t Address;
    bool Wanted;
  } Cases[] = {
      {0x90100000, true},  {0x9FFFFFFF, true},  {0x100000000, true}, {0x200FFFFFFFF, true},
      {0x900FFFFF, false}, {0xA0000000, false}, {0x08100000, false}, {0x20100000000, false},
      {0xFFFFFFFF, false}, {0, false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(WantsDebugInfo(C.Address), C.Wanted) << std::hex << C.Address;
}

TEST(LogDebugInfo, WritesEightLittleEndianWords) {
  uint8_t Data[32] = {0x01, 0x00, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE};
  EXPECT_EQ(DebugInfoLine(Data),
            "DEBUG: 00000001 DEADBEEF 00000000 00000000 00000000 00000000 00000000 00000000");
  for (int I = 0; I < 32; ++I)
    Data[I] = static_cast<uint8_t>(0xF0 + (I % 16));
  EXPECT_EQ(DebugInfoLine(Data),
            "DEBUG: F3F2F1F0 F7F6F5F4 FBFAF9F8 FFFEFDFC F3F2F1F0 F7F6F5F4 FBFAF9F8 FFFEFDFC");
}

TEST(TimingLine, SecondsAndRate) {
  const struct {
    uint64_t Bytes;
    uint32_t Ms;
    const char* Line;
  } Cases[] = {
      {1048576, 2500, "2.50 seconds => 409.60 KB/s"},
      {0, 0, "0.00 seconds => 0.00 KB/s"},     // nothing moved
      {32768, 0, "0.00 seconds => 0.00 KB/s"}, // too fast to measure: no inf, no nan
      {0, 1234, "1.23 seconds => 0.00 KB/s"},
      {15728640, 1000, "1.00 seconds => 15360.00 KB/s"}, // no digit grouping
      {1024, 3, "0.00 seconds => 333.33 KB/s"},
      {uint64_t(1) << 40, 1, "0.00 seconds => 1073741824000.00 KB/s"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TimingLine(C.Bytes, C.Ms), C.Line) << C.Bytes << " in " << C.Ms;
}

TEST(TimingLine, ElapsedTimeWrapsAround) {
  EXPECT_EQ(ElapsedMilliseconds(0xFFFFFF00, 0x00000100), 512u);
  EXPECT_EQ(ElapsedMilliseconds(100, 2600), 2500u);
  EXPECT_EQ(ElapsedMilliseconds(7, 7), 0u);
}

namespace {

// A German locale compiled into a folder of our own: the machine may have
// none installed, but the locale sources usually are there. Kept between
// runs, since compiling takes a few seconds.
bool UseCommaLocale() {
#ifdef _WIN32
  return false; // the locale is compiled with glibc's localedef
#else
  namespace fs = std::filesystem;
  const fs::path Cache = fs::temp_directory_path() / "tesspack-test-locales";
  if (!fs::exists(Cache / "de_DE.UTF-8" / "LC_NUMERIC")) {
    const fs::path Own =
        fs::temp_directory_path() / ("tesspack-test-locales-" + std::to_string(::getpid()));
    fs::create_directories(Own);
    const std::string Command =
        "localedef -i de_DE -f UTF-8 '" + (Own / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    const bool Built = std::system(Command.c_str()) == 0;
    std::error_code Ec;
    if (Built)
      fs::rename(Own, Cache, Ec); // another run may have been first: fine
    fs::remove_all(Own, Ec);
  }
  ::setenv("LOCPATH", Cache.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
#endif
}

} // namespace

TEST(TimingLine, KeepsThePointUnderACommaLocale) {
  const bool Active = UseCommaLocale();
  char Probe[32] = "";
  std::snprintf(Probe, sizeof(Probe), "%.2f", 2.5);
  const std::string Line = TimingLine(1048576, 2500);
  std::setlocale(LC_ALL, "C");
#ifndef _WIN32
  ::unsetenv("LOCPATH");
#endif
  if (!Active)
    GTEST_SKIP() << "no comma locale could be made here";
  ASSERT_STREQ(Probe, "2,50"); // the locale really is in force
  EXPECT_EQ(Line, "2.50 seconds => 409.60 KB/s");
}

TEST(TransferFileName, DefaultsToTempBinBesideTheProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "the program's own path is taken from Linux's /proc/self/exe";
#endif
  TDeviceOptions Options;
  const std::string Default = TransferFileName(Options);
  EXPECT_EQ(std::filesystem::path(Default).filename(), "temp.bin");
  EXPECT_EQ(std::filesystem::path(Default).parent_path(),
            std::filesystem::canonical("/proc/self/exe").parent_path());
  Options.TransferFile = "/somewhere/else.bin";
  EXPECT_EQ(TransferFileName(Options), "/somewhere/else.bin");
}
