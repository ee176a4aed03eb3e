#include "BenchMemory.h"

#include <cstdio>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

uint64_t PeakMemoryBytes() {
  struct rusage Usage {};
  getrusage(RUSAGE_SELF, &Usage);
  return static_cast<uint64_t>(Usage.ru_maxrss) * 1024; // reported in KiB
}

void ResetPeakMemory() {
#if defined(__GLIBC__)
  // What the step before freed goes back to the system first, or it would
  // count as the next step's.
  malloc_trim(0);
#endif
  // "5" resets the peak that ru_maxrss reports (Linux 4.0 and later).
  if (std::FILE* File = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", File);
    std::fclose(File);
  }
}
