#include "domain/chat/parsing/entry_timestamp.h"

#include <cstdint>

namespace vessa {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Two digits at `at`, or -1.
int twoDigits(std::string_view text, std::size_t at) {
  if (!isDigit(text[at]) || !isDigit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date in the years 1 to 9999.
std::int64_t daysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int era = year / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

// "YYYY-MM-DDTHH:MM:SS", an optional "." with digits, then "Z"; none for
// any other text, which the general parser then reads.
std::optional<Instant> agentForm(std::string_view text) {
  if (text.size() < 20 || text.back() != 'Z' || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const int high = twoDigits(text, 0);
  const int low = twoDigits(text, 2);
  const int month = twoDigits(text, 5);
  const int day = twoDigits(text, 8);
  const int hour = twoDigits(text, 11);
  const int minute = twoDigits(text, 14);
  const int second = twoDigits(text, 17);
  if (high < 0 || low < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  const int year = high * 100 + low;
  // Year 0 goes to the general parser, whose era arithmetic reaches before it.
  if (year == 0 || day > daysInMonth(year, month)) return std::nullopt;
  // The first six fraction digits are microseconds; later ones are dropped.
  int microsecond = 0;
  const std::size_t zone = text.size() - 1;
  if (zone > 19) {
    if (text[19] != '.' || zone == 20) return std::nullopt;
    int taken = 0;
    for (std::size_t at = 20; at < zone; ++at) {
      if (!isDigit(text[at])) return std::nullopt;
      if (taken < 6) {
        microsecond = microsecond * 10 + (text[at] - '0');
        ++taken;
      }
    }
    for (; taken < 6; ++taken) microsecond *= 10;
  }
  const std::int64_t seconds = daysFromCivil(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second;
  return Instant::fromMicrosecondsSinceEpoch(seconds * 1'000'000 + microsecond, false);
}

}  // namespace

std::optional<Instant> localEntryTimestamp(std::string_view text) {
  if (auto instant = agentForm(text)) return instant;
  const auto instant = Instant::parseIso8601(text);
  if (!instant) return std::nullopt;
  return instant->toLocal();
}

}  // namespace vessa
