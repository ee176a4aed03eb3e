// The console the command-line program runs in: Ctrl-C and termination as
// the abort request, standard input for the window's child, and what the
// progress bar needs to know about the terminal.
// Console_posix.cpp / Console_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace tesspack::cli {

namespace Console {

// Why the program was asked to stop.
enum class TStopRequest {
  None,
  Interrupt, // Ctrl-C (SIGINT)
  Terminate, // SIGTERM, or the console window closed (Windows)
};

// From now on the first Ctrl-C or termination request sets the stop request
// instead of ending the program; a second one ends it as usual. A write to
// a closed pipe fails with an error instead of ending the program.
void InstallInterruptHandler();
bool IsInterrupted();
TStopRequest StopRequest();
void ClearInterrupt();
// Called once the operation has cleaned up: a closing console (Windows)
// waits for this before the system ends the program.
void OperationFinished();

// Whether a failed write's errno says the reader has gone (a closed pipe,
// as in "tesspack-cli list x.img | head"); never on Windows, which has no
// such signal to end by.
bool IsClosedPipe(int Errno);
// Ends the program as a closed pipe ends other programs: by SIGPIPE (the
// shell shows status 141), without a message.
void EndByClosedPipe();

// Reads what standard input has, blocking; 0 at its end or on an error.
size_t ReadInput(char* Buffer, size_t Size);

// Whether the stream is an interactive terminal.
bool IsTerminal(std::FILE* Stream);
// Columns of the terminal behind the stream; 0 when unknown.
int TerminalWidth(std::FILE* Stream);

// The command line as UTF-8, program name first (Windows hands main() its
// arguments in the ANSI code page).
std::vector<std::string> Arguments(int argc, char** argv);

} // namespace Console

} // namespace tesspack::cli
