// The image that deploy builds and uploads: a file of its own in the
// system's temporary folder, never beside the user's files.
#pragma once

#include <filesystem>

namespace tesspack::cli {

class TPrivateImage {
public:
  // Reserves "tesspack-deploy-XXXXXX.img" in the temporary folder, readable
  // by the user only; raises "Cannot create file ..." with the reason.
  TPrivateImage();
  // Removes the file, whatever ended the operation (a failure, the abort).
  ~TPrivateImage();
  TPrivateImage(const TPrivateImage&) = delete;
  TPrivateImage& operator=(const TPrivateImage&) = delete;

  const std::filesystem::path& FileName() const { return FFileName; }

private:
  std::filesystem::path FFileName;
};

} // namespace tesspack::cli
