/*
 * Sets the flag false, so extracted names skip the Windows naming checks.
 */
#include "image/ImageNames.h"

namespace tesspack::image {

const bool FoldersFollowWindowsNames = false;

} // namespace tesspack::image
