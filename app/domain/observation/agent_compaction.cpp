#include "domain/observation/agent_compaction.h"

namespace vessa {

std::string formatCompactionElapsed(ChatDuration elapsed) {
  const std::int64_t total = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  const std::int64_t minutes = total / 60;
  const std::int64_t seconds = total % 60;
  if (minutes == 0) return std::to_string(seconds) + "s";
  std::string text = std::to_string(minutes) + "m ";
  if (seconds < 10) text.push_back('0');
  return text + std::to_string(seconds) + "s";
}

}  // namespace vessa
