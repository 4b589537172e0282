#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vessa {

// A wall-clock date and time, already in the zone it is shown in.
struct WallClockTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A locale's short time, full date and short date patterns, from ICU. Made
// once per locale name and thread on first use. The fields are formatted as
// given: the zone was applied by the caller, so ICU's own default zone (read
// once per process) never shifts them.
class LocaleDateFormats {
 public:
  static const LocaleDateFormats& forLocale(std::string_view localeName);

  explicit LocaleDateFormats(const std::string& localeName);
  ~LocaleDateFormats();
  LocaleDateFormats(const LocaleDateFormats&) = delete;
  LocaleDateFormats& operator=(const LocaleDateFormats&) = delete;

  // "3:07 PM" in English, "15:07" in German.
  std::string timeOfDay(const WallClockTime& time) const;
  // Weekday, day, month and year: "Sunday, December 20, 2026".
  std::string fullDate(const WallClockTime& time) const;
  // "12/20/26" in English, "20.12.26" in German.
  std::string shortDate(const WallClockTime& time) const;

 private:
  struct Icu;
  std::unique_ptr<Icu> icu_;
};

}  // namespace vessa
