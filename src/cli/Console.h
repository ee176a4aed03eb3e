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

// Moves standard output out of everyone else's reach: returns a stream on a
// duplicate of it, and points standard output (descriptor 1; on Windows the
// standard handle and the C runtime's stream too) at standard error, so
// that whatever a loaded library prints goes there. Null, with the
// system's reason in ErrorText, when it cannot.
std::FILE* TakeStandardOutput(std::string& ErrorText);

// Whether the stream is an interactive terminal.
bool IsTerminal(std::FILE* Stream);
// Columns of the terminal behind the stream; 0 when unknown.
int TerminalWidth(std::FILE* Stream);

// The command line as UTF-8, program name first (Windows hands main() its
// arguments in the ANSI code page; there every "/" becomes "\", so paths
// show with the native separator).
std::vector<std::string> Arguments(int argc, char** argv);
// What is wrong with an argument the shell mangled, with the fix; empty
// when nothing is. On Windows a quote mark cannot be part of a path or of
// any value of ours: it is left over from cmd's rules, where "\" before the
// closing quote keeps the quote and joins the next arguments.
std::string ArgumentProblem(const std::string& Argument);

} // namespace Console

} // namespace tesspack::cli
