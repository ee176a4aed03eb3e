/*
 * Sets the flag true, so extracted names must pass the Windows naming checks.
 */
#include "image/ImageNames.h"

namespace tesspack::image {

const bool FoldersFollowWindowsNames = true;

} // namespace tesspack::image
