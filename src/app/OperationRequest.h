// What the window asks its child program to do: one operation with the
// inputs it reads. TOperationRunner turns it into the child's arguments.
#pragma once

#include <optional>
#include <string>

#include "programmer/ResetMode.h"

namespace tesspack::app {

enum class TOperationKind {
  Build,
  Extract,
  Upload,
  Deploy, // Build into a private image, then Upload it (only the changed chunks)
  Verify,
  Download,
  Reset,
  RegionList,
  ProbeList
};

struct TOperationRequest {
  TOperationKind Kind = TOperationKind::Build;
  // Build: the folder packed into ImageFile (Deploy: into an image of the
  // child's own); Extract: the folder ImageFile is unpacked into. The transfers read (Upload,
  // Verify) or write (Download) ImageFile.
  std::string Folder;
  std::string ImageFile;
  bool ConvertElfToTqx = true;
  bool CompressTqx = true;
  // The device operations.
  std::string ProgrammerPath;
  std::optional<programmer::TResetMode> ResetMode;
  std::string Serial; // empty: the first probe the library lists
  std::string Region;
  std::string Loader1;
  std::string Loader2;
  bool SkipUnchanged = false;
  bool VerifyAfterUpload = false;
};

// Whether the request is one of the two list readers, which run outside an
// operation's frame (no banner, no DONE).
inline bool IsListRequest(const TOperationRequest& Request) {
  return Request.Kind == TOperationKind::RegionList || Request.Kind == TOperationKind::ProbeList;
}

} // namespace tesspack::app
