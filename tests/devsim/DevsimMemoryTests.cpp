// Memories: flash semantics, erase, address ranges, loaders, persistence, boot firmware.
#include "SimLibrary.h"
#include "support/DevsimFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A connected library with both loaders chosen.
struct TSession {
  // The constructor opens the connection and chooses both loaders, so NOR at 0x90000000 and NAND
  // at 0xA0000000 are reachable. A failed choice throws and so fails the test.
  TSimLibrary Lib;
  explicit TSession(TDevsimFixture& Sim) : Lib(Sim.LibraryPath()) {
    Lib.Open(Sim.Folder());
    if (!Lib.Choose("MX25U12835F_TESSERA") || !Lib.Choose("MT29F2G_TESSERA"))
      throw std::runtime_error("loaders not chosen");
  }
};

// Returns the whole file as bytes; a missing or unreadable file gives an empty vector.
std::vector<uint8_t> FileBytes(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)),
                              std::istreambuf_iterator<char>());
}

} // namespace

// Programming only clears bits; an erase (by downloadFile unless told to skip it) brings
// the whole sector back to 0xFF. Same rules for every flash.
TEST(DevsimFlash, ProgrammingAndsAndDownloadErasesWholeSectors) {
  // The same steps run on each flash. 0xF0 is programmed first; Write of 0x3C then gives 0xF0 &
  // 0x3C = 0x30; a skip-erase download of 0x0F gives 0x30 & 0x0F = 0x00. A plain 8-byte download
  // of 0xAA erases the whole sector first, so bytes 8 to 15 return to 0xFF. The three addresses
  // are internal flash, NOR and NAND.
  TDevsimFixture Sim;
  TSession S(Sim);
  for (uint32_t A : {0x08100000u, 0x90100000u, 0xA0000000u}) {
    SCOPED_TRACE(A);
    EXPECT_EQ(S.Lib.Read(A, 16), Bytes(16, 0xFF)) << "fresh flash reads erased";
    ASSERT_EQ(S.Lib.Download(Sim.Folder(), A, Bytes(16, 0xF0)), 0);
    EXPECT_EQ(S.Lib.Read(A, 16), Bytes(16, 0xF0));
    // Write programs without any erase, so it ANDs the new bytes into the old ones just like a
    // skip-erase download.
    ASSERT_EQ(S.Lib.Write(A, Bytes(16, 0x3C)), 0);
    EXPECT_EQ(S.Lib.Read(A, 16), Bytes(16, 0x30));
    ASSERT_EQ(S.Lib.Download(Sim.Folder(), A, Bytes(16, 0x0F), /*SkipErase*/ 1), 0);
    EXPECT_EQ(S.Lib.Read(A, 16), Bytes(16, 0x00));
    ASSERT_EQ(S.Lib.Download(Sim.Folder(), A, Bytes(8, 0xAA)), 0);
    std::vector<uint8_t> Expected = Bytes(16, 0xFF);
    std::fill_n(Expected.begin(), 8, 0xAA);
    EXPECT_EQ(S.Lib.Read(A, 16), Expected) << "the rest of the sector was erased too";
  }
}

// Three zeroed 4 KiB sectors start at 0x90100000. The one byte at 0x90101FFF lies in the middle
// sector (0x90101000 to 0x90101FFF), so only that sector is erased: it reads 0xFF except for 0x5A
// in its last byte, and its neighbours stay 0x00.
TEST(DevsimFlash, EraseTouchesOnlyTheSectorsOfTheWrite) {
  TDevsimFixture Sim;
  TSession S(Sim);
  ASSERT_EQ(S.Lib.Download(Sim.Folder(), 0x90100000, Bytes(0x3000, 0x00)), 0);
  // One byte at the end of the second 4 KiB sector.
  ASSERT_EQ(S.Lib.Download(Sim.Folder(), 0x90101FFF, Bytes(1, 0x5A)), 0);
  EXPECT_EQ(S.Lib.Read(0x90100000, 0x1000), Bytes(0x1000, 0x00));
  std::vector<uint8_t> Second = Bytes(0x1000, 0xFF);
  Second.back() = 0x5A;
  EXPECT_EQ(S.Lib.Read(0x90101000, 0x1000), Second);
  EXPECT_EQ(S.Lib.Read(0x90102000, 0x1000), Bytes(0x1000, 0x00));
}

