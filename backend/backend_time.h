#pragma once

// The server's clock and the time text of its rows.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa::backend {

class BackendClock {
 public:
  // Wall time, microseconds since the epoch, plus the test offset. Any
  // thread may read it: the realtime channels expire tokens on the loop.
  std::int64_t nowMicros() const;
  // Moves the clock forward; only the test mode's route calls it.
  void advance(std::int64_t micros) { offsetMicros_.fetch_add(micros); }
  // The updated_at of a write: now, but always later than every stamp handed
  // out before, so that a row written after a pull is never behind its
  // cursor.
  std::int64_t stamp();
  // Stamps stored before a restart count as handed out.
  void noteStamp(std::int64_t micros);

 private:
  std::atomic<std::int64_t> offsetMicros_{0};
  std::int64_t lastStamp_ = 0;
};

// "2026-12-17T07:10:20.123456+00:00": lossless, so a time echoed back by a
// client compares equal to the stored one.
std::string formatTimestamp(std::int64_t micros);
// Any ISO 8601 date-time; one without an offset counts as UTC.
std::optional<std::int64_t> parseTimestamp(std::string_view text);

}  // namespace vessa::backend
