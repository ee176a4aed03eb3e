/*
 * Checks ParseCommandLine against a table of argument lists, and checks the version and usage
 * texts. Each case gives the expected action and screenshot file; the error text is compared only
 * for error cases, with the fixed hint line appended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "common/Version.h"

using namespace tesspack::app;

// Qt's options are accepted with their values, and "-style" works either separate or joined, while
// a flag such as "-reverse" rejects a joined value. An unknown option before "--version" still
// yields Error.
TEST(CommandLine, ActionsAndQtOptions) {
  const struct {
    std::vector<std::string> Arguments;
    TCommandAction Action;
    std::string Screenshot;
    std::string Error; // first line
  } Cases[] = {
      {{}, TCommandAction::Run, "", ""},
      {{"--version"}, TCommandAction::Version, "", ""},
      {{"--help"}, TCommandAction::Help, "", ""},
      {{"-h"}, TCommandAction::Help, "", ""},
      {{"--screenshot", "a.png"}, TCommandAction::Run, "a.png", ""},
      {{"--screenshot=b.png"}, TCommandAction::Run, "b.png", ""},
      // Qt's own options, with their values, are the application's.
      {{"-style", "Fusion", "--screenshot", "c.png"}, TCommandAction::Run, "c.png", ""},
      {{"-style=Fusion", "-platform", "offscreen", "-reverse"}, TCommandAction::Run, "", ""},
      {{"--platformtheme", "gtk3", "--version"}, TCommandAction::Version, "", ""},
      {{"--bogus"}, TCommandAction::Error, "", "tesspack: unknown option '--bogus'"},
      {{"-x", "--version"}, TCommandAction::Error, "", "tesspack: unknown option '-x'"},
      {{"-reverse=1"}, TCommandAction::Error, "", "tesspack: unknown option '-reverse=1'"},
      {{"file.bin"}, TCommandAction::Error, "", "tesspack: unexpected argument 'file.bin'"},
      {{"--screenshot"},
       TCommandAction::Error,
       "",
       "tesspack: option '--screenshot' needs a file name"},
  };
  // Failures are labelled with the first argument, or with "(none)" for the empty list.
  for (const auto& C : Cases) {
    const TCommandLine Line = ParseCommandLine(C.Arguments);
    const std::string Name = C.Arguments.empty() ? "(none)" : C.Arguments[0];
    EXPECT_EQ(Line.Action, C.Action) << Name;
    EXPECT_EQ(Line.Screenshot, C.Screenshot) << Name;
    if (C.Action == TCommandAction::Error) {
      EXPECT_EQ(Line.Error, C.Error + "\nTry 'tesspack --help' for more information.") << Name;
    }
  }
}

// Only checks that the usage text mentions these options, not how it is laid out.
TEST(CommandLine, VersionAndUsage) {
  EXPECT_EQ(VersionLine(), std::string("tesspack ") + tesspack::common::VersionText);
  EXPECT_NE(UsageText().find("--screenshot FILE"), std::string::npos);
  EXPECT_NE(UsageText().find("--version"), std::string::npos);
}
