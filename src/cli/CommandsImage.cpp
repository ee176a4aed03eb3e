// build, extract, list: the image operations on the command line.
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/CliCommands.h"
#include "cli/JsonListing.h"
#include "common/Files.h"
#include "image/ImageBuilder.h"
#include "image/ImageListing.h"
#include "image/ImageReader.h"
#include "image/PackageCache.h"
#include "product/ChildRequest.h"

namespace tesspack::cli {

using namespace image;
using namespace product;

namespace {

// Options and Switches sit in shared pointers because CLI11 fills them while parsing and the
// callback runs after this function has returned; the callback holds its own copies of the
// pointers. Context is captured by reference, so it must outlive parsing.
void AddBuild(CLI::App& App, TCliContext& Context) {
  auto Options = std::make_shared<TBuildOptions>();
  auto Switches = std::make_shared<TBuildSwitches>();
  CLI::App* Command = App.add_subcommand(
      CommandName(TChildOperation::Build),
      "Pack every file below INPUT_FOLDER into the image file IMAGE_FILE. ELF programs "
      "(.elf) are checked and converted to executable packages (stored as NAME.elf.tqx), "
      "packages are compressed with LZ4 HC.");
  AddPathOption(*Command, "INPUT_FOLDER", Options->InputPath,
                "Folder to pack (all subfolders included)")
      ->required();
  AddPathOption(*Command, "IMAGE_FILE", Options->OutputFile,
                "Image file to write; replaced only when complete")
      ->required();
  AddBuildOptions(*Command, *Switches);
  Command->callback([&Context, Options, Switches] {
    // The flags are folded into Options only here, after parsing, so BuildImage sees the final
    // values.
    Switches->ApplyTo(*Options);
    Context.RunOperation("BUILD ...",
                         [&Context, Options] { BuildImage(Context.Host(), *Options); });
  });
}

// Follows the same pattern as AddBuild, but without switches.
void AddExtract(CLI::App& App, TCliContext& Context) {
  auto Options = std::make_shared<TExtractOptions>();
  CLI::App* Command = App.add_subcommand(
      CommandName(TChildOperation::Extract),
      "Write every file of the image file IMAGE_FILE into OUTPUT_FOLDER, with the "
      "subfolders its names hold. Files of the same name are replaced, others left alone.");
  AddPathOption(*Command, "IMAGE_FILE", Options->InputFile, "Image file to read")->required();
  AddPathOption(*Command, "OUTPUT_FOLDER", Options->OutputPath,
                "Folder to write into (created when missing)")
      ->required();
  Command->callback([&Context, Options] {
    Context.RunOperation("EXTRACT ...",
                         [&Context, Options] { ExtractImage(Context.Host(), *Options); });
  });
}

void AddList(CLI::App& App, TCliContext& Context) {
  auto ImageFile = std::make_shared<std::filesystem::path>();
  CLI::App* Command = App.add_subcommand(
      "list",
      "Print the directory of the image file IMAGE_FILE: one line per file (name and size, "
      "as Extract logs them), an empty line and the number of files. Under an executable "
      "package (.tqx) one indented line per segment: RAM address (hex), unpacked size -> "
      "stored size (bytes), stored share of the unpacked size, e.g. "
      "\"    24000000        8192 ->       3072   37.5%\". No banner and no "
      "closing DONE; a failure prints an empty line, ERROR, an empty line and the message.");
  AddPathOption(*Command, "IMAGE_FILE", *ImageFile, "Image file to read")->required();
  // Unlike Build and Extract, List runs without RunOperation. ExitCode is set to success only when
  // the listing returns without throwing, and the text of any std::exception goes to ReportError.
  Command->callback([&Context, ImageFile] {
    try {
      // In JSON mode the listing goes to JsonHost instead of the host.
      if (Context.JsonMode)
        ListImageAsJson(Context.JsonHost, *ImageFile);
      else
        ListImage(Context.Host(), *ImageFile);
      Context.ExitCode = ExitSuccess;
    } catch (const std::exception& E) {
      Context.ReportError(E.what());
    }
  });
}

} // namespace

// The flags are negative, so each option is the inverse of its flag. Without the no-cache flag,
// CacheFolder gets the default folder; with it, CacheFolder keeps whatever it held. Jobs is copied
// unchanged.
void TBuildSwitches::ApplyTo(TBuildOptions& Options) const {
  Options.ConvertElfToTqx = !NoConvertElf;
  Options.CompressTqx = !NoCompressTqx;
  Options.Jobs = Jobs;
  if (!NoCache)
    Options.CacheFolder = DefaultPackageCacheFolder();
}

void AddBuildOptions(CLI::App& Command, TBuildSwitches& Switches) {
  Command.add_flag(ChildOption::NoConvertElf, Switches.NoConvertElf,
                   "Store .elf files unchanged (they are still checked)");
  Command.add_flag(ChildOption::NoCompressTqx, Switches.NoCompressTqx,
                   "Do not compress executable packages");
  Command.add_flag(ChildOption::NoCache, Switches.NoCache,
                   "Convert every ELF program again, neither reading nor writing the cache of "
                   "converted packages");
  Command
      .add_option(ChildOption::Jobs, Switches.Jobs,
                  "Convert N ELF programs at a time (default: one per processor core)")
      ->option_text("N")
      ->check(
          [](const std::string& Text) {
            // The empty, length and digit tests run before std::stoi, so stoi never sees a sign,
            // letters or a number that overflows. E.g. "0512" passes as 512, "2000" fails the
            // range, "12345" fails the length and "-1" fails the digit test.
            const bool Valid = !Text.empty() && Text.size() <= 4 &&
                               Text.find_first_not_of("0123456789") == std::string::npos &&
                               std::stoi(Text) >= 1 && std::stoi(Text) <= 1024;
            // CLI11 takes an empty string as success and any other text as the error message.
            return Valid ? std::string() : std::string("must be a number from 1 to 1024");
          },
          "N");
}

// The text goes through common::ToPath when the option is parsed. Path is captured by reference,
// so the object it belongs to must outlive parsing.
CLI::Option* AddPathOption(CLI::App& Command, const std::string& Name, std::filesystem::path& Path,
                           const std::string& Help) {
  return Command.add_option_function<std::string>(
      Name, [&Path](const std::string& Text) { Path = common::ToPath(Text); }, Help);
}

void AddImageCommands(CLI::App& App, TCliContext& Context) {
  // CLI11 keeps the subcommands in the order they are added, which is the order help lists them.
  AddBuild(App, Context);
  AddExtract(App, Context);
  AddList(App, Context);
}

} // namespace tesspack::cli
