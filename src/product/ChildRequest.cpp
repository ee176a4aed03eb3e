/*
 * Maps each child operation to its command word and to the region parts it reads. It also turns a
 * TChildRequest into the argument list the child parses. ChildArguments builds that list in a
 * fixed order for each operation: flags, then options written as name=value, then file paths after
 * "--". It returns early once an operation takes no further options.
 */
#include "product/ChildRequest.h"

#include "common/Files.h"

namespace tesspack::product {

using common::FromPath;

namespace {

// For example, "--serial" and "ABC" become the single argument "--serial=ABC".
std::string Valued(const char* Option, const std::string& Value) {
  return std::string(Option) + "=" + Value;
}

} // namespace

// Every enumerator has a case; the final "" is reached only for a value outside the enumeration.
const char* CommandName(TChildOperation Operation) {
  switch (Operation) {
  case TChildOperation::Build:
    return "build";
  case TChildOperation::Extract:
    return "extract";
  case TChildOperation::Deploy:
    return "deploy";
  case TChildOperation::Upload:
    return "upload";
  case TChildOperation::Verify:
    return "verify";
  case TChildOperation::Download:
    return "download";
  case TChildOperation::Reset:
    return "reset";
  case TChildOperation::Regions:
    return "regions";
  case TChildOperation::Probes:
    return "probes";
  }
  return "";
}

// Download reads only an address, while Deploy, Upload and Verify also need a size. Build,
// Extract, Reset, Regions and Probes get nullopt.
std::optional<TRegionParts> RegionPartsOf(TChildOperation Operation) {
  switch (Operation) {
  case TChildOperation::Deploy:
  case TChildOperation::Upload:
  case TChildOperation::Verify:
    return TRegionParts::AddressAndSize;
  case TChildOperation::Download:
    return TRegionParts::Address;
  default:
    return std::nullopt;
  }
}

bool IsImageOperation(TChildOperation Operation) {
  return Operation == TChildOperation::Build || Operation == TChildOperation::Extract;
}

bool IsListOperation(TChildOperation Operation) {
  return Operation == TChildOperation::Regions || Operation == TChildOperation::Probes;
}

std::vector<std::string> ChildArguments(const TChildRequest& Request) {
  // Every request starts with the machine-mode switch and then the command word.
  std::vector<std::string> Arguments = {ChildOption::Machine, CommandName(Request.Operation)};
  switch (Request.Operation) {
  // Build returns inside its case, so it never receives the programmer, reset mode, serial or
  // region options.
  case TChildOperation::Build:
    if (!Request.ConvertElfToTqx)
      Arguments.push_back(ChildOption::NoConvertElf);
    if (!Request.CompressTqx)
      Arguments.push_back(ChildOption::NoCompressTqx);
    // Build passes the folder before the image; Extract reverses the order.
    Arguments.insert(Arguments.end(),
                     {"--", FromPath(Request.Folder), FromPath(Request.ImageFile)});
    return Arguments;
  case TChildOperation::Extract:
    Arguments.insert(Arguments.end(),
                     {"--", FromPath(Request.ImageFile), FromPath(Request.Folder)});
    return Arguments;
  // Deploy breaks instead of returning, so it goes on to take the device options below.
  case TChildOperation::Deploy:
    // Deploy always leaves out the chunks the device holds.
    if (!Request.ConvertElfToTqx)
      Arguments.push_back(ChildOption::NoConvertElf);
    if (!Request.CompressTqx)
      Arguments.push_back(ChildOption::NoCompressTqx);
    break;
  default:
    break;
  }
  // Every operation that reaches this line gets the programmer folder, and Probes gets nothing
  // else.
  Arguments.push_back(Valued(ChildOption::Programmer, FromPath(Request.ProgrammerFolder)));
  if (Request.Operation == TChildOperation::Probes)
    return Arguments;
  if (!Request.ResetMode.empty())
    Arguments.push_back(Valued(ChildOption::ResetMode, Request.ResetMode));
  if (!Request.Serial.empty())
    Arguments.push_back(Valued(ChildOption::Serial, Request.Serial));
  // Reset and Regions stop here, after the reset mode and serial, with no region and no file.
  if (!RegionPartsOf(Request.Operation))
    return Arguments;
  // Only Upload takes SkipUnchanged and Raw, and only Deploy takes Verify apart from Upload.
  // Verify and Download get none of these three.
  if (Request.Operation == TChildOperation::Upload) {
    if (Request.SkipUnchanged)
      Arguments.push_back(ChildOption::SkipUnchanged);
    if (Request.VerifyAfterUpload)
      Arguments.push_back(ChildOption::Verify);
    if (Request.Raw)
      Arguments.push_back(ChildOption::Raw);
  } else if (Request.Operation == TChildOperation::Deploy && Request.VerifyAfterUpload) {
    Arguments.push_back(ChildOption::Verify);
  }
  // The region is always passed, even when empty. For example, an Upload with serial "X" and
  // skip-unchanged ends: "--serial=X", "--skip-unchanged", "--region=<text>", "--", "<image>".
  Arguments.push_back(Valued(ChildOption::Region, Request.Region));
  if (!Request.Loader1.empty())
    Arguments.push_back(Valued(ChildOption::Loader, Request.Loader1));
  if (!Request.Loader2.empty())
    Arguments.push_back(Valued(ChildOption::Loader2, Request.Loader2));
  Arguments.push_back("--");
  // Deploy passes its folder; Upload, Verify and Download pass ImageFile.
  Arguments.push_back(
      FromPath(Request.Operation == TChildOperation::Deploy ? Request.Folder : Request.ImageFile));
  return Arguments;
}

} // namespace tesspack::product
