#pragma once

// The process's own I/O counters (/proc/self/io rchar and wchar), workers
// included: what a benchmarked operation read and wrote, page cache or not.

#include <fstream>
#include <string>

namespace vessa {

struct IoCounters {
  long long read = 0;
  long long written = 0;
};

inline IoCounters ioCounters() {
  IoCounters counters;
  std::ifstream in("/proc/self/io");
  std::string name;
  long long value = 0;
  while (in >> name >> value) {
    if (name == "rchar:") counters.read = value;
    if (name == "wchar:") counters.written = value;
  }
  return counters;
}

}  // namespace vessa
