// The process's resident memory as the kernel counts it, for benchmarks that print a peak beside
// their times.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <string>

//! A line of /proc/self/status in kibibytes ("VmRSS", "VmHWM"); -1 when the line is missing.
inline long StatusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

//! Sets the high-water mark back to the present resident size; false where the kernel refuses.
inline bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

//! The resident size now, with the heap's free memory given back first.
inline long SettledKiB() {
  malloc_trim(0);
  return StatusKiB("VmRSS");
}
