// The process's peak memory (resident set), for the image section.
#pragma once

#include <cstdint>

uint64_t PeakMemoryBytes();
// Starts a new peak at the present resident set where the system allows it
// (Linux), so that one operation's peak can be read on its own; elsewhere
// the peak stays the process's so far.
void ResetPeakMemory();
