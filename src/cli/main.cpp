// tesspack-cli: the operations of the window on the command line. Standard
// output carries exactly the lines the window's log would show; with the
// hidden "--machine" option it carries records for the window instead
// (MachineRecords.h), as the window's device-operation child.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/CliCommands.h"
#include "cli/CliHost.h"
#include "cli/Console.h"
#include "cli/JsonHost.h"
#include "cli/MachineHost.h"
#include "common/Files.h"
#include "common/Version.h"
#include "product/ChildRequest.h"

using namespace tesspack::cli;
using tesspack::common::ExpandHomeFolder;
using tesspack::common::VersionText;
namespace ChildOption = tesspack::product::ChildOption;

namespace {

const char* const ProgramName = "tesspack-cli";

// With "--json" a wrong command line is reported as JSON lines on standard
// output too (set by Run before anything can go wrong).
TJsonHost* GJsonUsage = nullptr;
std::string GJsonCommand;

const char* const Footer =
    "Standard output carries the operation's log: the banner, the operation's lines, then DONE, "
    "or ERROR and the message (also written to standard error as \"tesspack-cli: MESSAGE\" when "
    "standard output is not a terminal). Exit status: 0 after DONE, 1 after ERROR or when the "
    "log cannot be written (a full disk), 2 for a wrong command line, 130 when Ctrl-C stopped the "
    "operation, 141 (Linux) when the reader of standard output went away (a closed pipe, after the "
    "operation's end, without a message), 143 when it was terminated (SIGTERM, or the console "
    "closed). Ctrl-C stops the operation at its next safe point like the window's Abort button "
    "(a second Ctrl-C ends the program at once); termination does the same. When standard error "
    "is a terminal it shows a progress bar with the rate and the time left. With --json (before "
    "or after the command) standard output carries JSON lines instead of the log, one object a "
    "line: see the manual page.";

// The options before the command; the hidden "--machine" included.
bool IsProgramOption(const std::string& Argument) {
  for (const char* Known :
       {"-h", "--help", "-V", "--version", ChildOption::Machine, ChildOption::Json})
    if (Argument == Known)
      return true;
  return false;
}

const CLI::App* FindCommand(const CLI::App& App, const std::string& Name) {
  for (const CLI::App* Command : App.get_subcommands({}))
    if (Command->get_name() == Name)
      return Command;
  return nullptr;
}

// The first argument that is not an option names the command (the
// program's own options take no values); Index is where it stands, 0 when
// there is none.
size_t CommandIndex(const std::vector<std::string>& Arguments) {
  for (size_t I = 1; I < Arguments.size(); ++I)
    if (Arguments[I].empty() || Arguments[I][0] != '-')
      return I;
  return 0;
}

// A wrong command line: one line naming what is wrong, and where the usage
// is (the command's own help once the command is known).
int UsageError(const std::string& Message, const std::string& Command = "") {
  const std::string Help =
      Command.empty() ? std::string(ProgramName) : std::string(ProgramName) + " " + Command;
  std::cerr << ProgramName << ": " << Message << "\n"
            << "Run \"" << Help << " --help\" for the usage.\n";
  if (GJsonUsage) {
    // The start object too, when the command never got as far as sending it.
    if (!GJsonUsage->Started())
      GJsonUsage->Start(GJsonCommand);
    GJsonUsage->Finish(ExitUsage, Message);
  }
  return ExitUsage;
}

// A command's description up to its first pause: its line in the
// program's help.
std::string Summary(const std::string& Description) {
  size_t End = Description.size();
  for (const char* Pause : {". ", ": ", ", "})
    End = std::min(End, Description.find(Pause));
  std::string Result = Description.substr(0, End);
  if (!Result.empty() && Result.back() == '.')
    Result.pop_back();
  return Result;
}

// The program's help: the commands one line each; each command's own help
// has its options and arguments.
std::string ProgramHelp(const CLI::App& App) {
  std::string Text = App.get_description() + "\n\nUsage: " + ProgramName +
                     " [OPTIONS] COMMAND [ARGUMENTS]\n\nCommands:\n";
  for (const CLI::App* Command : App.get_subcommands({})) {
    std::string Name = Command->get_name();
    Text += "  " + Name + std::string(Name.size() < 10 ? 10 - Name.size() : 1, ' ') +
            Summary(Command->get_description()) + "\n";
  }
  Text += "  help      Show the help of the program, or of COMMAND: help [COMMAND]\n\n"
          "Options:\n"
          "  -h, --help      Print this help and exit\n"
          "  -V, --version   Print the version and exit\n"
          "  --json          Print JSON lines instead of the log (also after COMMAND)\n\n"
          "Run \"" +
          std::string(ProgramName) +
          " COMMAND --help\" for a command's options and arguments.\n\n" + App.get_footer() + "\n";
  return Text;
}

// CLI11's report of a wrong command line in our words: the word that is
// wrong comes first or in quotes.
std::string UsageMessage(const CLI::ParseError& E) {
  std::string Message = E.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&E)) {
    // "The following argument(s) was/were not expected: WORD ..."
    const size_t Colon = Message.find(": ");
    std::string Word = Colon == std::string::npos ? Message : Message.substr(Colon + 2);
    Word = Word.substr(0, Word.find(' '));
    return (!Word.empty() && Word[0] == '-' ? "unknown option \"" : "unexpected argument \"") +
           Word + "\"";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&E)) {
    // "--region: 1 required TEXT missing"
    const size_t Colon = Message.find(": ");
    if (Colon != std::string::npos && Message.find("missing", Colon) != std::string::npos)
      return Message.substr(0, Colon) + " needs a value";
  }
  return Message;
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

