// Names that could lose a file or mislead a reader: two names for one file,
// names a folder cannot hold, names that steer the terminal, and the
// temporary files of unfinished writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ImageTestUtil.h"
#include "common/CodePage.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Text.h"
#include "image/ImageBuilder.h"
#include "image/ImageListing.h"
#include "image/ImageNames.h"
#include "image/ImageReader.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"
#include "synthetic/ElfMaker.h"

using namespace tesspack::common;
using namespace tesspack::image;

namespace {

std::string Build(TTestHost& Host, const std::string& Input, const std::string& Output,
                  bool ConvertElf = true) {
  return ErrorOf([&] {
    TBuildOptions Options;
    Options.InputPath = Input;
    Options.OutputFile = Output;
    Options.ConvertElfToTqx = ConvertElf;
    Options.CompressTqx = false;
    BuildImage(Host, Options);
  });
}

std::string Extract(TTestHost& Host, const std::string& Image, const std::string& Output) {
  return ErrorOf([&] {
    TExtractOptions Options;
    Options.InputFile = Image;
    Options.OutputPath = Output;
    ExtractImage(Host, Options);
  });
}

// An image of the given names (Windows-1252), each file holding Data's
// text, or its own name when there is none.
std::string ImageOf(const std::vector<std::string>& Names, std::vector<std::string> Data = {}) {
  Data.resize(Names.size());
  std::string Directory, Files;
  for (size_t I = 0; I < Names.size(); ++I) {
    const std::string& Content = Data[I].empty() ? Names[I] : Data[I];
    Directory += RawEntry(Names[I], static_cast<uint32_t>(Content.size()),
                          0x400 + static_cast<uint32_t>(Files.size()));
    Files += Content + std::string(16 - Content.size() % 16, '\xFF');
  }
  return Directory + std::string(0x400 - Directory.size(), '\xFF') + Files;
}

// Whether the folder takes "A" and "a" for one name.
bool FolderIgnoresCase(const TTempFolder& Temp) {
  WriteFile(Temp / "CaseProbe", "");
  const bool Ignores = PathExists(Temp / "caseprobe");
  std::filesystem::remove(ToPath(Temp / "CaseProbe"));
  return Ignores;
}

bool HoldsRawControl(const std::string& Line) {
  return std::any_of(Line.begin(), Line.end(),
                     [](char C) { return static_cast<unsigned char>(C) < 0x20 || C == 0x7F; });
}

} // namespace

TEST(ImageNames, WindowsNameProblems) {
  const std::string Device = "a device name on Windows";
  const std::string Trailing = "Windows drops a dot or space at the end of a name";
  const struct {
    std::string Part, Problem;
  } Cases[] = {
      {"CON", Device},     {"con", Device},      {"Nul.txt", Device},  {"aux.tar.gz", Device},
      {"PRN", Device},     {"COM1", Device},     {"com9.log", Device}, {"LPT1", Device},
      {"lpt9", Device},    {"NUL .txt", Device}, {"trail.", Trailing}, {"trail ", Trailing},
      {"NUL.", Trailing},  {"...", Trailing},    {"COM0", ""},         {"COM10", ""},
      {"LPT", ""},         {"CONSOLE", ""},      {"xNUL", ""},         {"nul-device.txt", ""},
      {"con\xC3\xA9", ""}, {".hidden", ""},      {"a b.txt", ""},      {"readme.txt", ""},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(WindowsNameProblem(Case.Part), Case.Problem) << Case.Part;
}

TEST(ImageNames, ShownNamesHoldNoControlCharacter) {
  const struct {
    std::string Name, Shown;
  } Cases[] = {
      {"plain\\name.txt", "plain\\name.txt"},
      {"line\r\nDONE", "line\\x0D\\x0ADONE"},
      {"\x1B]0;title\x07.txt", "\\x1B]0;title\\x07.txt"},
      {"tab\there\x7F", "tab\\x09here\\x7F"},
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"}, // ü and ß stay
      {"c1\xC2\x9B"
       "31m",
       "c1\\x9B31m"},                   // U+009B, a control sequence start on some terminals
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"}, // U+00A0 is no control
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ShownName(Case.Name), Case.Shown);
    EXPECT_FALSE(HoldsRawControl(ShownName(Case.Name)));
    EXPECT_EQ(HoldsControlCharacter(Case.Name),
              Case.Name.find_first_of(std::string("\r\n\x1B\x07\t\x7F", 6)) != std::string::npos)
        << Case.Shown;
  }
}

