// How Build reads its input folder: through the system's own calls, so that
// long and verbatim ("\\?\") paths give their own files, and without the
// files Windows marks both hidden and system.
#include <gtest/gtest.h>

#include "ImageTestUtil.h"
#include "common/Files.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "image/ImageBuilder.h"
#include "image/ImageDirectory.h"
#include "support/FileAttributes.h"
#include "support/LogLines.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace tesspack::common;
using namespace tesspack::image;

namespace {

// The names stored in the image file, in image order.
std::vector<std::string> ImageNames(const std::string& ImageFile) {
  TMemoryStream Stream = StreamOf(ReadFile(ImageFile));
  TDirectoryInfo Info;
  std::vector<std::string> Names;
  for (const TDirectoryEntry& Entry : ReadDirectoryEntries(Stream, Info))
    Names.push_back(Entry.Name);
  return Names;
}

void Build(TTestHost& Host, const std::string& Input, const std::string& Output) {
  TBuildOptions Options;
  Options.InputPath = Input;
  Options.OutputFile = Output;
  BuildImage(Host, Options);
}

} // namespace

// A folder deeper than 260 characters, given as it is and (Windows) in the
// verbatim form, is packed with its own files; the current folder holds
// other files, which a reader that lost the path would pack instead.
TEST(BuildFolder, LongAndVerbatimPathsGiveTheirOwnFiles) {
  TTempFolder Temp;
  std::string Deep = Temp / "in";
  for (char Letter : std::string("abcde"))
    Deep += Platform::PathDelim + std::string(60, Letter);
  ASSERT_GT(Deep.size(), 260u);
  WriteFile(Deep + Platform::PathDelim + "one.txt", "1");
  WriteFile(Deep + Platform::PathDelim + "sub" + Platform::PathDelim + "two.txt", "22");
  WriteFile(Temp / "cwd/stray.txt", "stray");
  const std::filesystem::path Previous = Platform::GetCurrentDir();
  ASSERT_TRUE(Platform::SetCurrentDir(ToPath(Temp / "cwd")));

  std::vector<std::string> Inputs = {Deep};
#ifdef _WIN32
  Inputs.push_back("\\\\?\\" + Deep);
#endif
  for (size_t I = 0; I < Inputs.size(); ++I) {
    SCOPED_TRACE(Inputs[I]);
    TTestHost Host;
    const std::string Output = Temp / ("out" + std::to_string(I) + ".bin");
    EXPECT_NO_THROW(Build(Host, Inputs[I], Output));
    EXPECT_EQ(ImageNames(Output), (std::vector<std::string>{"one.txt", "sub\\two.txt"}));
  }
  Platform::SetCurrentDir(Previous);
}

// Files marked hidden and system are the system's (desktop.ini, Thumbs.db):
// left out with one log line each. Hidden alone or system alone is the
// user's choice and packed; so is every file on systems without the marks.
TEST(BuildFolder, HiddenSystemFilesAreLeftOut) {
  TTempFolder Temp;
  const struct {
    const char* Name;
    bool Hidden, System;
  } Files[] = {
      {"desktop.ini", true, true}, {"sub/Thumbs.db", true, true}, {"hidden.txt", true, false},
      {"system.txt", false, true}, {"plain.txt", false, false},
  };
  bool Marked = true;
  for (const auto& File : Files) {
    WriteFile(Temp / (std::string("in/") + File.Name), File.Name);
    Marked = SetHiddenSystem(Temp / (std::string("in/") + File.Name), File.Hidden, File.System) &&
             Marked;
  }
  TTestHost Host;
  Build(Host, Temp / "in", Temp / "out.bin");
  if (!Marked) {
    EXPECT_EQ(ImageNames(Temp / "out.bin"),
              (std::vector<std::string>{"desktop.ini", "hidden.txt", "plain.txt", "sub\\Thumbs.db",
                                        "system.txt"}));
    return;
  }
  EXPECT_EQ(ImageNames(Temp / "out.bin"),
            (std::vector<std::string>{"hidden.txt", "plain.txt", "system.txt"}));
  EXPECT_EQ(
      LinesStartingWith(Host.Lines, "Left out "),
      (std::vector<std::string>{"Left out (hidden system file): " + (Temp / "in/desktop.ini"),
                                "Left out (hidden system file): " + (Temp / "in/sub/Thumbs.db")}));
}
