#include "app/ParentConsole.h"

namespace tesspack::app {

// A program started from a terminal writes to it already.
void UseParentConsole() {}

} // namespace tesspack::app