// The last two Download arguments are skip-erase and verify. 0x0F lands on erased flash and
// verifies. 0xF0 without erase ANDs to 0x00, so verify reports a mismatch and the flash keeps
// 0x00. With erase, the same 0xF0 verifies.
TEST(DevsimFlash, VerifyReportsAMismatchAfterProgrammingWithoutErase) {
  TDevsimFixture Sim;
  TSession S(Sim);
  ASSERT_EQ(S.Lib.Download(Sim.Folder(), 0x90100000, Bytes(64, 0x0F), 0, 1), 0);
  EXPECT_NE(S.Lib.Download(Sim.Folder(), 0x90100000, Bytes(64, 0xF0), 1, 1), 0);
  EXPECT_EQ(S.Lib.Read(0x90100000, 64), Bytes(64, 0x00));
  EXPECT_EQ(S.Lib.Download(Sim.Folder(), 0x90100000, Bytes(64, 0xF0), 0, 1), 0);
}

// Sector numbers count from the base of the named flash. Internal sectors are 128 KiB from
// 0x08000000, so 0x08100000 is sector 8; NOR sectors are 4 KiB from 0x90000000, so 0x9000A000 is
// sector 10. A null flash name means the internal flash.
TEST(DevsimFlash, SectorEraseByIndexWithinTheNamedFlash) {
  TDevsimFixture Sim;
  TSession S(Sim);
  ASSERT_EQ(S.Lib.Download(Sim.Folder(), 0x08100000, Bytes(0x40000, 0x11)), 0); // sectors 8, 9
  ASSERT_EQ(S.Lib.Download(Sim.Folder(), 0x9000A000, Bytes(0x2000, 0x22)), 0);  // NOR 10, 11

  // Internal flash ends at 0x08200000, so its 128 KiB sectors run from 0 to 15 and 16 is out of
  // range. The whole request fails, and sector 9 keeps its data.
  unsigned Bad[] = {9, 16};
  EXPECT_NE(S.Lib.sectorErase(Bad, 2, nullptr), 0);
  EXPECT_EQ(S.Lib.Read(0x08120000, 4), Bytes(4, 0x11)) << "a bad number erases nothing";
  unsigned Nine[] = {9};
  // An unknown flash name fails as well.
  EXPECT_NE(S.Lib.sectorErase(Nine, 1, "NO_SUCH_FLASH"), 0);

  ASSERT_EQ(S.Lib.sectorErase(Nine, 1, nullptr), 0);
  EXPECT_EQ(S.Lib.Read(0x08100000, 4), Bytes(4, 0x11));
  EXPECT_EQ(S.Lib.Read(0x08120000, 0x20000), Bytes(0x20000, 0xFF));

  unsigned Eleven[] = {11};
  // NOR sector 11 covers 0x9000B000 to 0x9000BFFF, so sector 10 keeps its 0x22 bytes.
  ASSERT_EQ(S.Lib.sectorErase(Eleven, 1, "MX25U12835F_TESSERA"), 0);
  EXPECT_EQ(S.Lib.Read(0x9000A000, 0x1000), Bytes(0x1000, 0x22));
  EXPECT_EQ(S.Lib.Read(0x9000B000, 0x1000), Bytes(0x1000, 0xFF));
}

