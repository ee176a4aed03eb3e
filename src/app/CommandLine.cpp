/*
 * Reads the window program's arguments and supplies its version and help texts. ParseCommandLine
 * walks the arguments once. It recognises its own options and passes over Qt's by matching their
 * names against two lists, so that the Qt application can read them later. The first "--version"
 * or "--help" ends the walk. Any argument it does not know yields an Error result whose message
 * ends with a hint to run "--help".
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <iterator>

#include "app/UserSettings.h"
#include "common/Version.h"

namespace tesspack::app {

namespace {

// Qt's own command-line options, as the application object reads them;
// those in the first list take the next argument as their value.
const char* const QtOptionsWithValue[] = {"platform",
                                          "platformpluginpath",
                                          "platformtheme",
                                          "plugin",
                                          "style",
                                          "stylesheet",
                                          "session",
                                          "display",
                                          "geometry",
                                          "qwindowgeometry",
                                          "qwindowtitle",
                                          "qwindowicon",
                                          "title",
                                          "name",
                                          "font",
                                          "fn",
                                          "bg",
                                          "background",
                                          "fg",
                                          "foreground",
                                          "btn",
                                          "button",
                                          "visual",
                                          "ncols",
                                          "cmap",
                                          "im",
                                          "inputstyle",
                                          "qmljsdebugger"};
// These take no value, so any "=" after one of them makes the option unknown.
const char* const QtOptionsAlone[] = {"reverse", "widgetcount", "nograb",
                                      "dograb",  "sync",        "testability"};

bool IsIn(const std::string& Name, const char* const* First, const char* const* Last) {
  return std::find_if(First, Last, [&](const char* Option) { return Name == Option; }) != Last;
}

} // namespace

const char* ProgramVersion() {
  return common::VersionText;
}

std::string VersionLine() {
  return std::string("tesspack ") + ProgramVersion();
}

std::string UsageText() {
  return "Usage: tesspack [OPTION]...\n"
         "Packs, unpacks and moves file-system images of the Tessera handheld (the window).\n"
         "\n"
         "  --screenshot FILE  save a picture of the window, as its settings set it up,\n"
         "                     to FILE (PNG) and end without saving the settings\n"
         "  --version          print the version and end\n"
         "  --help             print this help and end\n"
         "\n"
         "Qt's own options work as well, for example -style Fusion.\n"
         "The settings live in tesspack.ini beside the program when that file exists,\n" +
         UserSettingsHelpLine() +
         "\n"
         "The command-line program is tesspack-cli (tesspack-cli --help).\n";
}

// Fail returns a copy of Result with the error set, so the caller gets the Error action and the
// message in one step.
TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments) {
  TCommandLine Result;
  auto Fail = [&](const std::string& Message) {
    Result.Action = TCommandAction::Error;
    Result.Error = Message + "\nTry 'tesspack --help' for more information.";
    return Result;
  };
  for (size_t I = 0; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    if (Argument == "--version")
      Result.Action = TCommandAction::Version;
    else if (Argument == "--help" || Argument == "-h")
      Result.Action = TCommandAction::Help;
    else if (Argument == "--screenshot" || Argument.rfind("--screenshot=", 0) == 0) {
      // "--screenshot" is 12 characters, so a longer argument is the "--screenshot=" form and its
      // value starts at index 13. "--screenshot=shot.png" gives "shot.png".
      if (Argument.size() > 12)
        Result.Screenshot = Argument.substr(13);
      else if (I + 1 < Arguments.size())
        Result.Screenshot = Arguments[++I];
      // Reached for "--screenshot=" and for "--screenshot" as the last argument, unless an earlier
      // occurrence already set a name.
      if (Result.Screenshot.empty())
        return Fail("tesspack: option '--screenshot' needs a file name");
    } else if (Argument.size() > 1 && Argument[0] == '-') {
      // Qt reads "-style X", "--style X" and "-style=X" alike.
      std::string Name = Argument.substr(Argument[1] == '-' ? 2 : 1);
      // "style=Fusion" gives Equals 5 and Name "style". Without "=", substr with npos keeps the
      // whole name.
      const size_t Equals = Name.find('=');
      const bool HasValue = Equals != std::string::npos;
      Name = Name.substr(0, Equals);
      // A value option without "=" skips the next argument: "-style Fusion" passes over "Fusion".
      // As the last argument, the index runs past the end and the loop stops.
      if (IsIn(Name, std::begin(QtOptionsWithValue), std::end(QtOptionsWithValue))) {
        if (!HasValue)
          ++I;
      } else if (!IsIn(Name, std::begin(QtOptionsAlone), std::end(QtOptionsAlone)) || HasValue)
        return Fail("tesspack: unknown option '" + Argument + "'");
    } else
      return Fail("tesspack: unexpected argument '" + Argument + "'");
    // Version or help answers at once, so later arguments go unchecked, even ones that would fail.
    // "--version --help" prints the version.
    if (Result.Action == TCommandAction::Version || Result.Action == TCommandAction::Help)
      return Result;
  }
  // No arguments leave Action at Run with no screenshot.
  return Result;
}

} // namespace tesspack::app
