/*
 * Checks the user-facing sentences built for failures of the programmer library, a missing probe
 * and a programmer folder without the library. Each test compares whole strings, so any change to
 * the wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Files.h"
#include "programmer/CubeProgPaths.h"
#include "programmer/Installation.h"
#include "programmer/StatusText.h"
#include "support/TestFiles.h"

using namespace tesspack::programmer;
using tesspack::common::FromPath;
using tesspack::common::ToPath;

// The call name picks the opening phrase, such as "Reading the device's memory failed" for both
// SaveMemoryToFile and ReadMemory. The status picks the reason, and the code always closes the
// message in parentheses.
TEST(LibraryStatusMessage, SaysWhatFailedAndWhyWithTheCode) {
  const struct {
    const char* Method;
    int32_t Status;
    const char* Message;
  } Cases[] = {
      {"SaveMemoryToFile", -2,
       "Reading the device's memory failed: the addresses are not reachable; check the region "
       "and the external loader (-2)"},
      {"ReadMemory", -1,
       "Reading the device's memory failed: the probe has no connection to the device; check "
       "the cable between probe and device and the device's power (-1)"},
      {"DownloadFile", -4,
       "Writing the device's memory failed: the memory read back differs from what was "
       "written; the flash may be worn or protected (-4)"},
      {"DownloadFile", -3,
       "Writing the device's memory failed: the programmer library could not read or write a "
       "file; check the free space of the temporary folder (-3)"},
      {"ReadMemory", -6,
       "Reading the device's memory failed: the programmer library refused an argument; check "
       "the region, the external loader and the reset mode (-6)"},
      {"ConnectStLink", -7, "Connecting to the device failed: the operation was cancelled (-7)"},
      {"Reset", -8,
       "Resetting the device failed: the programmer library failed internally; try again after "
       "replugging the probe (-8)"},
      // Codes and calls without a sentence of their own keep the plain form.
      {"SaveMemoryToFile", -5,
       "Reading the device's memory failed: the programmer library reported an error (-5)"},
      {"NewCall", 7, "NewCall failed: the programmer library reported an error (7)"},
  };
  // Each case is run through the builder and then through the matcher, so the two functions must
  // keep agreeing on the format.
  for (const auto& C : Cases) {
    const std::string Message = LibraryStatusMessage(C.Method, C.Status);
    EXPECT_EQ(Message, C.Message) << C.Method << " " << C.Status;
    EXPECT_TRUE(IsLibraryStatusMessage(Message, C.Status));
    // A message must match only its own code: the -2 text is checked against -12 and has to be
    // rejected.
    EXPECT_FALSE(IsLibraryStatusMessage(Message, C.Status - 10));
  }
}

TEST(ProbeNotFoundMessage, AddsOneLineOfWhatToCheck) {
  const std::string Message = ProbeNotFoundMessage();
  EXPECT_EQ(Message, std::string("ST-LINK adapter not found\n") + ProbeAccessHint());
  // Searching for a newline after the first one must find nothing, so ProbeAccessHint itself may
  // not contain a line break.
  EXPECT_EQ(Message.find('\n', Message.find('\n') + 1), std::string::npos); // two lines
#ifndef _WIN32
  // Outside Windows the hint has to point at the udev rules and at the manual page.
  EXPECT_NE(Message.find("udev"), std::string::npos);
  EXPECT_NE(Message.find("man tesspack-cli"), std::string::npos);
#endif
}

// The suggestion is made when the folder's last component is "lib" or "bin", in any case and with
// or without a trailing slash. "library" does not count, and the tool root itself gets no
// suggestion.
TEST(MissingLibraryMessage, NamesTheFileAndSuggestsTheParentOfLibOrBin) {
  TTempFolder Temp;
  const std::string Root = Temp / "tool";
  const std::string Looked = " does not hold the programmer library (looked for ";
  const struct {
    std::string Folder;
    std::string Suggestion; // empty: none
  } Cases[] = {
      {Root, ""},
      {Temp / "tool/lib", Root},
      {Temp / "tool/bin", Root},
      {Temp / "tool/BIN", Root},
      {Temp / "tool/lib/", Root},
      {Temp / "tool/library", ""},
  };
  for (const auto& C : Cases) {
    // The expected path comes from CubeProgrammerLibraryFile, so the test follows whatever file
    // name the platform uses.
    std::string Expected = "The programmer folder \"" + C.Folder + "\"" + Looked +
                           FromPath(CubeProgrammerLibraryFile(C.Folder)) + ")";
    if (!C.Suggestion.empty())
      Expected += "; give the installation folder above it, \"" + C.Suggestion + "\"";
    EXPECT_EQ(MissingLibraryMessage(C.Folder), Expected) << C.Folder;
  }
  // An empty folder gets a sentence of its own that names no path.
  EXPECT_EQ(MissingLibraryMessage(""),
            "No programmer folder given: give the installation folder of the programmer tool");
}
