// tesspack-cli: the operations of the window on the command line. Standard
// output carries exactly the lines the window's log would show.
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "CliCommands.h"
#include "CliHost.h"
#include "Console.h"

namespace {

const char* const Footer =
    "Standard output carries the operation's log: the banner, the operation's lines, then DONE, "
    "or ERROR and the message. Exit status: 0 after DONE, 1 after ERROR, 2 for a wrong command "
    "line. Ctrl-C stops the operation at its next safe point like the window's Abort button (a "
    "second Ctrl-C ends the program at once). When standard error is a terminal it shows a "
    "progress bar.";

} // namespace

int main(int argc, char** argv) {
  Console::InstallInterruptHandler();
  TCliHost Host(stdout, Console::IsTerminal(stderr) ? stderr : nullptr);
  TCliContext Context(Host);

  CLI::App App("Tesspack: build, extract and move file-system images of the Tessera handheld.",
               "tesspack-cli");
  App.require_subcommand(1);
  App.footer(Footer);
  AddImageCommands(App, Context);
  AddDeviceCommands(App, Context);

  const std::vector<std::string> Arguments = Console::Arguments(argc, argv);
  std::vector<const char*> ArgumentTexts;
  for (const std::string& Argument : Arguments)
    ArgumentTexts.push_back(Argument.c_str());
  try {
    App.parse(static_cast<int>(ArgumentTexts.size()), ArgumentTexts.data());
  } catch (const CLI::CallForHelp&) {
    // The program's own help documents every command in full.
    std::cout << App.help("", CLI::AppFormatMode::All);
    return ExitSuccess;
  } catch (const CLI::ParseError& E) {
    if (E.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
      return App.exit(E);
    std::cerr << "Error: " << E.what() << "\n\n" << App.help();
    return ExitUsage;
  }
  return Context.ExitCode;
}