// A log that did not reach its reader (a full disk) is a failure even after
// DONE. A reader that has gone (a closed pipe) ends the program quietly,
// as it ends other programs; the operation itself has run to its end.
int CheckOutput(int ExitCode, const std::string& Error, int Errno) {
  std::string Reason = Error;
  errno = 0;
  std::cout.flush();
  if (Reason.empty() && (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout))) {
    Errno = errno;
    Reason = errno != 0 ? std::strerror(errno) : "write error";
  }
  if (Reason.empty())
    return ExitCode;
  if (Console::IsClosedPipe(Errno))
    Console::EndByClosedPipe();
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", ProgramName, Reason.c_str());
  return ExitCode == ExitSuccess ? ExitFailure : ExitCode;
}

// "--json" is taken wherever it stands before "--": users add it at the end
// as often as at the start. Json: whether it was there.
std::vector<std::string> TakeJsonOption(std::vector<std::string> Arguments, bool& Json) {
  Json = false;
  for (size_t I = 1; I < Arguments.size();) {
    if (Arguments[I] == "--")
      break;
    if (Arguments[I] == ChildOption::Json) {
      Json = true;
      Arguments.erase(Arguments.begin() + static_cast<std::ptrdiff_t>(I));
    } else {
      ++I;
    }
  }
  return Arguments;
}

// "--name=~/x": a shell expands "~" only at the start of a word, so the
// home folder after "=" is ours to expand. Arguments after "--" are left as
// they are.
std::vector<std::string> ExpandHomeAfterEquals(std::vector<std::string> Arguments) {
  for (size_t I = 1; I < Arguments.size(); ++I) {
    std::string& Argument = Arguments[I];
    if (Argument == "--")
      break;
    const size_t Equals = Argument.find('=');
    if (Argument.rfind("--", 0) == 0 && Equals != std::string::npos)
      Argument = Argument.substr(0, Equals + 1) + ExpandHomeFolder(Argument.substr(Equals + 1));
  }
  return Arguments;
}

