// upload, verify, download, regions, reset: the device operations on the
// command line; loaders and probes: what an installation offers and which
// probes it sees.
#include <memory>
#include <optional>

#include <CLI/CLI.hpp>

#include "cli/AllProbes.h"
#include "cli/CliCommands.h"
#include "common/Error.h"
#include "common/Files.h"
#include "device/DeviceOperations.h"
#include "product/ChildRequest.h"
#include "product/RegionText.h"
#include "programmer/CubeProg.h"
#include "programmer/Installation.h"
#include "programmer/ResetMode.h"
#include "programmer/StatusText.h"

namespace tesspack::cli {

using namespace common;
using namespace programmer;
using namespace device;
using namespace product;

namespace {

// The region text is checked by CheckRegionArgument in each command's callback, before any probe
// is touched.
const char* const RegionHelp =
    "File-system region: hexadecimal address (\"0x\" allowed), \"#\", size, e.g. "
    "\"08100000 # 256 KB\" "
    "(the regions command lists what the device declares)";

// The programmer folder, the reset mode and the probe, which every device
// command takes. ManyProbes: the command runs on several probes at once
// (upload, verify, reset); the others take the options only to refuse
// them by name.
void AddSessionOptions(CLI::App& Command, TDeviceOptions& Options, TProbeChoice& Choice,
                       bool ManyProbes) {
  // Parsed as text and made a path by AddPathOption. Every device command requires it.
  AddPathOption(Command, ChildOption::Programmer, Options.CubeProgPath,
                "Installation folder of the programmer tool")
      ->type_name("FOLDER")
      ->required();
  Command
      .add_option_function<std::string>(
          ChildOption::ResetMode,
          [&Options](const std::string& Text) {
            // An unknown name throws CLI::ConversionError, so the library reports exactly the
            // message below.
            const std::optional<TResetMode> Mode = ResetModeFromName(Text);
            // A parse error of its own, so that the message is exactly this one.
            if (!Mode)
              throw CLI::ConversionError(std::string(ChildOption::ResetMode) +
                                         " must be one of hardware, software, core");
            Options.ResetMode = *Mode;
          },
          "How the probe resets the device: hardware (default), software or core")
      ->type_name("MODE");
  // Each "--serial" adds one value to Choice.Serials, and TakeAll keeps every one, so giving it
  // twice names two probes.
  Command
      .add_option(ChildOption::Serial, Choice.Serials,
                  ManyProbes ? "Serial number of the probe to use (the probes command lists "
                               "them); without it, the first probe. Given more than once: "
                               "those probes at once, as --all-probes does"
                             : "Serial number of the probe to use (the probes command lists "
                               "them); without it, the first probe")
      ->type_name("SERIAL")
      // One value per "--serial", so that IMAGE_FILE after it stays the file.
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Registered even for single-probe commands, so that ChoosesManyProbes refuses it by name rather
  // than the library rejecting an unknown flag.
  CLI::Option* All = Command.add_flag(
      ChildOption::AllProbes, Choice.AllProbes,
      "Every probe connected at once: one tesspack-cli per probe, in parallel, each log line "
      "prefixed with \"[SERIAL] \", a table of the outcomes at the end; exit status 0 only "
      "when every device succeeded");
  // An empty group hides the flag from the help.
  if (!ManyProbes)
    All->group(""); // only to be refused with a clear message
}

// A usage error for a choice of probes the command cannot take; true when
// the command runs on several probes (in children, already done: ExitCode
// is set), false when it runs here on the one probe now in Options.
bool RunOnChosenProbes(TCliContext& Context, const std::string& Name, TDeviceOptions& Options,
                       const TProbeChoice& Choice, bool ManyProbes) {
  // Throws CLI::ValidationError for a choice the command cannot take. On false, the single probe's
  // choice is already in Options.
  if (!ChoosesManyProbes(Context, Name, Choice, ManyProbes, Options))
    return false;
  // The children do the work, and the value RunOnManyProbes returns becomes the exit status.
  Context.ExitCode = RunOnManyProbes(Context, Name, Options.CubeProgPath, Choice);
  return true;
}

// "DOWNLOAD ... into "FILE"": the window's child writes it too.
std::string DownloadBanner(const std::filesystem::path& ImageFile) {
  return "DOWNLOAD ... into \"" + FromPath(ImageFile) + "\"";
}

// Registers one transfer subcommand with IMAGE_FILE and the transfer options. Its callback checks
// the region, then either hands several probes to children or runs Operation here inside the
// frame. Options defaults to a fresh object; upload passes its own so it can add flags bound to
// the object the callback reads.
CLI::App*
AddTransfer(CLI::App& App, TCliContext& Context, TChildOperation Transfer, const std::string& Help,
            const std::string& FileHelp, const std::string& Banner,
            void (*Operation)(TOperationHost&, const TDeviceOptions&),
            std::shared_ptr<TDeviceOptions> Options = std::make_shared<TDeviceOptions>()) {
  CLI::App* Command = App.add_subcommand(CommandName(Transfer), Help);
  AddPathOption(*Command, "IMAGE_FILE", Options->ImageFile, FileHelp)->required();
  auto Choice = std::make_shared<TProbeChoice>();
  const bool ManyProbes = Transfer != TChildOperation::Download; // one device into one file
  AddTransferOptions(*Command, *Options, *Choice, ManyProbes);
  const bool IsDownload = Transfer == TChildOperation::Download;
  // The region parts this transfer reads. A transfer without its own entry needs both address and
  // size.
  const TRegionParts Parts = RegionPartsOf(Transfer).value_or(TRegionParts::AddressAndSize);
  const std::string Name = CommandName(Transfer);
  // The shared pointers are captured by value, so the options and probe choice outlive this
  // function until parsing runs the callback. Context is captured by reference and must outlive
  // the app.
  Command->callback([&Context, Options, Choice, ManyProbes, Banner, Operation, Name, IsDownload,
                     Parts] {
    // Checked first, so a bad region is a command-line error before any probe is listed or any
    // child is started.
    CheckRegionArgument(*Options, Parts);
    if (RunOnChosenProbes(Context, Name, *Options, *Choice, ManyProbes))
      return;
    // Download names the file it writes: the one thing it changes on this side.
    const std::string Shown = IsDownload ? DownloadBanner(Options->ImageFile) : Banner;
    // Operation receives the host chosen when it runs: machine, JSON or console.
    Context.RunOperation(Shown,
                         [&Context, Options, Operation] { Operation(Context.Host(), *Options); });
  });
  return Command;
}

// Runs outside RunOperation, with no banner and no DONE, so the region list or the error block is
// the whole answer.
void AddRegions(CLI::App& App, TCliContext& Context) {
  auto Options = std::make_shared<TDeviceOptions>();
  CLI::App* Command = App.add_subcommand(
      CommandName(TChildOperation::Regions),
      "Ask the device's boot firmware which file-system regions it declares. Prints the "
      "probe's log lines, then an empty line and each region text found, one per line, "
      "with the external loader of the installation that reaches it in parentheses "
      "when the loaders tell it (none when the firmware declares none). No banner and "
      "no closing DONE; a failure "
      "prints an empty line, ERROR, an empty line and the message.");
  auto Choice = std::make_shared<TProbeChoice>();
  AddSessionOptions(*Command, *Options, *Choice, false);
  Command->callback([&Context, Options, Choice] {
    // Called for its probe-choice check and to put the serial into Options. The command takes only
    // one probe, so it carries on here.
    RunOnChosenProbes(Context, CommandName(TChildOperation::Regions), *Options, *Choice, false);
    try {
      std::vector<std::string> Regions, Loaders;
      bool Refilled = false;
      // The inner catch first shows whatever regions were read, then rethrows so the outer catch
      // logs the error block and sets ExitFailure.
      try {
        ReadFileSystemInfo(Context.Host(), *Options, Regions, Loaders, Refilled);
      } catch (...) {
        Context.Host().ShowRegions(Regions, Loaders, Refilled, true);
        throw;
      }
      Context.Host().ShowRegions(Regions, Loaders, Refilled, false);
      Context.ExitCode = ExitSuccess;
    } catch (const std::exception& E) {
      Context.ReportError(E.what());
    }
  });
}

void AddReset(CLI::App& App, TCliContext& Context) {
  auto Options = std::make_shared<TDeviceOptions>();
  CLI::App* Command =
      App.add_subcommand(CommandName(TChildOperation::Reset),
                         "Reset the device with the reset mode: connect, reset and disconnect.");
  auto Choice = std::make_shared<TProbeChoice>();
  AddSessionOptions(*Command, *Options, *Choice, true);
  Command->callback([&Context, Options, Choice] {
    // Several probes are reset by one child each; a single probe is reset here inside the frame.
    if (RunOnChosenProbes(Context, CommandName(TChildOperation::Reset), *Options, *Choice, true))
      return;
    Context.RunOperation("RESET ...",
                         [&Context, Options] { ResetDevice(Context.Host(), *Options); });
  });
}

void AddLoaders(CLI::App& App, TCliContext& Context) {
  // Held by a shared pointer so the option can write into it after this function returns, and the
  // callback can read it.
  auto Folder = std::make_shared<std::string>();
  CLI::App* Command = App.add_subcommand(
      "loaders", "List the external loaders of the programmer tool's installation: the names to "
                 "give --loader and --loader2, one per line, sorted as the window lists them. "
                 "The library is not loaded. A missing loader folder prints an empty line, "
                 "ERROR, an empty line and the message.");
  Command
      ->add_option(ChildOption::Programmer, *Folder, "Installation folder of the programmer tool")
      ->type_name("FOLDER")
      ->required();
  Command->callback([&Context, Folder] {
    std::vector<std::string> Names;
    // False means the loader folder is missing. True with an empty list prints nothing and still
    // succeeds.
    if (!ListExternalLoaders(ToPath(*Folder), Names)) {
      Context.ReportError("Cannot find the external loader folder of \"" + *Folder + "\"");
      return;
    }
    for (const std::string& Name : Names)
      Context.Host().Log(Name);
    Context.ExitCode = ExitSuccess;
  });
}

void AddProbes(CLI::App& App, TCliContext& Context) {
  auto Folder = std::make_shared<std::string>();
  CLI::App* Command = App.add_subcommand(
      CommandName(TChildOperation::Probes),
      "List the ST-LINK probes connected, without connecting to any: one line per "
      "probe, in the library's order, with its serial number (for --serial), its "
      "firmware version and its board name, separated by two spaces. No banner and "
      "no closing DONE; no probe, or a failure, prints an empty line, ERROR, an empty "
      "line and the message.");
  Command
      ->add_option(ChildOption::Programmer, *Folder, "Installation folder of the programmer tool")
      ->type_name("FOLDER")
      ->required();
  Command->callback([&Context, Folder] {
    try {
      std::vector<TProbeRecord> Probes;
      // Each listed probe's serial number, firmware version, target voltage and board are copied
      // into the record the host shows.
      for (const TProbeInfo& Probe : TCubeProg::ListProbes(ToPath(*Folder)))
        Probes.push_back(
            {Probe.SerialNumber, Probe.FirmwareVersion, Probe.TargetVoltage, Probe.Board});
      // Shown before the emptiness check, so an empty list reaches the host ahead of the error.
      Context.Host().ShowProbes(Probes);
      if (Probes.empty())
        throw EError(ProbeNotFoundMessage());
      Context.ExitCode = ExitSuccess;
    } catch (const std::exception& E) {
      Context.ReportError(E.what());
    }
  });
}

} // namespace

// The session options plus the required region and the two optional loader names.
void AddTransferOptions(CLI::App& Command, TDeviceOptions& Options, TProbeChoice& Choice,
                        bool ManyProbes) {
  AddSessionOptions(Command, Options, Choice, ManyProbes);
  Command.add_option(ChildOption::Region, Options.FileSystem, RegionHelp)
      ->type_name("TEXT")
      ->required();
  Command
      .add_option(ChildOption::Loader, Options.ExternalLoader1,
                  "First external loader: a file name of bin/ExternalLoader without \".stldr\"")
      ->type_name("NAME");
  Command
      .add_option(ChildOption::Loader2, Options.ExternalLoader2, "Second external loader, likewise")
      ->type_name("NAME");
}

bool ChoosesManyProbes(const TCliContext& Context, const std::string& Command,
                       const TProbeChoice& Choice, bool ManyAllowed, TDeviceOptions& Options) {
  // A non-empty problem text becomes CLI::ValidationError, so the library handles it as a
  // command-line error.
  const std::string Problem = ProbeChoiceProblem(Choice, Command, ManyAllowed, Context.MachineMode);
  if (!Problem.empty())
    throw CLI::ValidationError(Problem);
  // When several probes are chosen, Options.Serial is left untouched.
  if (Choice.IsMany())
    return true;
  // With one probe, the chosen serial goes into Options for the run here.
  Options.Serial = Choice.Single();
  return false;
}

void CheckRegionArgument(const TDeviceOptions& Options, TRegionParts Parts) {
  // Parsed only to validate it. Options.FileSystem keeps the text as given.
  const TParsed<TRegion> Region = ParseRegion(Options.FileSystem, Parts);
  // The error carries the region option's name, so the message points at that option.
  if (!Region.Ok())
    throw CLI::ValidationError(ChildOption::Region, Region.Message());
}

void AddDeviceCommands(CLI::App& App, TCliContext& Context) {
  // Made here rather than by AddTransfer, so the upload-only flags below write into the same
  // object the callback uses.
  auto UploadOptions = std::make_shared<TDeviceOptions>();
  CLI::App* Upload = AddTransfer(
      App, Context, TChildOperation::Upload,
      "Write the image file IMAGE_FILE into the device's file-system region, from its first "
      "byte, in chunks of 512 KiB. The region must start on a 4 KB boundary.",
      "Image file to write to the device", "UPLOAD ...", UploadImage, UploadOptions);
  Upload->add_flag(ChildOption::SkipUnchanged, UploadOptions->SkipUnchanged,
                   "Read each chunk first and leave out the ones the device already holds "
                   "(logged as SAME)");
  Upload->add_flag(ChildOption::Raw, UploadOptions->Raw,
                   "Write IMAGE_FILE even when it is no file-system image (a raw memory image, "
                   "written deliberately); without it, such a file is refused before the device "
                   "is touched");
  Upload->add_flag(ChildOption::Verify, UploadOptions->VerifyAfterUpload,
                   "Read the written chunks back after the last write and compare them, as "
                   "verify does");
  // Verify and download take fresh options from AddTransfer's default argument.
  AddTransfer(App, Context, TChildOperation::Verify,
              "Compare the device's file-system region with the image file IMAGE_FILE, for the "
              "file's length.",
              "Image file to compare with", "VERIFY ...", VerifyImage);
  // Download runs on one probe only, and its banner names the file it writes.
  AddTransfer(App, Context, TChildOperation::Download,
              "Read the file system stored on the device into the image file IMAGE_FILE, as far as "
              "its stored data reaches. The file is replaced only when complete.",
              "Image file to write (its folder is created when missing)", "DOWNLOAD ...",
              DownloadImage);
  AddRegions(App, Context);
  AddReset(App, Context);
  AddLoaders(App, Context);
  AddProbes(App, Context);
}

} // namespace tesspack::cli
