// How the commands of tesspack-cli come together. Each command file adds its
// own subcommands to the application in one function called by main.cpp:
// CommandsImage.cpp (build, extract, list), CommandsDevice.cpp (the device
// operations and loaders) and CommandsDeploy.cpp (build and upload in one). A subcommand's callback
// runs its operation through the context, which turns the outcome into the exit status.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/CliHost.h"
#include "cli/JsonHost.h"
#include "cli/MachineHost.h"
#include "device/DeviceOperations.h"
#include "image/ImageBuilder.h"
#include "product/RegionText.h"

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace tesspack::cli {

// Exit statuses of the program.
constexpr int ExitSuccess = 0;       // the operation ended with "DONE"
constexpr int ExitFailure = 1;       // it ended with "ERROR" (the abort included), or the log
                                     // could not be written
constexpr int ExitUsage = 2;         // the command line was wrong; usage on standard error
constexpr int ExitInterrupted = 130; // Ctrl-C stopped it (after the ERROR block)
constexpr int ExitTerminated = 143;  // SIGTERM (or a closed console) stopped it, as Abort does

struct TCliContext {
  TCliContext(TCliHost& ACliHost, TMachineHost& AMachineHost, TJsonHost& AJsonHost)
      : CliHost(ACliHost), MachineHost(AMachineHost), JsonHost(AJsonHost) {}

  // The host of the operation: the machine host in machine mode, the JSON
  // host with "--json", else the console. All are ready before any command
  // runs (main.cpp).
  TCommandHost& Host() {
    if (MachineMode)
      return MachineHost;
    if (JsonMode)
      return JsonHost;
    return CliHost;
  }

  // Runs Operation in the operation frame under Banner ("BUILD ...") and sets
  // ExitCode from its outcome. The abort request is not cleared at the
  // start: the program runs one operation, the request starts cleared, and a
  // Ctrl-C pressed while the banner is printed must not be lost.
  void RunOperation(const std::string& Banner, const std::function<void()>& Operation);
  // For commands outside the frame: logs the error block and sets ExitCode
  // to ExitFailure.
  void ReportError(const std::string& Message);

  TCliHost& CliHost;
  TMachineHost& MachineHost;
  TJsonHost& JsonHost;
  // The program's command line, program name first: a run on several probes
  // starts the same command once per probe.
  std::vector<std::string> Arguments;
  bool MachineMode = false; // "--machine": records on standard output
  bool JsonMode = false;    // "--json": JSON lines on standard output
  int ExitCode = ExitSuccess;
};

struct TProbeChoice;

// The options that shape a built image; build and deploy both take them,
// registered by AddBuildOptions alone.
struct TBuildSwitches {
  bool NoConvertElf = false;
  bool NoCompressTqx = false;
  bool NoCache = false;
  unsigned Jobs = 0; // 0: one per processor core

  void ApplyTo(image::TBuildOptions& Options) const;
};
void AddBuildOptions(CLI::App& Command, TBuildSwitches& Switches);

// An option or argument that names a file or folder. Parsed as text (our
// UTF-8; a path parsed by the library itself would read the system's code
// page on Windows), then made a path.
CLI::Option* AddPathOption(CLI::App& Command, const std::string& Name, std::filesystem::path& Path,
                           const std::string& Help);

// The options of a command that writes to the device's file-system region:
// programmer folder, reset mode, probes, region and loaders; upload and
// deploy both take them, registered here alone. ManyProbes: the command
// runs on several probes at once.
void AddTransferOptions(CLI::App& Command, device::TDeviceOptions& Options, TProbeChoice& Choice,
                        bool ManyProbes);
// A region text that does not read is a wrong command line, found before
// anything else (the window checks its own with the same parser before it
// starts this program). Parts: what the command reads of it.
void CheckRegionArgument(const device::TDeviceOptions& Options, product::TRegionParts Parts);
// The choice of probes Command was given, a usage error when it cannot take
// it (ManyAllowed: it runs on several probes at once). True when it names
// several probes; false when one, whose serial number (or none: the first
// listed) is then in Options.Serial.
bool ChoosesManyProbes(const TCliContext& Context, const std::string& Command,
                       const TProbeChoice& Choice, bool ManyAllowed,
                       device::TDeviceOptions& Options);

void AddImageCommands(CLI::App& App, TCliContext& Context);
void AddDeviceCommands(CLI::App& App, TCliContext& Context);
// deploy: build a folder into a private image and upload it.
void AddDeployCommand(CLI::App& App, TCliContext& Context);

} // namespace tesspack::cli
