#include "app/CommandLine.h"

#include <cstdlib>

namespace tesspack::app {

namespace {

std::string Variable(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? Value : "";
}

} // namespace

std::string MissingDisplayMessage(const std::vector<std::string>& Arguments) {
  // The platform plugin Qt will use: "-platform NAME" wins over the
  // environment. Those that draw elsewhere (offscreen, a frame buffer, VNC)
  // need no display server.
  std::string Platform = Variable("QT_QPA_PLATFORM");
  for (size_t I = 0; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    if ((Argument == "-platform" || Argument == "--platform") && I + 1 < Arguments.size())
      Platform = Arguments[I + 1];
    else if (Argument.rfind("-platform=", 0) == 0 || Argument.rfind("--platform=", 0) == 0)
      Platform = Argument.substr(Argument.find('=') + 1);
  }
  const bool NeedsServer =
      Platform.empty() || Platform.rfind("xcb", 0) == 0 || Platform.rfind("wayland", 0) == 0;
  if (!NeedsServer || !Variable("DISPLAY").empty() || !Variable("WAYLAND_DISPLAY").empty())
    return "";
  // Qt would abort with a message of its own about plugins; say what to do.
  return "tesspack: no display found (DISPLAY/WAYLAND_DISPLAY unset); the command-line program "
         "is tesspack-cli";
}

} // namespace tesspack::app
