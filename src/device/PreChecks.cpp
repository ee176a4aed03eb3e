#include "device/PreChecks.h"

#include <algorithm>
#include <vector>

#include "common/Common.h"
#include "common/Error.h"
#include "common/RegionText.h"
#include "common/Stream.h"
#include "device/DeviceSession.h"
#include "image/ImageCheck.h"
#include "programmer/CubeProg.h"
#include "programmer/CubeProgPaths.h"
#include "programmer/Installation.h"

namespace tesspack::device {

using namespace common;
using namespace programmer;

namespace {

void CheckLoader(const std::string& InstallFolder, const std::string& Name) {
  const std::string Folder = CubeProgrammerLoaderFolder(InstallFolder);
  if (FileExists(IncludeTrailingPathDelimiter(Folder) + ExternalLoaderFileName(Name)))
    return;
  std::vector<std::string> Names;
  std::string There;
  if (!ListExternalLoaders(InstallFolder, Names))
    There = "the folder does not exist";
  else if (Names.empty())
    There = "there are none";
  else {
    There = "there are: ";
    for (size_t I = 0; I < Names.size(); ++I)
      There += (I ? ", " : "") + Names[I];
  }
  throw EError("No external loader \"" + Name + "\" in " + Folder + " (" + There + ")");
}

// The region of the image (Size bytes at Address) lies within what the
// programmer reaches.
void CheckReachable(uint64_t Address, uint64_t Size) {
  if (Address > LastReachableAddress)
    throw EError(UnreachableAddressError(Address));
  if (Size > 0 && Size - 1 > LastReachableAddress - Address)
    throw EError(UnreachableAddressError(LastReachableAddress + 1));
}

} // namespace

std::string ImageSizeText(uint64_t Bytes) {
  if (Bytes == 1)
    return "1 byte";
  if (Bytes < 1024)
    return Format("%llu bytes", static_cast<unsigned long long>(Bytes));
  return Format("%llu KB", static_cast<unsigned long long>((Bytes + 1023) / 1024));
}

void CheckExternalLoaders(const TDeviceOptions& Options) {
  for (const std::string* Name : {&Options.ExternalLoader1, &Options.ExternalLoader2})
    if (!Name->empty())
      CheckLoader(Options.CubeProgPath, *Name);
}

void CheckUploadSettings(const TDeviceOptions& Options) {
  uint64_t Address = 0;
  int64_t RegionSize = 0;
  std::string Message;
  if (!TryParseRegionText(Options.FileSystem, true, Address, RegionSize, Message))
    throw EError(Message);
  CheckRegionStart(Address);
  CheckReachable(Address, 0);
  if (!IsProgrammerInstalled(Options.CubeProgPath))
    throw EError(MissingLibraryMessage(Options.CubeProgPath));
  CheckExternalLoaders(Options);
}

void CheckBeforeConnecting(TDeviceCommand Command, const TDeviceOptions& Options) {
  const bool ReadsImage = Command != TDeviceCommand::Download;
  int64_t ImageSize = 0;
  if (ReadsImage) {
    TFileStream Image(Options.ImageFile, TFileOpenMode::Read); // names the file and the reason
    ImageSize = Image.Size();
    if (Command == TDeviceCommand::Upload && !Options.Raw)
      image::CheckImage(Image, Options.ImageFile, image::TImageCheck::Whole);
  }

  uint64_t Address = 0;
  int64_t RegionSize = 0;
  std::string Message;
  if (!TryParseRegionText(Options.FileSystem, ReadsImage, Address, RegionSize, Message))
    throw EError(Message);
  if (Command == TDeviceCommand::Upload)
    CheckRegionStart(Address);
  if (ReadsImage && ImageSize > RegionSize)
    throw EError("The image \"" + Options.ImageFile + "\" (" +
                 ImageSizeText(static_cast<uint64_t>(ImageSize)) + ") does not fit the region " +
                 Trim(Options.FileSystem));
  CheckReachable(Address, static_cast<uint64_t>(ImageSize));

  if (!IsProgrammerInstalled(Options.CubeProgPath))
    throw EError(MissingLibraryMessage(Options.CubeProgPath));
  CheckExternalLoaders(Options);

  if (Command == TDeviceCommand::Download && DirectoryExists(Options.ImageFile))
    throw EError("\"" + Options.ImageFile + "\" is a folder; give an image file name");
}

} // namespace tesspack::device
