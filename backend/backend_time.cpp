/*
 * Tells time in microseconds since the epoch and converts it to and from ISO 8601 text. Stamps
 * build on the offset clock and share one last value, which is not atomic, so stamp and noteStamp
 * must not run concurrently.
 */
#include "backend/backend_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/base/instant.h"

namespace vessa::backend {

std::int64_t BackendClock::nowMicros() const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(now).count() + offsetMicros_;
}

std::int64_t BackendClock::stamp() {
  const std::int64_t now = nowMicros();
  // When the clock stalls or steps back, the stamp still advances: with a last stamp of 1000 and a
  // clock at 990, it is 1001.
  lastStamp_ = now > lastStamp_ ? now : lastStamp_ + 1;
  return lastStamp_;
}

void BackendClock::noteStamp(std::int64_t micros) {
  if (micros > lastStamp_) lastStamp_ = micros;
}

std::string formatTimestamp(std::int64_t micros) {
  std::int64_t seconds = micros / 1000000;
  std::int64_t fraction = micros % 1000000;
  // Division truncates toward zero, so times before 1970 borrow a second: -1 becomes second -1
  // with fraction 999999.
  if (fraction < 0) {
    fraction += 1000000;
    seconds -= 1;
  }
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld+00:00", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<long long>(fraction));
  return text;
}

std::optional<std::int64_t> parseTimestamp(std::string_view text) {
  const auto instant = Instant::parseIso8601(text);
  if (!instant) return std::nullopt;
  if (instant->isUtc()) return instant->microsecondsSinceEpoch();
  // A text without an offset names UTC here, not the server's zone.
  const auto asUtc = Instant::parseIso8601(std::string(text) + "Z");
  // If the text does not parse with a Z added, the first reading stands.
  if (!asUtc) return instant->microsecondsSinceEpoch();
  return asUtc->microsecondsSinceEpoch();
}

}  // namespace vessa::backend
