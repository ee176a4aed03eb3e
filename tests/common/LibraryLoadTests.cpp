// Loading a dynamic library by path: where its own dependencies come from,
// and what a file that cannot be loaded is reported as.
#include <gtest/gtest.h>

#include "common/Files.h"
#include "common/Platform.h"
#include "support/TestFiles.h"

using namespace tesspack::common;

namespace {

// The start of a Windows program file: the MZ stub pointing at a PE header
// for the given processor, nothing else.
std::string PeHeader(uint16_t Machine) {
  std::string File(512, '\0');
  File[0] = 'M';
  File[1] = 'Z';
  File[0x3C] = 0x40;
  File.replace(0x40, 4, std::string("PE\0\0", 4));
  File[0x44] = static_cast<char>(Machine & 0xFF);
  File[0x45] = static_cast<char>(Machine >> 8);
  return File;
}

} // namespace

// The library's dependency lies under one name beside the library and beside
// the program: the library's copy must win (current programmer libraries
// bring their own Qt, which the window's folder holds in another version).
TEST(LoadLibrary, DependenciesComeFromTheLibraryFolder) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX loaders never search the program's folder";
#else
  // Both copies are in place, or the test would show nothing.
  ASSERT_TRUE(std::filesystem::is_regular_file(Platform::GetExeFolder() / "searchdep.dll"));
  ASSERT_TRUE(
      std::filesystem::is_regular_file(ToPath(STANDIN_LIBRARY).parent_path() / "searchdep.dll"));
  int Error = 0;
  std::string Text;
  void* Library = Platform::LoadLibrary(STANDIN_LIBRARY, Error, Text);
  ASSERT_NE(Library, nullptr) << Text;
  auto Dependency =
      reinterpret_cast<const char* (*)()>(Platform::GetProcAddress(Library, "StandInDependency"));
  ASSERT_NE(Dependency, nullptr);
  EXPECT_STREQ(Dependency(), "library");
  Platform::FreeLibrary(Library);
#endif
}

// A library for another processor is refused from its header, naming the
// file; any other failure names the file too, never a bare "%1".
TEST(LoadLibrary, FailuresNameTheFile) {
  TTempFolder Temp;
  const std::string NotALibrary = Temp / "notes.dll";
  WriteFile(NotALibrary, "plain text, no library");
  int Error = 0;
  std::string Text;
  EXPECT_EQ(Platform::LoadLibrary(NotALibrary, Error, Text), nullptr);
  EXPECT_NE(Error, 0);
  EXPECT_FALSE(Platform::IsLibraryMissing(Error));
  EXPECT_NE(Text.find(NotALibrary), std::string::npos) << Text;
  EXPECT_EQ(Text.find("%1"), std::string::npos) << Text;

  const std::string Missing = Temp / "missing.dll";
  EXPECT_EQ(Platform::LoadLibrary(Missing, Error, Text), nullptr);
  EXPECT_TRUE(Platform::IsLibraryMissing(Error)) << Error << " " << Text;

#ifdef _WIN32
  const struct {
    uint16_t Machine;
    std::string Expected;
  } Cases[] = {
      {0x014C, "is a 32-bit library; this program is 64-bit and can only load a 64-bit one"},
      {0xAA64, "is a library for another processor (machine type AA64)"},
  };
  for (const auto& Case : Cases) {
    const std::string Foreign = Temp / "foreign.dll";
    WriteFile(Foreign, PeHeader(Case.Machine));
    EXPECT_EQ(Platform::LoadLibrary(Foreign, Error, Text), nullptr);
    EXPECT_EQ(Text, "\"" + Foreign + "\" " + Case.Expected);
    EXPECT_FALSE(Platform::IsLibraryMissing(Error));
  }
#else
  (void)PeHeader;
#endif
}
