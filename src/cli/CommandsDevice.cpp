// The device operations on the command line.
#include <CLI/CLI.hpp>

#include "CliCommands.h"

void AddDeviceCommands(CLI::App& App, TCliContext& Context) {
  (void)App;
  (void)Context;
}
