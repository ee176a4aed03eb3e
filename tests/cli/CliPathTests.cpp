// Paths are text on the command line and in the log, and paths in between:
// what goes in must name the same files and come out byte for byte as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestFiles.h"

namespace {

const std::string Cli = TESSPACK_CLI_PATH;

// "Grüße 日本" and "été": two- and three-byte UTF-8, which the system's
// code page on Windows would turn into other names or "?".
const std::string Folder = "Gr\xC3\xBC\xC3\x9F"
                           "e \xE6\x97\xA5\xE6\x9C\xAC";
const std::string Name = "\xC3\xA9t\xC3\xA9.txt";

std::vector<std::string> LinesOf(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
    Lines.push_back(Text.substr(Start, End - Start));
  return Lines;
}

} // namespace

TEST(CliPaths, NamesBeyondAsciiGoInAndComeBackOut) {
  TTempFolder Temp;
  const std::string Root = Temp / Folder;
  WriteFile(Root + "/in/" + Name, PatternData(100, 1));
  const std::string Image = Root + "/" + Name + ".img";

  const TRunResult Build = RunProgram(Cli, {"build", Root + "/in", Image});
  ASSERT_EQ(Build.ExitCode, 0) << Build.Out;
  ASSERT_GE(LinesOf(Build.Out).size(), 3u);
  EXPECT_EQ(LinesOf(Build.Out)[2].rfind(Name + " ", 0), 0u) << Build.Out;
  EXPECT_TRUE(PathExists(Image));

  const TRunResult Extract = RunProgram(Cli, {"extract", Image, Root + "/out"});
  ASSERT_EQ(Extract.ExitCode, 0) << Extract.Out;
  EXPECT_EQ(ReadFile(Root + "/out/" + Name), PatternData(100, 1));

  // A message names the path as it was typed; on Windows the program reads
  // every "/" of its arguments as the system's backslash.
  const auto Typed = [](std::string Path) {
#ifdef _WIN32
    std::replace(Path.begin(), Path.end(), '/', '\\');
#endif
    return Path;
  };
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } Failures[] = {
      {{"build", Root + "/missing", Image},
       "Cannot read folder \"" + Typed(Root + "/missing") + "\". No such file or directory"},
      {{"build", Root + "/in", Root + "/in"},
       "\"" + Typed(Root + "/in") + "\" is a folder; give an image file name"},
      {{"list", Root + "/in/" + Name},
       "\"" + Typed(Root + "/in/" + Name) + "\" is not a file-system image: it is empty"},
  };
  WriteFile(Root + "/in/" + Name, "");
  for (const auto& Failure : Failures) {
    const TRunResult R = RunProgram(Cli, Failure.Arguments);
    EXPECT_EQ(R.ExitCode, 1) << Failure.Message;
    const std::vector<std::string> Lines = LinesOf(R.Out);
    ASSERT_FALSE(Lines.empty()) << Failure.Message;
    EXPECT_EQ(Lines.back(), Failure.Message);
  }
}
