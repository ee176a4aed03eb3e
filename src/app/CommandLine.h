// The window program's command line, read before any window exists, so that
// "--version" and "--help" answer without a display.
#pragma once

#include <string>
#include <vector>

namespace tesspack::app {

enum class TCommandAction { Run, Version, Help, Error };

struct TCommandLine {
  TCommandAction Action = TCommandAction::Run;
  // "--screenshot FILE": the picture to save instead of running.
  std::string Screenshot;
  // For Error: the message, naming the argument.
  std::string Error;
};

// Arguments without the program name. Qt's own options ("-style Fusion",
// "-platform offscreen", ...) are passed over: the application reads them.
TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments);

// Without a display server to show the window on (Linux: neither DISPLAY
// nor WAYLAND_DISPLAY set, and a platform plugin that needs one), the line
// to print before ending with status 1; empty otherwise. Display_posix.cpp,
// Display_win32.cpp.
std::string MissingDisplayMessage(const std::vector<std::string>& Arguments);

// "tesspack <version>".
std::string VersionLine();
// What "--help" prints.
std::string UsageText();
// The project's version, from the build.
const char* ProgramVersion();

} // namespace tesspack::app
