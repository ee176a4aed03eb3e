// What the window asks of its device-operation child, and the command line
// the child reads it from: the option names are defined here once, for the
// window that writes them and for tesspack-cli, which registers its options
// under them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "product/RegionText.h"

namespace tesspack::product {

namespace ChildOption {
constexpr const char* Machine = "--machine"; // records on standard output (MachineRecords.h)
constexpr const char* Programmer = "--programmer";
constexpr const char* ResetMode = "--reset-mode";
constexpr const char* Serial = "--serial";
constexpr const char* Region = "--region";
constexpr const char* Loader = "--loader";
constexpr const char* Loader2 = "--loader2";
constexpr const char* SkipUnchanged = "--skip-unchanged";
constexpr const char* Verify = "--verify";
constexpr const char* Raw = "--raw";
} // namespace ChildOption

enum class TChildOperation { Upload, Verify, Download, Reset, Regions, Probes };

// The command word of an operation: "upload", "verify", "download",
// "reset", "regions" or "probes".
const char* CommandName(TChildOperation Operation);
// The parts of the region text an operation reads; none for those that
// move no region's bytes (reset, regions, probes).
std::optional<TRegionParts> RegionPartsOf(TChildOperation Operation);

// One device operation with the device options it takes; what an operation
// does not take is not passed.
struct TChildRequest {
  TChildOperation Operation = TChildOperation::Reset;
  std::string ProgrammerFolder;
  std::string ResetMode;          // the reset mode's command-line word; empty: the child's default
  std::string Serial;             // empty: the first probe listed
  std::string Region;             // Upload, Verify, Download: the region text
  std::string Loader1;            // empty: none
  std::string Loader2;            // empty: none
  std::string ImageFile;          // Upload, Verify: read; Download: written
  bool SkipUnchanged = false;     // Upload only
  bool VerifyAfterUpload = false; // Upload only
  bool Raw = false;               // Upload only
};

// The child's arguments after its program name: "--machine", the command
// word, and every option the operation takes as "--name=value" (so that no
// value is taken for an option), the image file last after "--" (so that
// no file name is taken for an option either). Listing the probes connects
// to none: it takes the programmer folder alone.
std::vector<std::string> ChildArguments(const TChildRequest& Request);

} // namespace tesspack::product
