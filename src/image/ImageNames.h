// The rules for names that go into an image or come out of one: which names
// a folder can hold, when two names are one, and how a name is shown.
#pragma once

#include <string>

namespace tesspack::image {

// Whether the folders Extract writes follow Windows' name rules (device
// names, no trailing dot or space); chosen by system.
extern const bool FoldersFollowWindowsNames;

// Whether the text holds a control character (a byte below 0x20, or 0x7F):
// such a name in a log could end the line or steer the terminal.
bool HoldsControlCharacter(const std::string& Text);

// The text with every control character, C1 ones (U+0080 to U+009F) among
// them, written as "\xHH", so a shown name is one line that moves nothing.
std::string ShownName(const std::string& Text);

// Why a folder under Windows' rules cannot hold a file or folder of this
// name (one part of a path, without separators): a device name (CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case, with any extension),
// or a name ending in a dot or a space, which Windows drops. Empty when the
// name is fine.
std::string WindowsNameProblem(const std::string& Part);

// For a name of the form "<target>.XXXXXX.tmp" (six letters or digits: the
// temporary files that Build, Extract and Download write beside their
// target before it takes the target's place), the target's name; empty
// for every other name.
std::string TemporaryFileTarget(const std::string& FileName);

// One text for names that are one file where case is ignored (Unicode's
// simple case folding, the same in every locale); UTF-8 in.
std::u16string FoldedName(const std::string& Name);

} // namespace tesspack::image
