// What the About box shows: its text, the licence behind its details
// button, and the program's icon.
#pragma once

#include <string>

#include <QIcon>

namespace tesspack::app {

// The caption, an empty line, the version, an empty line and the licence's
// name. The message box shows its text literally, so an "&" needs no
// doubling.
std::string AboutText(const std::string& Caption);
// The licence's full text, shown in the About box's details.
std::string LicenceText();
// The program's icon (also the desktop entry's).
QIcon ApplicationIcon();

} // namespace tesspack::app
