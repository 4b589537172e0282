#pragma once

// The process's resident set as /proc/self/status reports it, for the
// benchmarks that bound how much a transfer may grow it.

#include <fstream>
#include <sstream>
#include <string>

namespace vessa::bench {

// A value of /proc/self/status in MiB ("VmRSS", "VmHWM").
inline double statusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with(field + ":")) continue;
    std::istringstream value(line.substr(field.size() + 1));
    double kib = 0;
    value >> kib;
    return kib / 1024;
  }
  return 0;
}

// Starts the peak of the resident set again from the present one.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace vessa::bench
