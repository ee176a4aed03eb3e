// The process's peak memory so far (resident set), for the image section.
#pragma once

#include <cstdint>

uint64_t PeakMemoryBytes();
