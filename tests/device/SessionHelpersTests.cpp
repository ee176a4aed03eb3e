/*
 * Unit tests for the helpers beneath a device session: mapping device addresses into the
 * programmer's 32-bit address space, choosing and formatting the DEBUG line, the timing line with
 * its wrapping millisecond counter, the temporary transfer file, chunk lengths at the window
 * edges, and the 4 KB alignment of a region start. Most tests are tables of inputs and expected
 * outputs. Two helpers change process-wide state, a compiled German locale and a redirected
 * temporary folder, and the tests restore it before they end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "common/Error.h"
#include "common/Files.h"
#include "common/Stream.h"
#include "device/ChunkedTransfer.h"
#include "device/DeviceLog.h"
#include "device/DeviceSession.h"
#include "device/PreChecks.h"
#include "device/TransferFile.h"
#include "support/ErrorOf.h"
#include "support/TestEnvironment.h"

using namespace tesspack::common;
using namespace tesspack::device;

// Addresses below 4 GiB pass through unchanged. From 0x100000000 on, the next GiB maps to
// 0xA0000000 onward, so 0x100080000 becomes 0xA0080000 and 0x13FFFFFFF, the last reachable byte,
// becomes 0xDFFFFFFF.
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
  // Beyond the window the message names the address and the last one reached.
  const struct {
    uint64_t Device;
    const char* Message;
  } Beyond[] = {
      {0x140000000ull, "Device address 0140000000 lies beyond the last address the programmer "
                       "reaches, 013FFFFFFF"},
      {0x200000000ull, "Device address 0200000000 lies beyond the last address the programmer "
                       "reaches, 013FFFFFFF"},
      {~0ull, "Device address FFFFFFFFFFFFFFFF lies beyond the last address the programmer "
              "reaches, 013FFFFFFF"},
  };
  // Any address from 0x140000000 up throws; it prints with ten hex digits, or sixteen when it
  // needs them, as ~0 does.
  for (const auto& C : Beyond)
    EXPECT_EQ(ErrorOf([&] { MapDeviceAddress(C.Device); }), C.Message) << std::hex << C.Device;
}

// Two spans get a DEBUG line: 0x90100000 - 0x9FFFFFFF and 0x100000000 - 0x200FFFFFFFF; the
// neighbours 0x900FFFFF, 0xA0000000 and 0x20100000000 fall outside.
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

// 32 bytes are read as eight 32-bit words, low byte first: 01 00 00 00 gives 00000001, and EF BE
// AD DE gives DEADBEEF.
TEST(LogDebugInfo, WritesEightLittleEndianWords) {
  uint8_t Data[32] = {0x01, 0x00, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE};
  EXPECT_EQ(DebugInfoLine(Data),
            "DEBUG: 00000001 DEADBEEF 00000000 00000000 00000000 00000000 00000000 00000000");
  // Bytes F0 F1 F2 F3 give F3F2F1F0; the pattern repeats every 16 bytes, so words five to eight
  // repeat words one to four.
  for (int I = 0; I < 32; ++I)
    Data[I] = static_cast<uint8_t>(0xF0 + (I % 16));
  EXPECT_EQ(DebugInfoLine(Data),
            "DEBUG: F3F2F1F0 F7F6F5F4 FBFAF9F8 FFFEFDFC F3F2F1F0 F7F6F5F4 FBFAF9F8 FFFEFDFC");
}

// The rate is in KB of 1024 bytes per second: 1048576 bytes is 1024 KB, which over 2.5 s gives
// 409.60. 1024 bytes in 3 ms gives 1 / 0.003 = 333.33, while the seconds round to 0.00.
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

// The difference is taken modulo 2^32, so a counter that passed zero still gives the true span:
// 0x100 - 0xFFFFFF00 wraps to 0x200 = 512.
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
  // No comma locale is made on Windows, so the test that needs one skips.
  return false; // the locale is compiled with glibc's localedef
#else
  namespace fs = std::filesystem;
  const fs::path Cache = fs::temp_directory_path() / "tesspack-test-locales";
  if (!fs::exists(Cache / "de_DE.UTF-8" / "LC_NUMERIC")) {
    // The locale is built in a folder named after this process, then renamed into the cache whole,
    // so a run that finds the cache never sees a half-written locale.
    const fs::path Own =
        fs::temp_directory_path() / ("tesspack-test-locales-" + std::to_string(::getpid()));
    fs::create_directories(Own);
    const std::string Command =
        "localedef -i de_DE -f UTF-8 '" + (Own / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // std::system returns 0 when localedef succeeded; its output is discarded.
    const bool Built = std::system(Command.c_str()) == 0;
    std::error_code Ec;
    if (Built)
      fs::rename(Own, Cache, Ec); // another run may have been first: fine
    // If the rename failed, the error lands in Ec and this removes the leftover folder; after a
    // successful rename, Own no longer exists and nothing is removed.
    fs::remove_all(Own, Ec);
  }
  ::setenv("LOCPATH", Cache.c_str(), 1);
  // LOCPATH makes glibc look for locales in the cache; setlocale returns null when the locale
  // cannot be loaded, and the caller then skips.
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
#endif
}

} // namespace

TEST(TimingLine, KeepsThePointUnderACommaLocale) {
  // Probe and Line are both made while the locale is in force; the C locale and LOCPATH are
  // restored before any check can end the test early.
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
  // %.2f printing 2,50 proves the comma locale was active when TimingLine ran.
  ASSERT_STREQ(Probe, "2,50"); // the locale really is in force
  EXPECT_EQ(Line, "2.50 seconds => 409.60 KB/s");
}

namespace {

// The process id, for names of our own in shared folders.
int ProcessId() {
#ifdef _WIN32
  return ::_getpid();
#else
  return ::getpid();
#endif
}

// Points the temporary folder at a fresh folder for the length of a test.
class TTempDirEnvironment {
public:
  // Makes a per-process folder under the system temporary folder, saves the old value of the
  // temp-folder variable, and points that variable at the new folder.
  TTempDirEnvironment() {
    namespace fs = std::filesystem;
    Folder = fs::temp_directory_path() / ("tesspack-device-" + std::to_string(ProcessId()));
    fs::create_directories(Folder);
    FOld = GetEnvironment(TempFolderVariable());
    SetEnvironment(TempFolderVariable(), Folder.string());
  }
  // Puts the variable back, unsetting it if it had no value before, then removes the folder and
  // whatever the test left in it, ignoring errors.
  ~TTempDirEnvironment() {
    if (FOld)
      SetEnvironment(TempFolderVariable(), *FOld);
    else
      UnsetEnvironment(TempFolderVariable());
    std::error_code Ec;
    std::filesystem::remove_all(Folder, Ec);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Folder))
      Names.push_back(E.path().filename().string());
    return Names;
  }
  std::filesystem::path Folder;

private:
  // The variable's earlier value; an empty optional means it was unset, which the destructor
  // handles apart from an empty string.
  std::optional<std::string> FOld;
};

} // namespace

TEST(TransferFile, IsTheOperationsOwnFileInTheTemporaryFolder) {
  namespace fs = std::filesystem;
  TTempDirEnvironment Env;
  std::string First;
  {
    // Both files are open at once, so their names must differ; each sits in the redirected folder,
    // is named tesspack- plus six word characters and .bin, and is readable and writable by its
    // owner only.
    TTransferFile A, B;
    First = FromPath(A.FileName());
    EXPECT_NE(A.FileName(), B.FileName()); // two operations never share one
    const fs::path Path(A.FileName());
    EXPECT_EQ(Path.parent_path(), Env.Folder);
    EXPECT_TRUE(std::regex_match(Path.filename().string(), std::regex(R"(tesspack-\w{6}\.bin)")))
        << Path;
#ifndef _WIN32 // Windows files have no POSIX permission bits
    EXPECT_EQ(fs::status(Path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif

    // Every chunk replaces the whole contents of the same file.
    const std::vector<uint8_t> Long(1000, 7), Short = {1, 2, 3};
    // The second write replaces the first: 1000 bytes, then 3, leave a 3-byte file under the same
    // name.
    A.Write(Long.data(), static_cast<uint32_t>(Long.size()));
    A.Write(Short.data(), static_cast<uint32_t>(Short.size()));
    EXPECT_EQ(A.Size(), 3);
    TMemoryStream Back;
    A.Load(Back);
    EXPECT_EQ(Back.Data(), Short);
    EXPECT_EQ(FromPath(A.FileName()), First);
  }
  // Once A and B leave scope, their files are gone from the folder.
  EXPECT_TRUE(Env.Files().empty()); // removed with the operation
}

TEST(TransferFile, FailuresNameTheFileAndTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "the refused write comes from a POSIX file size limit (setrlimit, SIGXFSZ)";
#else
  TTempDirEnvironment Env;
  ::setenv("TMPDIR", (Env.Folder / "missing").c_str(), 1);
  try {
    // TMPDIR points at a folder that does not exist, so creation fails; the message names the
    // unfilled template path and the system's reason.
    TTransferFile File;
    ADD_FAILURE() << "created " << File.FileName();
  } catch (const EError& E) {
    EXPECT_EQ(std::string(E.what()), "Cannot create file \"" + (Env.Folder / "missing").string() +
                                         "/tesspack-XXXXXX.bin\". No such file or directory");
  }

  // A write that the system refuses (here: the file size limit).
  ::setenv("TMPDIR", Env.Folder.c_str(), 1);
  // TMPDIR is back on the existing folder, so this file can be created.
  TTransferFile File;
  struct rlimit Old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
  struct rlimit Small = Old;
  // A 4096-byte file size limit makes the system refuse the 8192-byte write.
  Small.rlim_cur = 4096;
  // Exceeding the limit raises SIGXFSZ, which by default ends the process; while the signal is
  // ignored, the write fails with an error instead.
  auto OldSignal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
  const std::vector<uint8_t> Chunk(8192, 1);
  std::string Message;
  try {
    File.Write(Chunk.data(), static_cast<uint32_t>(Chunk.size()));
  } catch (const EError& E) {
    Message = E.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &Old);
  // The old limit is already back, and the old signal handler follows, both before the message is
  // checked, so nothing later runs under either.
  std::signal(SIGXFSZ, OldSignal);
  EXPECT_EQ(Message.rfind("Cannot write file \"" + FromPath(File.FileName()) + "\". ", 0), 0u)
      << Message;
#endif
}

// A chunk is min(Remaining, Limit) but never crosses 0x100000000 or 0x140000000: from 0xFFFC0000
// only 0x40000 bytes fit below 4 GiB, and from 0x13FFFF000 only 0x1000. A chunk starting at
// 0x140000000 keeps its full length, since mapping refuses it later.
TEST(ChunkLength, EndsAChunkAt4GiBAnd0x140000000) {
  const struct {
    uint64_t Address, Remaining;
    uint32_t Limit, Count;
  } Cases[] = {
      {0x90100000, 0x100000, 0x80000, 0x80000},  {0x90100000, 0x100, 0x80000, 0x100},
      {0xFFFC0000, 0x100000, 0x80000, 0x40000},  // would wrap at 4 GiB
      {0xFFF80000, 0x100000, 0x80000, 0x80000},  // ends exactly there
      {0x100000000, 0x100000, 0x80000, 0x80000}, // starts there
      {0x13FFFF000, 0x100000, 0x80000, 0x1000},  {0x13FFFF000, 0x800, 0x80000, 0x800},
      {0x140000000, 0x100000, 0x80000, 0x80000}, // refused when mapped
      {0xFFFFC000, 0x8000, 0x8000, 0x4000},      // a directory scan chunk
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ChunkLength(C.Address, C.Remaining, C.Limit), C.Count) << std::hex << C.Address;
}

// A start must be a multiple of 0x1000; 0x90100200 and 0x100000800 are not, and the message prints
// the address with ten hex digits.
TEST(CheckRegionStart, WantsA4KBBoundary) {
  for (uint64_t Good : {0x0ull, 0x90100000ull, 0x90101000ull, 0x100000000ull, 0xFFFFF000ull})
    EXPECT_NO_THROW(CheckRegionStart(Good)) << std::hex << Good;
  const struct {
    uint64_t Address;
    const char* Text;
  } Bad[] = {{0x90100200, "0090100200"}, {0x90100001, "0090100001"}, {0x100000800, "0100000800"}};
  for (const auto& C : Bad)
    EXPECT_EQ(ErrorOf([&] { CheckRegionStart(C.Address); }),
              std::string("The file system region ") + C.Text +
                  " does not start on a 4 KB boundary (the smallest flash sector)");
}