// Accesses not wholly inside one reachable memory fail and change nothing.
TEST(DevsimRanges, AccessOutsideOneMemoryFailsAndChangesNothing) {
  TDevsimFixture Sim;
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  ASSERT_TRUE(Lib.Choose("MX25U12835F_TESSERA"));
  const struct {
    uint32_t Address;
    uint32_t Size;
    const char* Why;
  } Cases[] = {
      {0x081FFFF0, 32, "past the end of internal flash"},
      {0x2001FFF0, 32, "past the end of a RAM"},
      {0x0000FFFF, 2, "past the end of the first RAM"},
      {0x40000000, 4, "nothing there"},
      {0x90FFFFFF, 2, "past the end of the NOR flash"},
      {0xA0000000, 4, "its loader is not chosen"},
      {0xFFFFFFF0, 32, "wraps around 4 GiB"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Why);
    unsigned char* Data = nullptr;
    EXPECT_NE(Lib.readMemory(C.Address, &Data, C.Size), 0);
    EXPECT_NE(Lib.Write(C.Address, Bytes(C.Size, 0)), 0);
    EXPECT_NE(Lib.Download(Sim.Folder(), C.Address, Bytes(C.Size, 0)), 0);
  }
  // The in-range halves of the straddling cases still hold erased flash and zeroed RAM, so the
  // failed writes and downloads left no partial data.
  EXPECT_EQ(Lib.Read(0x081FFFF0, 16), Bytes(16, 0xFF));
  EXPECT_EQ(Lib.Read(0x90FFFFFF, 1), Bytes(1, 0xFF));
  EXPECT_EQ(Lib.Read(0x2001FFF0, 16), Bytes(16, 0x00));
}

// The [Ram] Debug setting lists words that are placed in order from 0x2001FF00, and the rest of
// the 32 bytes stays zero. At each of the four RAM addresses, 0x0F followed by 0xF0 leaves 0xF0,
// where flash would give 0x00.
TEST(DevsimRam, PlainWritesAndDebugWordsFromSettings) {
  TDevsimFixture Sim;
  Sim.Set("Ram", "Debug", "0x12345678,2,3");
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  std::vector<uint8_t> Debug = Lib.Read(0x2001FF00, 32);
  EXPECT_EQ(Word(Debug, 0), 0x12345678u);
  EXPECT_EQ(Word(Debug, 4), 2u);
  EXPECT_EQ(Word(Debug, 8), 3u);
  EXPECT_EQ(Word(Debug, 28), 0u);
  for (uint32_t A : {0x00000000u, 0x20000000u, 0x240FFFF0u, 0x30000000u}) {
    SCOPED_TRACE(A);
    ASSERT_EQ(Lib.Write(A, Bytes(16, 0x0F)), 0);
    ASSERT_EQ(Lib.Download(Sim.Folder(), A, Bytes(16, 0xF0), 1), 0);
    EXPECT_EQ(Lib.Read(A, 16), Bytes(16, 0xF0)) << "RAM takes the bytes as they are";
  }
}

// Without a [Ram] Debug setting only the first eight bytes are set. The resize pads the
// expectation with zeros to the 32 bytes read.
TEST(DevsimRam, DefaultDebugWords) {
  TDevsimFixture Sim;
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  std::vector<uint8_t> Debug = Lib.Read(0x2001FF00, 32);
  std::vector<uint8_t> Expected = {0x01, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE};
  Expected.resize(32, 0);
  EXPECT_EQ(Debug, Expected);
}

