#include "cli/JsonListing.h"

#include "cli/JsonHost.h"
#include "image/ImageListing.h"

namespace tesspack::cli {

using namespace common;

namespace {

// list's lines are for reading: in JSON only its files go out, as the JSON
// host reports them.
class TFilesOnly : public TOperationHost {
public:
  explicit TFilesOnly(TJsonHost& Host) : FHost(Host) {}

  bool IsAbortRequested() override { return FHost.IsAbortRequested(); }
  void ClearAbortRequest() override { FHost.ClearAbortRequest(); }
  void SetProgressMax(int64_t) override {}
  void SetProgressPosition(int64_t) override {}
  void ProcessEvents() override {}
  void ImageFileListed(const TListedFile& File) override { FHost.ImageFileListed(File); }

protected:
  void LogLine(const std::string&) override {}

private:
  TJsonHost& FHost;
};

} // namespace

void ListImageAsJson(TJsonHost& Host, const std::filesystem::path& ImageFile) {
  TFilesOnly Files(Host);
  image::ListImage(Files, ImageFile);
}

} // namespace tesspack::cli
