/*
 * Validates a device operation's options before anything touches the device, raising EError for
 * the first problem found. CheckBeforeConnecting runs the checks in a fixed order: image file,
 * region text, alignment, fit, reach, installation, loaders, download target. CheckUploadSettings
 * repeats the part that needs no image. The helpers build messages that show what the installation
 * actually holds.
 */
#include "device/PreChecks.h"

#include <algorithm>
#include <vector>

#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Stream.h"
#include "common/Text.h"
#include "device/ChunkedTransfer.h"
#include "image/ImageCheck.h"
#include "programmer/CubeProg.h"
#include "programmer/CubeProgPaths.h"
#include "programmer/Installation.h"

namespace tesspack::device {

using namespace common;
using namespace programmer;

namespace {

void CheckLoader(const std::filesystem::path& InstallFolder, const std::string& Name) {
  const std::filesystem::path Folder = CubeProgrammerLoaderFolder(InstallFolder);
  std::error_code Error;
  // The error_code form keeps an unreadable or missing folder from throwing here; it simply counts
  // as no such loader file.
  if (std::filesystem::is_regular_file(Folder / ToPath(ExternalLoaderFileName(Name)), Error))
    return;
  std::vector<std::string> Names;
  std::string There;
  // The message lists what the folder does hold, so a mistyped name can be compared with the real
  // ones.
  if (!ListExternalLoaders(InstallFolder, Names))
    There = "the folder does not exist";
  else if (Names.empty())
    There = "there are none";
  else {
    There = "there are: ";
    for (size_t I = 0; I < Names.size(); ++I)
      There += (I ? ", " : "") + Names[I];
  }
  throw EError("No external loader \"" + Name + "\" in " + FromPath(Folder) + " (" + There + ")");
}

// The region of the image (Size bytes at Address) lies within what the
// programmer reaches.
void CheckReachable(uint64_t Address, uint64_t Size) {
  if (Address > LastReachableAddress)
    throw EError(UnreachableAddressError(Address));
  // Written as Size - 1 > Last - Address so neither side overflows; Address <= Last holds from the
  // check above. Example: Address = Last - 9 and Size 11 gives 10 > 9, so the eleventh byte lies
  // past reach and the error names Last + 1.
  if (Size > 0 && Size - 1 > LastReachableAddress - Address)
    throw EError(UnreachableAddressError(LastReachableAddress + 1));
}

} // namespace

std::string ImageSizeText(uint64_t Bytes) {
  if (Bytes == 1)
    return "1 byte";
  if (Bytes < 1024)
    return Format("%llu bytes", static_cast<unsigned long long>(Bytes));
  // Rounded up: 1025 bytes shows as "2 KB", so the text never understates the image against a
  // region.
  return Format("%llu KB", static_cast<unsigned long long>((Bytes + 1023) / 1024));
}

void CheckExternalLoaders(const TDeviceOptions& Options) {
  for (const std::string* Name : {&Options.ExternalLoader1, &Options.ExternalLoader2})
    if (!Name->empty())
      CheckLoader(Options.CubeProgPath, *Name);
}

void CheckRegionStart(uint64_t Address) {
  if (Address % RegionStartAlignment != 0)
    throw EError(Format("The file system region %.10llX does not start on a 4 KB boundary (the "
                        "smallest flash sector)",
                        static_cast<unsigned long long>(Address)));
}

void CheckUploadSettings(const TDeviceOptions& Options) {
  const product::TRegion Region =
      product::ParseRegion(Options.FileSystem, product::TRegionParts::AddressAndSize).OrRaise();
  CheckRegionStart(Region.Address());
  // Size 0: only the start's reach is checked, as no image size is known yet.
  CheckReachable(Region.Address(), 0);
  if (!IsProgrammerInstalled(Options.CubeProgPath))
    throw EError(MissingLibraryMessage(Options.CubeProgPath));
  CheckExternalLoaders(Options);
}

product::TRegion CheckBeforeConnecting(TDeviceCommand Command, const TDeviceOptions& Options) {
  const bool ReadsImage = Command != TDeviceCommand::Download;
  int64_t ImageSize = 0;
  if (ReadsImage) {
    // Opened only for its size and image check; the stream closes at the end of this block.
    TFileStream Image(Options.ImageFile, TFileOpenMode::Read); // names the file and the reason
    ImageSize = Image.Size();
    if (Command == TDeviceCommand::Upload && !Options.Raw)
      image::CheckImage(Image, Options.ImageFile, image::TImageCheck::Whole);
  }

  const product::TRegion Region =
      product::ParseRegion(Options.FileSystem, ReadsImage ? product::TRegionParts::AddressAndSize
                                                          : product::TRegionParts::Address)
          .OrRaise();
  const uint64_t Address = Region.Address();
  const int64_t RegionSize = Region.Size();
  if (Command == TDeviceCommand::Upload)
    CheckRegionStart(Address);
  // For Download, ReadsImage is false, so the fit check is skipped, and ImageSize stays 0, so
  // CheckReachable checks only the start address.
  if (ReadsImage && ImageSize > RegionSize)
    throw EError("The image \"" + FromPath(Options.ImageFile) + "\" (" +
                 ImageSizeText(static_cast<uint64_t>(ImageSize)) + ") does not fit the region " +
                 Trim(Options.FileSystem));
  CheckReachable(Address, static_cast<uint64_t>(ImageSize));

  if (!IsProgrammerInstalled(Options.CubeProgPath))
    throw EError(MissingLibraryMessage(Options.CubeProgPath));
  CheckExternalLoaders(Options);

  // With error_code, a target that does not exist yet is no failure, just not a folder.
  std::error_code Error;
  if (Command == TDeviceCommand::Download &&
      std::filesystem::is_directory(Options.ImageFile, Error))
    throw EError("\"" + FromPath(Options.ImageFile) + "\" is a folder; give an image file name");
  return Region;
}

} // namespace tesspack::device
