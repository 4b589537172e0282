#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// A moment in time with microsecond precision, plus whether it is shown in
// UTC or in the local zone (the process's TZ). The flag only changes how
// calendar fields and text come out, never the moment itself.
// The current time comes from the injected clock, not from here.
class Instant {
 public:
  static Instant fromMicrosecondsSinceEpoch(std::int64_t microseconds, bool isUtc = false);
  static Instant fromMillisecondsSinceEpoch(std::int64_t milliseconds, bool isUtc = false);
  static Instant fromSecondsSinceEpoch(std::int64_t seconds, bool isUtc = false);

  // Accepts "YYYY-MM-DD" or "YYYYMMDD" (or a signed six-digit year), then
  // optionally 'T', 't' or ' ' and "HH", "HH:MM", "HH:MM:SS" or "HHMM",
  // "HHMMSS", a fraction of a second after '.' or ',' (digits past the sixth
  // are ignored) and a zone "Z", "+HH", "+HHMM" or "+HH:MM". With a zone the
  // result is UTC, without one it is local time. Out-of-range fields (hour
  // 24, second 60, February 30) and trailing text give nullopt.
  static std::optional<Instant> parseIso8601(std::string_view text);

  std::int64_t microsecondsSinceEpoch() const { return microseconds_; }
  // Rounded toward the past, so instants before 1970 keep their calendar.
  std::int64_t millisecondsSinceEpoch() const;
  std::int64_t secondsSinceEpoch() const;
  bool isUtc() const { return isUtc_; }

  Instant toUtc() const { return Instant(microseconds_, true); }
  Instant toLocal() const { return Instant(microseconds_, false); }

  // Calendar fields in the instant's own zone.
  int year() const;
  int month() const;        // 1..12
  int day() const;          // 1..31
  int hour() const;         // 0..23
  int minute() const;       // 0..59
  int second() const;       // 0..59
  int millisecond() const;  // 0..999
  int microsecond() const;  // 0..999, within the millisecond
  int weekday() const;      // 1 = Monday .. 7 = Sunday

  // "2026-12-17T07:10:20.000Z"; three more digits when there are
  // microseconds; no "Z" for local time. Years outside 0..9999 are written
  // with a sign and six digits ("-000001", "+010000").
  std::string toIso8601() const;

  bool isAtSameMomentAs(const Instant& other) const { return microseconds_ == other.microseconds_; }
  // Ordering is by moment only; equality also needs the same zone flag, so
  // the UTC and local views of one moment are equivalent but not equal.
  std::weak_ordering operator<=>(const Instant& other) const {
    return microseconds_ <=> other.microseconds_;
  }
  bool operator==(const Instant& other) const = default;

  // These throw ArgumentError when the result does not fit.
  friend std::chrono::microseconds operator-(const Instant& later, const Instant& earlier);
  friend Instant operator+(const Instant& instant, std::chrono::microseconds duration);
  friend Instant operator-(const Instant& instant, std::chrono::microseconds duration);

 private:
  Instant(std::int64_t microseconds, bool isUtc) : microseconds_(microseconds), isUtc_(isUtc) {}

  struct Fields {
    std::int64_t year;
    int month, day, hour, minute, second, microsecond, weekday;
  };
  Fields fields() const;

  std::int64_t microseconds_;
  bool isUtc_;
};

}  // namespace vessa
