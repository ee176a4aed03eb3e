// A window program has no console of its own on Windows: what it prints for
// "--version" and "--help" must go to the console of the program that
// started it, when its output is not redirected.
#pragma once

namespace tesspack::app {

// Connects standard output and error to the parent's console where they lead
// nowhere; does nothing where they already lead somewhere (a pipe, a file,
// a terminal).
void UseParentConsole();

} // namespace tesspack::app
