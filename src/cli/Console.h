// The console the command-line program runs in: Ctrl-C as the abort
// request, and what the progress bar needs to know about the terminal.
// Console_posix.cpp / Console_win32.cpp.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace Console {

// From now on the first Ctrl-C sets the interrupt flag instead of ending the
// program; a second one ends it as usual.
void InstallInterruptHandler();
bool IsInterrupted();
void ClearInterrupt();

// Whether the stream is an interactive terminal.
bool IsTerminal(std::FILE* Stream);
// Columns of the terminal behind the stream; 0 when unknown.
int TerminalWidth(std::FILE* Stream);

// The command line as UTF-8, program name first (Windows hands main() its
// arguments in the ANSI code page).
std::vector<std::string> Arguments(int argc, char** argv);

} // namespace Console