// setExternalLoaderPath fills a record at fixed byte offsets: the full path at 0, the name at 200,
// base 0xA0000000 at 304, size 0x10000000 (256 MiB) at 308 and the value 1 at 316. At 320 is a
// pointer to a pair of values: 0x10000000 / 0x10000 = 4096, then 0x10000.
TEST(DevsimLoaders, RecordDescribesTheLoaderMemory) {
  TDevsimFixture Sim;
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  unsigned char* Info = nullptr;
  Lib.setExternalLoaderPath("MT29F2G_TESSERA.stldr", &Info);
  ASSERT_NE(Info, nullptr);
  // memcpy reads a 32-bit value at any offset without alignment or aliasing trouble, in host byte
  // order.
  auto U32 = [&](size_t Offset) {
    uint32_t V;
    std::memcpy(&V, Info + Offset, 4);
    return V;
  };
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Info)),
            (fs::path(Sim.Folder()) / "bin" / "ExternalLoader" / "MT29F2G_TESSERA.stldr").string());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Info + 200)), "MT29F2G_TESSERA");
  EXPECT_EQ(U32(304), 0xA0000000u);
  EXPECT_EQ(U32(308), 0x10000000u);
  EXPECT_EQ(U32(316), 1u);
  uint32_t* Sectors = nullptr;
  // The pointer itself is copied out with memcpy for the same reason.
  std::memcpy(&Sectors, Info + 320, sizeof Sectors);
  ASSERT_NE(Sectors, nullptr);
  EXPECT_EQ(Sectors[0], 0x10000000u / 0x10000u);
  EXPECT_EQ(Sectors[1], 0x10000u);
}

// Choosing a loader maps its memory. removeExternalLoader unmaps it by name, and deleteLoaders
// unmaps both chosen loaders. A full file path chooses a loader as well as a bare name does.
TEST(DevsimLoaders, MemoryIsReachableOnlyWhileItsLoaderIsChosen) {
  TDevsimFixture Sim;
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  unsigned char* Data = nullptr;
  EXPECT_NE(Lib.readMemory(0x90000000, &Data, 4), 0);
  ASSERT_TRUE(Lib.Choose("MX25U12835F_TESSERA"));
  EXPECT_EQ(Lib.readMemory(0x90000000, &Data, 4), 0);
  Lib.removeExternalLoader("MX25U12835F_TESSERA");
  EXPECT_NE(Lib.readMemory(0x90000000, &Data, 4), 0);
  // A full path to the file works as well as the bare name.
  ASSERT_TRUE(Lib.Choose((Sim.Folder() + "/bin/ExternalLoader/MX25U12835F_TESSERA.stldr").c_str()));
  ASSERT_TRUE(Lib.Choose("MT29F2G_TESSERA"));
  EXPECT_EQ(Lib.readMemory(0x90000000, &Data, 4), 0);
  EXPECT_EQ(Lib.readMemory(0xA0000000, &Data, 4), 0);
  Lib.deleteLoaders();
  EXPECT_NE(Lib.readMemory(0x90000000, &Data, 4), 0);
  EXPECT_NE(Lib.readMemory(0xA0000000, &Data, 4), 0);
}

// Three failures are traced, each with its own result. RefuseLoader refuses an existing loader,
// the second name has no file, and a file holding only an Address line is invalid. The trace shows
// .stldr appended to each bare name.
TEST(DevsimLoaders, MissingRefusedAndMalformedLoadersGiveNoRecord) {
  TDevsimFixture Sim;
  Sim.Set("Faults", "RefuseLoader", "MT29F2G_TESSERA");
  std::ofstream(Sim.Folder() + "/bin/ExternalLoader/BROKEN.stldr") << "Address=0x90000000\n";
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  EXPECT_FALSE(Lib.Choose("MT29F2G_TESSERA"));
  EXPECT_FALSE(Lib.Choose("NOT_THERE"));
  EXPECT_FALSE(Lib.Choose("BROKEN"));
  EXPECT_TRUE(Lib.Choose("MX25U12835F_TESSERA"));
  std::vector<std::string> Lines = Sim.TraceLines();
  // Requiring at least four lines keeps the end-relative indexes valid. The last line belongs to
  // the successful choice and is not checked.
  ASSERT_GE(Lines.size(), 4u);
  EXPECT_EQ(Lines[Lines.size() - 4], "setExternalLoaderPath path=MT29F2G_TESSERA.stldr -> refused");
  EXPECT_EQ(Lines[Lines.size() - 3], "setExternalLoaderPath path=NOT_THERE.stldr -> missing");
  EXPECT_EQ(Lines[Lines.size() - 2], "setExternalLoaderPath path=BROKEN.stldr -> invalid");
}

