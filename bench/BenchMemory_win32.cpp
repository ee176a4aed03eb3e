#include "BenchMemory.h"

#include <psapi.h>
#include <windows.h>

uint64_t PeakMemoryBytes() {
  PROCESS_MEMORY_COUNTERS Counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &Counters, sizeof(Counters)))
    return 0;
  return Counters.PeakWorkingSetSize;
}

void ResetPeakMemory() {} // the peak working set cannot be reset
