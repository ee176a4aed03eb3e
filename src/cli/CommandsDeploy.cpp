// deploy: a folder built into a private image and uploaded with
// --skip-unchanged, in one log with one exit status. On several probes the
// image is built once and each probe's child uploads that one image.
#include <memory>
#include <optional>

#include <CLI/CLI.hpp>

#include "cli/AllProbes.h"
#include "cli/CliCommands.h"
#include "cli/PrivateImage.h"
#include "common/Error.h"
#include "common/Files.h"
#include "device/PreChecks.h"
#include "product/ChildRequest.h"
#include "product/OperationFrame.h"
#include "programmer/ResetMode.h"

namespace tesspack::cli {

using namespace common;
using namespace device;
using namespace image;
using namespace product;

namespace {

struct TDeploy {
  std::filesystem::path Folder;
  TBuildSwitches Switches;
  TDeviceOptions Device;
  TProbeChoice Choice;
};

// The build part of the log: its own heading, Build's lines, then the
// heading of the upload part.
void BuildPart(TOperationHost& Host, const TDeploy& Deploy,
               const std::filesystem::path& ImageFile) {
  TBuildOptions Options;
  Options.InputPath = Deploy.Folder;
  Options.OutputFile = ImageFile;
  Deploy.Switches.ApplyTo(Options);
  Host.Log("BUILD ...");
  Host.Log("");
  BuildImage(Host, Options);
  // An abort that came during the last file must not start the upload.
  Host.CheckAbort();
  Host.Log("");
  Host.Log("UPLOAD ...");
  Host.Log("");
}

TDeviceOptions UploadOptions(const TDeploy& Deploy, const std::filesystem::path& ImageFile) {
  TDeviceOptions Options = Deploy.Device;
  Options.ImageFile = ImageFile;
  Options.SkipUnchanged = true;
  return Options;
}

// The command line of the built image's upload, as each probe's child
// runs it (the probe options are added per child).
std::vector<std::string> UploadArguments(const std::string& Program, const TDeploy& Deploy,
                                         const std::filesystem::path& ImageFile) {
  const TDeviceOptions Options = UploadOptions(Deploy, ImageFile);
  TChildRequest Request;
  Request.Operation = TChildOperation::Upload;
  Request.ProgrammerFolder = Options.CubeProgPath;
  Request.ResetMode = programmer::ResetModeNameOf(Options.ResetMode).Name;
  Request.Region = Options.FileSystem;
  Request.Loader1 = Options.ExternalLoader1;
  Request.Loader2 = Options.ExternalLoader2;
  Request.ImageFile = ImageFile;
  Request.SkipUnchanged = Options.SkipUnchanged;
  Request.VerifyAfterUpload = Options.VerifyAfterUpload;
  // As the user would type it: the probes' runs add the machine mode.
  std::vector<std::string> Arguments = product::ChildArguments(Request);
  Arguments.front() = Program;
  return Arguments;
}

// Inside a catch block: the error being handled again, every mention of the
// private image replaced by what the user knows it as; others go on as they are.
[[noreturn]] void RethrowNaming(const std::string& Private, const std::string& Shown) {
  try {
    throw;
  } catch (const EAbortError&) {
    throw;
  } catch (const EError& E) {
    std::string Message = E.what();
    if (Message.find(Private) == std::string::npos)
      throw;
    for (size_t At = Message.find(Private); At != std::string::npos;
         At = Message.find(Private, At + Shown.size()))
      Message.replace(At, Private.size(), Shown);
    throw EError(Message);
  }
}

// One probe: the whole of it in the operation frame, so that the log ends
// with the one DONE or ERROR block.
void DeployHere(TCliContext& Context, const TDeploy& Deploy) {
  Context.RunOperation("DEPLOY ...", [&Context, &Deploy] {
    TOperationHost& Host = Context.Host();
    CheckUploadSettings(Deploy.Device);
    const TPrivateImage Image;
    BuildPart(Host, Deploy, Image.FileName());
    try {
      UploadImage(Host, UploadOptions(Deploy, Image.FileName()));
    } catch (...) {
      // Upload names its image file, which here is a private one that is
      // gone when the message is read: the folder is what the user gave.
      RethrowNaming("\"" + FromPath(Image.FileName()) + "\"",
                    "built from \"" + FromPath(Deploy.Folder) + "\"");
    }
  });
}

// Several probes: built here once, uploaded by one child per probe; the
// run's table and its DONE or ERROR block close the log. The probes are
// chosen before the build, so that a probe missing costs no build either.
void DeployOnManyProbes(TCliContext& Context, const TDeploy& Deploy) {
  TOperationHost& Host = Context.Host();
  Host.Log("DEPLOY ...");
  Host.Log("");
  std::optional<TPrivateImage> Image;
  std::vector<std::string> Serials;
  try {
    CheckUploadSettings(Deploy.Device);
    Serials = ChosenSerials(Deploy.Device.CubeProgPath, Deploy.Choice);
    Image.emplace();
    BuildPart(Host, Deploy, Image->FileName());
  } catch (const std::exception& E) {
    LogErrorBlock(Host, E.what());
    Context.ExitCode = ExitFailure;
    return;
  }
  Context.Arguments = UploadArguments(Context.Arguments.front(), Deploy, Image->FileName());
  Context.ExitCode = RunOnProbes(Context, "upload", Serials);
}

} // namespace

void AddDeployCommand(CLI::App& App, TCliContext& Context) {
  auto Deploy = std::make_shared<TDeploy>();
  CLI::App* Command = App.add_subcommand(
      CommandName(TChildOperation::Deploy),
      "Build INPUT_FOLDER into an image and upload it, in one operation: the image is a file of "
      "its own in the system's temporary folder, removed at the end, and only the chunks the "
      "device does not hold yet are written (as upload --skip-unchanged). One log holds "
      "Build's lines, then Upload's; the region, the programmer folder and the loaders are "
      "checked before the build starts.");
  AddPathOption(*Command, "INPUT_FOLDER", Deploy->Folder,
                "Folder to pack (all subfolders included)")
      ->required();
  AddBuildOptions(*Command, Deploy->Switches);
  AddTransferOptions(*Command, Deploy->Device, Deploy->Choice, true);
  Command->add_flag(ChildOption::Verify, Deploy->Device.VerifyAfterUpload,
                    "Read the written chunks back after the last write and compare them, as "
                    "verify does");
  Command->callback([&Context, Deploy] {
    CheckRegionArgument(Deploy->Device, TRegionParts::AddressAndSize);
    if (ChoosesManyProbes(Context, CommandName(TChildOperation::Deploy), Deploy->Choice, true,
                          Deploy->Device))
      DeployOnManyProbes(Context, *Deploy);
    else
      DeployHere(Context, *Deploy);
  });
}

} // namespace tesspack::cli