// One device across loads: what one load programs, the next one reads.
TEST(DevsimState, FlashPersistsAcrossLoadsInSparseInvertedFiles) {
  // I * 7 + 3 wraps modulo 256, so neighbouring bytes differ and a shifted read-back would not
  // match. 70000 bytes span more than one 64 KiB NAND sector.
  TDevsimFixture Sim;
  std::vector<uint8_t> Data(70000);
  for (size_t I = 0; I < Data.size(); ++I)
    Data[I] = static_cast<uint8_t>(I * 7 + 3);
  {
    TSession S(Sim);
    ASSERT_EQ(S.Lib.Download(Sim.Folder(), 0x90100000, Data), 0);
    ASSERT_EQ(S.Lib.Download(Sim.Folder(), 0x08100000, Data), 0);
    ASSERT_EQ(S.Lib.Download(Sim.Folder(), 0xA3000000, Data), 0);
  }
  {
    TSession S(Sim);
    EXPECT_EQ(S.Lib.Read(0x90100000, 70000), Data);
    EXPECT_EQ(S.Lib.Read(0x08100000, 70000), Data);
    EXPECT_EQ(S.Lib.Read(0xA3000000, 70000), Data);
  }
  // ReadDevice, called without any session, reads the same state files.
  EXPECT_EQ(Sim.ReadDevice(0x90100000, 70000), Data) << "the fixture sees the same device";

  // The NAND state file takes the full 256 MiB size from its loader record.
  const fs::path Large = fs::path(Sim.StateFolder()) / "MT29F2G_TESSERA.bin";
  EXPECT_EQ(fs::file_size(Large), 0x10000000u);
#ifndef _WIN32 // the blocks a file takes are counted by stat on POSIX systems only
  struct stat St {};
  ASSERT_EQ(stat(Large.c_str(), &St), 0);
  // st_blocks counts 512-byte units, so less than 4 MiB allocated means the unwritten parts of the
  // file are holes.
  EXPECT_LT(St.st_blocks * 512, 4 * 1024 * 1024) << "a mostly erased flash stays sparse";
#endif
  std::ifstream In(fs::path(Sim.StateFolder()) / "MX25U12835F_TESSERA.bin", std::ios::binary);
  // The file offset is the address minus the NOR base 0x90000000. Data[0] is 3, so the file holds
  // 0xFC. Inverted storage turns an erased 0xFF byte into 0x00 in the file, which is what a hole
  // reads as.
  In.seekg(0x100000);
  EXPECT_EQ(static_cast<uint8_t>(In.get()), static_cast<uint8_t>(~Data[0])) << "stored inverted";
}

// The device is written through the fixture before the session starts. The pre-written 5000-byte
// file checks that a save truncates, and the failing save at an unmapped address must leave that
// file as it was.
TEST(DevsimState, SaveMemoryToFileWritesExactlyTheBytesRead) {
  TDevsimFixture Sim;
  Sim.WriteDevice(0x90100000, Bytes(100, 0x42));
  TSession S(Sim);
  // A name outside ASCII arrives as wide text and must reach the disk intact.
  fs::path File = fs::path(Sim.Folder()) / fs::path(u8"t\u00e9mp \u6570.bin");
  // The wide path widens each char of the folder and appends the same name as File, so both name
  // one file.
  std::wstring Wide =
      std::wstring(Sim.Folder().begin(), Sim.Folder().end()) + L"/t\u00e9mp \u6570.bin";
  std::ofstream(File, std::ios::binary) << std::string(5000, 'x');
  ASSERT_EQ(S.Lib.saveMemoryToFile(0x90100000, 100, Wide.c_str()), 0);
  EXPECT_EQ(FileBytes(File), Bytes(100, 0x42)) << "replaces the longer file";
  EXPECT_NE(S.Lib.saveMemoryToFile(0x40000000, 100, Wide.c_str()), 0);
  EXPECT_EQ(FileBytes(File), Bytes(100, 0x42)) << "a failed read leaves the file alone";
}

