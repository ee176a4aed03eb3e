// What the window asks of its operation child, and the command line
// the child reads it from: the option names are defined here once, for the
// window that writes them and for tesspack-cli, which registers its options
// under them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "product/RegionText.h"

namespace tesspack::product {

namespace ChildOption {
constexpr const char* Machine = "--machine"; // records on standard output (MachineRecords.h)
constexpr const char* Json = "--json";       // JSON lines on standard output (cli/JsonHost.h)
constexpr const char* Programmer = "--programmer";
constexpr const char* ResetMode = "--reset-mode";
constexpr const char* Serial = "--serial";
constexpr const char* AllProbes = "--all-probes"; // upload, verify, reset: every probe at once
constexpr const char* Region = "--region";
constexpr const char* Loader = "--loader";
constexpr const char* Loader2 = "--loader2";
constexpr const char* SkipUnchanged = "--skip-unchanged";
constexpr const char* Verify = "--verify";
constexpr const char* Raw = "--raw";
constexpr const char* NoConvertElf = "--no-convert-elf";   // build
constexpr const char* NoCompressTqx = "--no-compress-tqx"; // build
constexpr const char* NoCache = "--no-cache";              // build
constexpr const char* Jobs = "--jobs";                     // build
} // namespace ChildOption

enum class TChildOperation {
  Build,
  Extract,
  Deploy, // Build into an image of the child's own, then Upload it (only the changed chunks)
  Upload,
  Verify,
  Download,
  Reset,
  Regions,
  Probes
};

// The command word of an operation: "build", "extract", "deploy", "upload", "verify",
// "download", "reset", "regions" or "probes".
const char* CommandName(TChildOperation Operation);
// The parts of the region text an operation reads; none for those that
// move no region's bytes (reset, regions, probes).
std::optional<TRegionParts> RegionPartsOf(TChildOperation Operation);

// Whether the operation moves no device bytes: Build and Extract.
bool IsImageOperation(TChildOperation Operation);
// Whether the operation reads one of the two lists (regions, probes), which
// run outside an operation's frame: no banner, no DONE.
bool IsListOperation(TChildOperation Operation);

// One operation with the options it takes; what an operation does not take
// is not passed.
struct TChildRequest {
  TChildOperation Operation = TChildOperation::Reset;
  std::filesystem::path Folder; // Build, Deploy: packed; Extract: ImageFile unpacked into it
  bool ConvertElfToTqx = true;  // Build, Deploy
  bool CompressTqx = true;      // Build, Deploy
  std::filesystem::path ProgrammerFolder;
  std::string ResetMode; // the reset mode's command-line word; empty: the child's default
  std::string Serial;    // empty: the first probe listed
  std::string Region;    // Upload, Verify, Download: the region text
  std::string Loader1;   // empty: none
  std::string Loader2;   // empty: none
  std::filesystem::path
      ImageFile;              // Build: written; Extract, Upload, Verify: read; Download: written
  bool SkipUnchanged = false; // Upload only
  bool VerifyAfterUpload = false; // Upload, Deploy
  bool Raw = false;               // Upload only
};

// The child's arguments after its program name: "--machine", the command
// word, and every option the operation takes as "--name=value" (so that no
// value is taken for an option), the files last after "--" (so that no file
// name is taken for an option either): Build's folder and image, Extract's
// image and folder, Deploy's folder, a transfer's image. Listing the probes connects to
// none: it takes the programmer folder alone. Paths become UTF-8 text here.
std::vector<std::string> ChildArguments(const TChildRequest& Request);

} // namespace tesspack::product
