// Factory contents of the internal flash: the boot firmware with its vector table and its
// boot configuration block, built from the [Boot] settings.
#pragma once

#include "SimMemory.h"
#include "SimSettings.h"

// Writes the firmware into a freshly created (erased) internal flash at 0x08000000.
bool SimWriteBootFirmware(TSimMemory& Flash, const TSimBoot& Boot);

// The 136-byte boot configuration block as the firmware carries it at its reset handler.
std::vector<uint8_t> SimBootBlock(const TSimBoot& Boot);
