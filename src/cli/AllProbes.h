// upload, verify and reset on several probes at once: one child
// tesspack-cli per probe, in parallel, each log line prefixed with the
// probe's serial number, a table of the outcomes at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tesspack::cli {

struct TCliContext;

// The probes a device command was given: "--all-probes", and "--serial"
// as often as it was given.
struct TProbeChoice {
  bool AllProbes = false;
  std::vector<std::string> Serials;

  // Whether the command runs as one child per probe: every probe, or more
  // than one serial number.
  bool IsMany() const;
  // The one probe of a single run: the serial number given, or none (the
  // first probe listed).
  std::string Single() const;
};

// What is wrong with the choice for Command (a usage error), empty when
// nothing: only upload, verify, reset and deploy run on several probes, and never
// as the window's child.
std::string ProbeChoiceProblem(const TProbeChoice& Choice, const std::string& Command,
                               bool ManyAllowed, bool MachineMode);

// The child's command line: Arguments (this program's own, program name
// first) without the probe options, with "--machine" before the command
// and "--serial=SERIAL" right after it.
std::vector<std::string> ChildArguments(const std::vector<std::string>& Arguments,
                                        const std::string& Command, const std::string& Serial);

// One probe's outcome, as the closing table shows it.
struct TProbeOutcome {
  std::string Serial;
  int ExitCode = -1;
  double Seconds = 0;
};

// The closing table: a header, then one line per probe, columns aligned.
std::vector<std::string> OutcomeTable(const std::vector<TProbeOutcome>& Outcomes);

// The serial numbers of the chosen probes, each once: with "--all-probes"
// those the library lists (asked of a child), else those given. Raises when
// no probe is connected, or a serial number given with "--all-probes" is not.
std::vector<std::string> ChosenSerials(const std::filesystem::path& ProgrammerFolder,
                                       const TProbeChoice& Choice);
// Runs the command of Context.Arguments on the chosen probes, each in a
// child; the program's exit status: 0 when every device succeeded, else 1.
int RunOnManyProbes(TCliContext& Context, const std::string& Command,
                    const std::filesystem::path& ProgrammerFolder, const TProbeChoice& Choice);
// The same on probes already chosen (ChosenSerials).
int RunOnProbes(TCliContext& Context, const std::string& Command,
                const std::vector<std::string>& Serials);

} // namespace tesspack::cli