// Describes one boot-firmware setup. A negative ConfigVersion asks for no CFG record, and Name
// becomes the test name.
struct TBootCase {
  const char* Name;
  uint32_t ResetVector;
  int ConfigVersion;
  uint32_t Region1[2];
  uint32_t Legacy;
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const TBootCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class DevsimBoot : public testing::TestWithParam<TBootCase> {};

// The firmware's block at its reset handler, as the region discovery reads it.
TEST_P(DevsimBoot, BlockAtTheResetHandlerCarriesTheSettings) {
  const TBootCase& C = GetParam();
  TDevsimFixture Sim;
  char Text[64];
  // 64 chars are enough for the longest text: two 10-character hex words and a comma.
  std::snprintf(Text, sizeof Text, "0x%08X", C.ResetVector);
  Sim.Set("Boot", "ResetVector", Text);
  Sim.Set("Boot", "ConfigVersion", std::to_string(C.ConfigVersion));
  std::snprintf(Text, sizeof Text, "0x%08X,0x%08X", C.Region1[0], C.Region1[1]);
  Sim.Set("Boot", "Region1", Text);
  Sim.Set("Boot", "Region2", "0,0");
  std::snprintf(Text, sizeof Text, "0x%08X", C.Legacy);
  Sim.Set("Boot", "LegacyRegionAddress", Text);

  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  EXPECT_EQ(Word(Lib.Read(0x08000004, 4), 0), C.ResetVector);
  std::vector<uint8_t> B = Lib.Read(C.ResetVector & ~1u, 136);
  EXPECT_EQ(Word(B, 12), C.Legacy);
  bool HasRecord = B[64] == 'C' && B[65] == 'F' && B[66] == 'G';
  EXPECT_EQ(HasRecord, C.ConfigVersion >= 0);
  if (HasRecord) {
    EXPECT_EQ(B[67], C.ConfigVersion);
    EXPECT_EQ(Word(B, 68), C.Region1[0]);
    EXPECT_EQ(Word(B, 72), C.Region1[1]);
    for (size_t Offset = 76; Offset < 100; Offset += 4)
      EXPECT_EQ(Word(B, Offset), 0u);
  }
}

// HandlerOnVectorTable puts the block at 0x08000000 itself, so its fields must coexist with the
// reset vector at offset 4. ThumbBitClear already has bit 0 at 0, and its 136 bytes end at
// 0x0803FFFE.
INSTANTIATE_TEST_SUITE_P(
    Firmware, DevsimBoot,
    testing::Values(TBootCase{"Version3", 0x08010001, 3, {0x00240400, 0x00003C00}, 0xFFFFFFFF},
                    TBootCase{"Version2", 0x0801A001, 2, {0x90100000, 0x00F00000}, 0xFFFFFFFF},
                    TBootCase{"Legacy", 0x0801A001, -1, {0, 0}, 0x90000000},
                    TBootCase{"LegacyErased", 0x0801A001, -1, {0, 0}, 0xFFFFFFFF},
                    TBootCase{"HandlerOnVectorTable", 0x08000001, 3, {0x400000, 0x10000}, 0},
                    TBootCase{"ThumbBitClear", 0x0803FF76, 1, {0x90000000, 0x1000}, 0}),
    [](const testing::TestParamInfo<TBootCase>& I) { return std::string(I.param.Name); });

// The fixture's ReadDevice creates the internal flash with the default vector 0x08010001. A
// ResetVector set afterwards leaves the existing flash as it is.
TEST(DevsimState, BootSettingsApplyOnlyWhenTheFlashIsCreated) {
  TDevsimFixture Sim;
  EXPECT_EQ(Word(Sim.ReadDevice(0x08000004, 4), 0), 0x08010001u);
  Sim.Set("Boot", "ResetVector", "0x0801A001");
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  EXPECT_EQ(Word(Lib.Read(0x08000004, 4), 0), 0x08010001u);
}
