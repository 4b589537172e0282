#include "domain/kit/relative_time.h"

namespace vessa {

std::string relativeTime(const std::optional<Instant>& time, const Instant& now) {
  if (!time) return {};
  auto age = now - *time;
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(age).count();
  auto hours = std::chrono::duration_cast<std::chrono::hours>(age).count();
  if (minutes < 1) return "now";
  if (minutes < 60) return std::to_string(minutes) + "m";
  if (hours > 23) return std::to_string(hours / 24) + "d";
  return std::to_string(hours) + "h";
}

}  // namespace vessa
