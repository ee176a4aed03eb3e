#include "app/CommandLine.h"

namespace tesspack::app {

// A Windows session always has its desktop.
std::string MissingDisplayMessage(const std::vector<std::string>& Arguments) {
  (void)Arguments;
  return "";
}

} // namespace tesspack::app