TEST(ImageNames, TemporaryFileTargets) {
  const struct {
    std::string Name, Target;
  } Cases[] = {
      {"image.bin.Ab12Cd.tmp", "image.bin"},
      {"x.abcdef.tmp", "x"},
      {"big file.999999.tmp", "big file"},
      {".abcdef.tmp", ""},   // no target name
      {"x.abcde.tmp", ""},   // five
      {"x.abcdefg.tmp", ""}, // seven: "x.abcdefg" is no name of ours
      {"x.abc-ef.tmp", ""},  // not a letter or digit
      {"x.abcdefXtmp", ""},  // no ".tmp"
      {"x.abcdef.tmp.txt", ""},
      {"image.bin.tmp", ""},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(TemporaryFileTarget(Case.Name), Case.Target) << Case.Name;
}

TEST(ImageNames, FoldedNamesIgnoreCase) {
  EXPECT_EQ(FoldedName("A.TXT"), FoldedName("a.txt"));
  EXPECT_EQ(FoldedName("\xC3\x89t\xC3\xA9.txt"), FoldedName("\xC3\xA9T\xC3\x89.txt")); // Été
  EXPECT_EQ(FoldedName("DIR\\Hello.ELF.tqx"), FoldedName("dir\\hello.elf.TQX"));
  EXPECT_NE(FoldedName("a.txt"), FoldedName("b.txt"));
  EXPECT_NE(FoldedName("e.txt"), FoldedName("\xC3\xA9.txt"));
}

// Two inputs that give one name in the image stop Build before anything is
// written, naming both files.
TEST(BuildNames, TwoFilesForOneNameAreRefused) {
  const std::vector<uint8_t> Program = MakeElf({{0x24000000, std::vector<uint8_t>(64, 0x11)}});
  const struct {
    const char* What;
    std::string First, Second; // in image order
    std::string Name;          // the second one's name in the image
    bool NeedsCaseSensitiveFolder;
  } Cases[] = {
      {"case", "A.txt", "a.txt", "a.txt", true},
      {"accent", "\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", true},
      {"folder", "Dir/x.txt", "dir/X.txt", "dir\\X.txt", true},
      {"converted program", "hello.elf", "hello.elf.tqx", "hello.elf.tqx", false},
  };
  for (const auto& Case : Cases) {
    TTempFolder Temp;
    if (Case.NeedsCaseSensitiveFolder && FolderIgnoresCase(Temp))
      continue; // such a folder cannot hold the two files
    for (const std::string& Name : {Case.First, Case.Second}) {
      if (EndsText(".elf", Name))
        WriteFile(Temp / ("in/" + Name), Program);
      else
        WriteFile(Temp / ("in/" + Name), Name);
    }
    TTestHost Host;
    EXPECT_EQ(Build(Host, Temp / "in", Temp / "out.bin"),
              "Files \"" + (Temp / ("in/" + Case.First)) + "\" and \"" +
                  (Temp / ("in/" + Case.Second)) + "\" give one name in the image, \"" + Case.Name +
                  "\" (case is ignored there)")
        << Case.What;
    EXPECT_FALSE(PathExists(Temp / "out.bin")) << Case.What;
    EXPECT_TRUE(Host.Lines.empty()) << Case.What;
  }
  // Without conversion the program keeps its name: no clash.
  TTempFolder Temp;
  WriteFile(Temp / "in/hello.elf", Program);
  WriteFile(Temp / "in/hello.elf.tqx", "an earlier package");
  TTestHost Host;
  EXPECT_EQ(Build(Host, Temp / "in", Temp / "out.bin", false), "(no error)");
}

// POSIX folders hold names with control characters; an image never does.
TEST(BuildNames, ControlCharactersAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "needs names with control characters (POSIX)";
#else
  for (const std::string Name : {"line\nDONE.txt", "bell\x07", "esc\x1B[2J.txt", "del\x7F"}) {
    TTempFolder Temp;
    WriteFile(Temp / "in/a.txt", "fine");
    WriteFile(Temp / ("in/" + Name), "crafted");
    TTestHost Host;
    EXPECT_EQ(Build(Host, Temp / "in", Temp / "out.bin"),
              ShownName(Temp / ("in/" + Name)) + "\r\n\r\nFile name holds a control character");
    EXPECT_FALSE(PathExists(Temp / "out.bin"));
  }
#endif
}

// Entries Extract refuses: control characters everywhere, and on Windows
// the names its folders cannot hold (elsewhere those are written as they
// are). The entry before is written, nothing of the refused one.
TEST(ExtractNames, NamesAFolderCannotHold) {
  const struct {
    std::string Name;
    std::string Problem; // empty: fine
    bool WindowsOnly;
  } Cases[] = {
      {"line\nDONE.txt", "a control character", false},
      {"sub\\\x1B]0;title\x07", "a control character", false},
      {"del\x7F", "a control character", false},
      {"NUL", "a device name on Windows", true},
      {"con.txt", "a device name on Windows", true},
      {"sub\\Aux.h", "a device name on Windows", true},
      {"COM1\\x.txt", "a device name on Windows", true},
      {"lpt9.tar.gz", "a device name on Windows", true},
      {"trail.", "Windows drops a dot or space at the end of a name", true},
      {"trail ", "Windows drops a dot or space at the end of a name", true},
      {"sub.\\x.txt", "Windows drops a dot or space at the end of a name", true},
      {"COM10", "", false},
      {"console.txt", "", false},
  };
  for (const auto& Case : Cases) {
    TTempFolder Temp;
    WriteFile(Temp / "image.bin", ImageOf({"good.txt", Case.Name}));
    TTestHost Host;
    const bool Refused = !Case.Problem.empty() && (!Case.WindowsOnly || FoldersFollowWindowsNames);
    const std::string Shown = ShownName(Case.Name);
    EXPECT_EQ(Extract(Host, Temp / "image.bin", Temp / "out"),
              Refused ? "Invalid file name in image: " + Shown + " (" + Case.Problem + ")"
                      : "(no error)")
        << Shown;
    std::vector<std::string> Expected = {"good.txt"};
    if (!Refused) {
      std::string Path = Case.Name;
      std::replace(Path.begin(), Path.end(), '\\', '/');
      if (Path.find('/') != std::string::npos)
        Expected.push_back(Path.substr(0, Path.find('/') + 1));
      Expected.push_back(Path);
      std::sort(Expected.begin(), Expected.end());
      EXPECT_EQ(ReadFile(Temp / ("out/" + Path)), Case.Name);
    }
    EXPECT_EQ(ListTree(Temp / "out"), Expected) << Shown;
    for (const std::string& Line : Host.Lines)
      EXPECT_FALSE(HoldsRawControl(Line)) << Shown;
  }
}

// A crafted name must not print a line of its own or steer the terminal;
// the table stays aligned on the names as shown.
TEST(ListNames, ControlCharactersAreShownEscaped) {
  TTempFolder Temp;
  WriteFile(Temp / "image.bin",
            ImageOf({"a\r\nDONE\r\nERROR", "b\x1B]0;pwned\x07", "\x81\x9D.txt"}, {"1", "22", "3"}));
  TTestHost Host;
  ListImage(Host, Temp / "image.bin");
  ASSERT_EQ(Host.Lines.size(), 5u);
  const std::string Shown[] = {"a\\x0D\\x0ADONE\\x0D\\x0AERROR ", "b\\x1B]0;pwned\\x07 ",
                               "\\x81\\x9D.txt "};
  for (size_t I = 0; I < 3; ++I) {
    EXPECT_EQ(Host.Lines[I].substr(0, Shown[I].size()), Shown[I]);
    EXPECT_EQ(Host.Lines[I].size(), Host.Lines[0].size()) << Host.Lines[I];
    EXPECT_FALSE(HoldsRawControl(Host.Lines[I])) << Host.Lines[I];
  }
  EXPECT_EQ(Host.Lines[0], Shown[0] + "   0.00 KB");
  EXPECT_EQ(Host.Lines[4], "3 file(s)");
}

// Two entries whose targets are one file: the second is refused, naming
// both, and the first file keeps its data.
TEST(ExtractNames, TwoEntriesForOneFileAreRefused) {
  const struct {
    std::string First, Second;
    bool NeedsCaseIgnoringFolder;
  } Cases[] = {
      {"dir\\x.txt", "dir/x.txt", false},
      {"a\\b.txt", "a\\\\b.txt", false},
      {"A.txt", "a.txt", true},
      {"\xC9t\xE9.txt", "\xE9T\xC9.txt", true},
  };
  for (const auto& Case : Cases) {
    // Once into a new folder, once over the files of the first run.
    TTempFolder Temp;
    const bool Clash = !Case.NeedsCaseIgnoringFolder || FolderIgnoresCase(Temp);
    WriteFile(Temp / "image.bin", ImageOf({Case.First, Case.Second}, {"first", "second"}));
    for (int Run = 0; Run < 2; ++Run) {
      TTestHost Host;
      const std::string Error = Extract(Host, Temp / "image.bin", Temp / "out");
      if (!Clash) {
        EXPECT_EQ(Error, "(no error)") << ShownName(Case.Second);
        break;
      }
      EXPECT_EQ(Error, "Entries \"" + ShownName(AnsiToUtf8(Case.First)) + "\" and \"" +
                           ShownName(AnsiToUtf8(Case.Second)) + "\" of the image give one file")
          << ShownName(Case.Second) << " run " << Run;
      std::string First = Case.First;
      std::replace(First.begin(), First.end(), '\\', '/');
      EXPECT_EQ(ReadFile(Temp / ("out/" + AnsiToUtf8(First))), "first") << Run;
    }
  }
}

// A killed write leaves "<target>.XXXXXX.tmp" beside its target: Build
// leaves such files out, saying so, and keeps names that only look alike.
TEST(BuildNames, TemporaryFilesAreLeftOut) {
  TTempFolder Temp;
  for (const char* Name : {"a.txt", "notes.tmp", "b.txt.abcdefg.tmp", "c.txt.ab-12.tmp"})
    WriteFile(Temp / ("in/" + std::string(Name)), Name);
  for (const char* Name : {"big.bin.Ab12Cd.tmp", "sub/x.999999.tmp"})
    WriteFile(Temp / ("in/" + std::string(Name)), "a fragment");
  TTestHost Host;
  ASSERT_EQ(Build(Host, Temp / "in", Temp / "out.bin"), "(no error)");
  ASSERT_GE(Host.Lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(Host.Lines.begin(), Host.Lines.begin() + 2),
            (std::vector<std::string>{
                "Left out " + (Temp / "in/big.bin.Ab12Cd.tmp") +
                    " (a temporary file of an unfinished write)",
                "Left out " + (Temp / "in/sub/x.999999.tmp") +
                    " (a temporary file of an unfinished write)",
            }));
  TTestHost ExtractHost;
  ASSERT_EQ(Extract(ExtractHost, Temp / "out.bin", Temp / "out"), "(no error)");
  EXPECT_EQ(ListTree(Temp / "out"), (std::vector<std::string>{"a.txt", "b.txt.abcdefg.tmp",
                                                              "c.txt.ab-12.tmp", "notes.tmp"}));
}

// Extract removes the temporary file a killed Extract left beside a file
// it writes again, and nothing else: not another file's, not one it wrote.
TEST(ExtractNames, OwnLeftoverTemporaryFilesAreRemoved) {
  TTempFolder Temp;
  WriteFile(Temp / "image.bin", ImageOf({"a.txt", "b.txt.Ab12Cd.tmp", "b.txt", "sub\\c.txt"},
                                        {"new a", "an entry of the image", "new b", "new c"}));
  WriteFile(Temp / "out/a.txt", "old a");
  WriteFile(Temp / "out/a.txt.Xy12Z9.tmp", "fragment of a");
  WriteFile(Temp / "out/a.txt.Qq11Ww.tmp", "another fragment of a");
  WriteFile(Temp / "out/b.txt.Ab12Cd.tmp", "fragment of b");
  WriteFile(Temp / "out/sub/c.txt.000000.tmp", "fragment of c");
  WriteFile(Temp / "out/other.txt.Qw34Er.tmp", "not ours to remove");
  TTestHost Host;
  ASSERT_EQ(Extract(Host, Temp / "image.bin", Temp / "out"), "(no error)");
  EXPECT_EQ(ListTree(Temp / "out"),
            (std::vector<std::string>{"a.txt", "b.txt", "b.txt.Ab12Cd.tmp", "other.txt.Qw34Er.tmp",
                                      "sub/", "sub/c.txt"}));
  EXPECT_EQ(ReadFile(Temp / "out/a.txt"), "new a");
  EXPECT_EQ(ReadFile(Temp / "out/b.txt.Ab12Cd.tmp"), "an entry of the image");
}
