#include "core/io/process_age.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vessa {

std::optional<Duration> processAge() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name may hold spaces; the fields after it are fixed. The
  // start time is field 22, the 20th after the closing parenthesis.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index < 22) continue;
    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return std::nullopt;
    auto startedMicros = static_cast<long long>(std::stoull(field)) * 1000000LL / ticksPerSecond;
    auto nowMicros = static_cast<long long>(boot.tv_sec) * 1000000LL + boot.tv_nsec / 1000;
    return Duration(nowMicros - startedMicros);
  }
  return std::nullopt;
}

}  // namespace vessa
