// tesspack-cli: the operations of the window on the command line. Standard
// output carries exactly the lines the window's log would show; with the
// hidden "--machine" option it carries records for the window instead
// (MachineRecords.h), as the window's device-operation child.
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/CliCommands.h"
#include "cli/CliHost.h"
#include "cli/Console.h"
#include "cli/MachineHost.h"

using namespace tesspack::cli;

namespace {

const char* const ProgramName = "tesspack-cli";

const char* const Footer =
    "Standard output carries the operation's log: the banner, the operation's lines, then DONE, "
    "or ERROR and the message (also written to standard error as \"tesspack-cli: MESSAGE\" when "
    "standard output is not a terminal). Exit status: 0 after DONE, 1 after ERROR or when the "
    "log cannot be written, 2 for a wrong command line, 130 when Ctrl-C stopped the operation, "
    "143 when it was terminated (SIGTERM, or the console closed). Ctrl-C stops the operation at "
    "its next safe point like the window's Abort button (a second Ctrl-C ends the program at "
    "once); termination does the same. When standard error is a terminal it shows a progress "
    "bar.";

// The first argument that is neither an option nor the value of one names
// the command; CLI11 would report an unknown one as a stray argument.
bool UnknownCommand(const CLI::App& App, const std::vector<std::string>& Arguments,
                    std::string& Name) {
  for (size_t I = 1; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    if (!Argument.empty() && Argument[0] == '-')
      continue;
    Name = Argument;
    for (const CLI::App* Command : App.get_subcommands({}))
      if (Command->get_name() == Name)
        return false;
    return true;
  }
  return false;
}

int UsageError(const std::string& Message) {
  std::cerr << ProgramName << ": " << Message << "\n"
            << "Run \"" << ProgramName << " --help\" for the usage.\n";
  return ExitUsage;
}

// The exit status of an operation that ended with ERROR because it was
// asked to stop.
int StoppedStatus(int ExitCode) {
  if (ExitCode != ExitFailure)
    return ExitCode;
  switch (Console::StopRequest()) {
  case Console::TStopRequest::Interrupt:
    return ExitInterrupted;
  case Console::TStopRequest::Terminate:
    return ExitTerminated;
  default:
    return ExitCode;
  }
}

// A log that did not reach its reader (a full disk, a closed pipe) is a
// failure even after DONE.
int CheckOutput(int ExitCode, const std::string& Error) {
  std::string Reason = Error;
  std::cout.flush();
  if (Reason.empty() && (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)))
    Reason = "write error";
  if (Reason.empty())
    return ExitCode;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", ProgramName, Reason.c_str());
  return ExitCode == ExitSuccess ? ExitFailure : ExitCode;
}

int Run(const std::vector<std::string>& Arguments) {
  TCliHost Host(stdout, Console::IsTerminal(stderr) ? stderr : nullptr,
                Console::IsTerminal(stdout) ? nullptr : stderr);
  TMachineHost MachineHost(stdout);
  TCliContext Context(Host, MachineHost);

  CLI::App App("Tesspack: build, extract and move file-system images of the Tessera handheld.",
               ProgramName);
  App.require_subcommand(1);
  // Before any command is added, which takes it over: "/" starts a path
  // (such as "/users/Me/x.bin"), never an option.
  App.allow_windows_style_options(false);
  App.footer(Footer);
  App.set_version_flag("--version", std::string(ProgramName) + " " + TESSPACK_VERSION,
                       "Print the version and exit");
  // The window's device-operation child; not for users, so not in the help.
  App.add_flag("--machine", Context.MachineMode)->group("");
  // Before any command runs, so before any library is loaded.
  App.parse_complete_callback([&] {
    if (Context.MachineMode)
      MachineHost.SeparateRecords();
  });
  AddImageCommands(App, Context);
  AddDeviceCommands(App, Context);

  for (size_t I = 1; I < Arguments.size(); ++I)
    if (const std::string Problem = Console::ArgumentProblem(Arguments[I]); !Problem.empty())
      return UsageError(Problem);
  std::string Command;
  if (UnknownCommand(App, Arguments, Command))
    return UsageError("unknown command \"" + Command + "\"");
  std::vector<const char*> ArgumentTexts;
  for (const std::string& Argument : Arguments)
    ArgumentTexts.push_back(Argument.c_str());
  try {
    App.parse(static_cast<int>(ArgumentTexts.size()), ArgumentTexts.data());
  } catch (const CLI::CallForHelp&) {
    // The program's own help documents every command in full.
    std::cout << App.help("", CLI::AppFormatMode::All);
    return CheckOutput(ExitSuccess, "");
  } catch (const CLI::CallForVersion&) {
    std::cout << App.version() << "\n";
    return CheckOutput(ExitSuccess, "");
  } catch (const CLI::ExtrasError& E) {
    // An unknown option (or a stray argument): named, with the way to the usage.
    return UsageError(E.what());
  } catch (const CLI::ParseError& E) {
    if (E.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
      return App.exit(E);
    std::cerr << "Error: " << E.what() << "\n\n" << App.help();
    return ExitUsage;
  }
  int ExitCode = StoppedStatus(Context.ExitCode);
  if (Context.MachineMode) {
    MachineHost.SendStatus(ExitCode);
    return CheckOutput(ExitCode, MachineHost.OutputError());
  }
  return CheckOutput(ExitCode, Host.OutputError());
}

} // namespace

int main(int argc, char** argv) {
  Console::InstallInterruptHandler();
  const int ExitCode = Run(Console::Arguments(argc, argv));
  Console::OperationFinished();
  return ExitCode;
}
