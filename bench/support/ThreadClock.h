// The processor time the calling thread has used, beside the wall clock of a benchmark: on a
// machine shared with other work the wall time of a short run counts the waits for a processor,
// which fall on either side of a ratio by chance.
#pragma once

#include <time.h>

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