int Run(const std::vector<std::string>& AllArguments) {
  bool Json = false;
  const std::vector<std::string> Arguments = TakeJsonOption(AllArguments, Json);
  TCliHost Host(stdout, Console::IsTerminal(stderr) ? stderr : nullptr,
                Console::IsTerminal(stdout) ? nullptr : stderr);
  TMachineHost MachineHost(stdout);
  TJsonHost JsonHost(stdout);
  TCliContext Context(Host, MachineHost, JsonHost);
  Context.Arguments = Arguments;
  Context.JsonMode = Json;
  if (Json)
    GJsonUsage = &JsonHost;

  CLI::App App("Tesspack: build, extract and move file-system images of the Tessera handheld.",
               ProgramName);
  App.require_subcommand(1);
  // Before any command is added, which takes it over: "/" starts a path
  // (such as "/users/Me/x.bin"), never an option.
  App.allow_windows_style_options(false);
  App.footer(Footer);
  App.set_help_flag("-h,--help", "Print this help and exit");
  App.set_version_flag("-V,--version", std::string(ProgramName) + " " + VersionText,
                       "Print the version and exit");
  // The window's device-operation child; not for users, so not in the help.
  App.add_flag(ChildOption::Machine, Context.MachineMode)->group("");
  // Before any command runs, so before any library is loaded; the abort
  // line may come as soon as the window has started us.
  App.parse_complete_callback([&] {
    if (Context.JsonMode && !JsonHost.Started())
      JsonHost.Start(GJsonCommand);
    if (!Context.MachineMode)
      return;
    MachineHost.SeparateRecords();
    MachineHost.StartAbortReader();
  });
  AddImageCommands(App, Context);
  AddDeployCommand(App, Context);
  AddDeviceCommands(App, Context);
  // An argument's name says what it is; CLI11 would add "TEXT" after it.
  for (CLI::App* Command : App.get_subcommands([](CLI::App*) { return true; }))
    for (CLI::Option* Option : Command->get_options([](CLI::Option*) { return true; }))
      if (Option->get_positional())
        Option->type_name("");

  for (size_t I = 1; I < Arguments.size(); ++I)
    if (const std::string Problem = Console::ArgumentProblem(Arguments[I]); !Problem.empty())
      return UsageError(Problem);
  // What CLI11 would report as stray arguments, named as what they are.
  const size_t At = CommandIndex(Arguments);
  GJsonCommand = At == 0 ? "" : Arguments[At];
  for (size_t I = 1; I < (At == 0 ? Arguments.size() : At); ++I)
    if (!IsProgramOption(Arguments[I]))
      return UsageError("unknown option \"" + Arguments[I] + "\"");
  const std::string Command = At == 0 ? "" : Arguments[At];
  const auto ProgramOptionsEnd =
      Arguments.begin() + static_cast<std::ptrdiff_t>(At == 0 ? Arguments.size() : At);
  if (Json && std::find(Arguments.begin() + 1, ProgramOptionsEnd, ChildOption::Machine) !=
                  ProgramOptionsEnd)
    return UsageError("--json and --machine cannot be combined");
  if (Command == "help") {
    // "help [COMMAND]": the help of the program or of one command.
    if (At + 1 >= Arguments.size()) {
      std::cout << ProgramHelp(App);
    } else {
      const CLI::App* Topic = FindCommand(App, Arguments[At + 1]);
      if (!Topic)
        return UsageError("unknown command \"" + Arguments[At + 1] + "\"");
      if (At + 2 < Arguments.size())
        return UsageError("unexpected argument \"" + Arguments[At + 2] + "\"", "help");
      std::cout << Topic->help(ProgramName);
    }
    return CheckOutput(ExitSuccess, "", 0);
  }
  if (!Command.empty() && !FindCommand(App, Command))
    return UsageError("unknown command \"" + Command + "\"");
  std::vector<const char*> ArgumentTexts;
  for (const std::string& Argument : Arguments)
    ArgumentTexts.push_back(Argument.c_str());
  try {
    App.parse(static_cast<int>(ArgumentTexts.size()), ArgumentTexts.data());
  } catch (const CLI::CallForHelp&) {
    // A command's help when one was given, else the program's.
    if (Command.empty())
      std::cout << ProgramHelp(App);
    else
      std::cout << App.help();
    return CheckOutput(ExitSuccess, "", 0);
  } catch (const CLI::CallForVersion&) {
    std::cout << App.version() << "\n";
    return CheckOutput(ExitSuccess, "", 0);
  } catch (const CLI::ParseError& E) {
    if (E.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
      return App.exit(E);
    if (Command.empty())
      return UsageError("no command given");
    return UsageError(UsageMessage(E), Command);
  }
  int ExitCode = StoppedStatus(Context.ExitCode);
  if (Context.JsonMode) {
    JsonHost.Finish(ExitCode);
    return CheckOutput(ExitCode, JsonHost.Output().Error(), JsonHost.Output().Errno());
  }
  if (Context.MachineMode) {
    MachineHost.SendStatus(ExitCode);
    return CheckOutput(ExitCode, MachineHost.Output().Error(), 0);
  }
  return CheckOutput(ExitCode, Host.Output().Error(), Host.Output().Errno());
}

} // namespace

int main(int argc, char** argv) {
  Console::InstallInterruptHandler();
  const int ExitCode = Run(ExpandHomeAfterEquals(Console::Arguments(argc, argv)));
  Console::OperationFinished();
  return ExitCode;
}
