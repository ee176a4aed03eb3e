#include "cli/PrivateImage.h"

#include "common/Files.h"
#include "common/Platform.h"
#include "common/Stream.h"

namespace tesspack::cli {

using namespace common;

TPrivateImage::TPrivateImage() {
  // Made and closed at once: the name is ours from here on, so Build can
  // replace the file (keeping its private permissions) and Upload open it.
  FFileName =
      TFileStream::CreateUnique(Platform::GetTempFolder() / ToPath("tesspack-deploy-"), ".img")
          .FileName();
}

TPrivateImage::~TPrivateImage() {
  std::error_code Ignored;
  std::filesystem::remove(FFileName, Ignored);
}

} // namespace tesspack::cli
