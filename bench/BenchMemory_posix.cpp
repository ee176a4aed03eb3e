#include "BenchMemory.h"

#include <sys/resource.h>

uint64_t PeakMemoryBytes() {
  struct rusage Usage {};
  getrusage(RUSAGE_SELF, &Usage);
  return static_cast<uint64_t>(Usage.ru_maxrss) * 1024; // reported in KiB
}
