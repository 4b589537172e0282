#include "core/base/instant.h"

#include <ctime>

#include "core/base/errors.h"

namespace vessa {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

std::int64_t floorMod(std::int64_t value, std::int64_t divisor) {
  return value - floorDiv(value, divisor) * divisor;
}

// Proleptic Gregorian calendar, valid far beyond the years int64
// microseconds can reach.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = floorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = floorDiv(days, 146097);
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2);
}

bool isLeapYear(std::int64_t year) {
  return floorMod(year, 4) == 0 && (floorMod(year, 100) != 0 || floorMod(year, 400) == 0);
}

int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::int64_t checkedMultiply(std::int64_t value, std::int64_t factor) {
  std::int64_t result;
  if (__builtin_mul_overflow(value, factor, &result)) {
    throw ArgumentError("time out of range: " + std::to_string(value));
  }
  return result;
}

std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t result;
  if (__builtin_add_overflow(a, b, &result)) throw ArgumentError("time out of range");
  return result;
}

// Reads the fixed-width fields of an ISO 8601 text.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool peekDigit() const { return !atEnd() && isDigit(text_[pos_]); }
  bool accept(char c) {
    if (peek() != c || atEnd()) return false;
    ++pos_;
    return true;
  }
  bool digits(int count, int& out) {
    if (text_.size() - pos_ < static_cast<std::size_t>(count)) return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    out = value;
    return true;
  }
  // The first six fraction digits as microseconds; later digits are skipped.
  bool fraction(int& microseconds) {
    if (!peekDigit()) return false;
    int value = 0;
    int taken = 0;
    while (peekDigit()) {
      if (taken < 6) {
        value = value * 10 + (text_[pos_] - '0');
        ++taken;
      }
      ++pos_;
    }
    for (; taken < 6; ++taken) value *= 10;
    microseconds = value;
    return true;
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

struct ParsedFields {
  std::int64_t year = 0;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
  std::optional<int> offsetSeconds;
};

bool parseDate(Cursor& cursor, ParsedFields& out) {
  int year = 0;
  if (cursor.peek() == '+' || cursor.peek() == '-') {
    const bool negative = cursor.peek() == '-';
    cursor.accept(cursor.peek());
    if (!cursor.digits(6, year)) return false;
    out.year = negative ? -year : year;
  } else {
    if (!cursor.digits(4, year)) return false;
    out.year = year;
  }
  const bool extended = cursor.accept('-');
  if (!cursor.digits(2, out.month)) return false;
  if (extended && !cursor.accept('-')) return false;
  if (!cursor.digits(2, out.day)) return false;
  return out.month >= 1 && out.month <= 12 && out.day >= 1 &&
         out.day <= daysInMonth(out.year, out.month);
}

bool parseTime(Cursor& cursor, ParsedFields& out) {
  if (!cursor.digits(2, out.hour)) return false;
  const bool extended = cursor.peek() == ':';
  if (extended ? cursor.accept(':') : cursor.peekDigit()) {
    if (!cursor.digits(2, out.minute)) return false;
    if (extended ? cursor.accept(':') : cursor.peekDigit()) {
      if (!cursor.digits(2, out.second)) return false;
      if ((cursor.accept('.') || cursor.accept(',')) && !cursor.fraction(out.microsecond)) {
        return false;
      }
    }
  }
  return out.hour <= 23 && out.minute <= 59 && out.second <= 59;
}

bool parseZone(Cursor& cursor, ParsedFields& out) {
  if (cursor.accept('Z') || cursor.accept('z')) {
    out.offsetSeconds = 0;
    return true;
  }
  const char sign = cursor.peek();
  if (sign != '+' && sign != '-') return true;
  cursor.accept(sign);
  int hours = 0;
  int minutes = 0;
  if (!cursor.digits(2, hours)) return false;
  if (cursor.accept(':') || cursor.peekDigit()) {
    if (!cursor.digits(2, minutes)) return false;
  }
  if (hours > 23 || minutes > 59) return false;
  out.offsetSeconds = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  return true;
}

// seconds * 10^6 + microseconds when it fits. Before 1970 the sum can fit
// where the product alone would not (the earliest representable second).
std::optional<std::int64_t> combine(std::int64_t seconds, std::int64_t microseconds) {
  if (seconds < 0 && microseconds > 0) {
    seconds += 1;
    microseconds -= kMicrosPerSecond;
  }
  std::int64_t result;
  if (__builtin_mul_overflow(seconds, kMicrosPerSecond, &result) ||
      __builtin_add_overflow(result, microseconds, &result)) {
    return std::nullopt;
  }
  return result;
}

std::optional<std::int64_t> utcMicroseconds(const ParsedFields& fields) {
  // Parsed years have at most six digits, so seconds cannot overflow.
  const std::int64_t seconds = daysFromCivil(fields.year, fields.month, fields.day) * 86'400 +
                               fields.hour * 3600 + fields.minute * 60 + fields.second -
                               fields.offsetSeconds.value_or(0);
  return combine(seconds, fields.microsecond);
}

std::optional<std::int64_t> localMicroseconds(const ParsedFields& fields) {
  // Beyond this tm_year would overflow; int64 microseconds end far earlier.
  if (fields.year < -1'000'000 || fields.year > 1'000'000) return std::nullopt;
  std::tm tm{};
  tm.tm_year = static_cast<int>(fields.year - 1900);
  tm.tm_mon = fields.month - 1;
  tm.tm_mday = fields.day;
  tm.tm_hour = fields.hour;
  tm.tm_min = fields.minute;
  tm.tm_sec = fields.second;
  tm.tm_isdst = -1;
  // mktime's -1 is also a valid moment; an untouched tm_wday means failure.
  tm.tm_wday = -1;
  const std::time_t seconds = std::mktime(&tm);
  if (tm.tm_wday == -1) return std::nullopt;
  return combine(seconds, fields.microsecond);
}

// Writes value >= 0 with at least `width` digits; returns the end.
char* writePadded(char* out, std::int64_t value, int width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = count; i < width; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

}  // namespace

Instant Instant::fromMicrosecondsSinceEpoch(std::int64_t microseconds, bool isUtc) {
  return Instant(microseconds, isUtc);
}

Instant Instant::fromMillisecondsSinceEpoch(std::int64_t milliseconds, bool isUtc) {
  return Instant(checkedMultiply(milliseconds, 1000), isUtc);
}

Instant Instant::fromSecondsSinceEpoch(std::int64_t seconds, bool isUtc) {
  return Instant(checkedMultiply(seconds, kMicrosPerSecond), isUtc);
}

std::int64_t Instant::millisecondsSinceEpoch() const { return floorDiv(microseconds_, 1000); }

std::int64_t Instant::secondsSinceEpoch() const {
  return floorDiv(microseconds_, kMicrosPerSecond);
}

Instant::Fields Instant::fields() const {
  Fields result{};
  const std::int64_t seconds = floorDiv(microseconds_, kMicrosPerSecond);
  result.microsecond = static_cast<int>(floorMod(microseconds_, kMicrosPerSecond));
  if (!isUtc_) {
    const std::time_t time = seconds;
    std::tm tm{};
    if (localtime_r(&time, &tm) != nullptr) {
      result.year = static_cast<std::int64_t>(tm.tm_year) + 1900;
      result.month = tm.tm_mon + 1;
      result.day = tm.tm_mday;
      result.hour = tm.tm_hour;
      result.minute = tm.tm_min;
      result.second = tm.tm_sec;
      result.weekday = tm.tm_wday == 0 ? 7 : tm.tm_wday;
      return result;
    }
    // The zone cannot express this moment; UTC fields beat none.
  }
  const std::int64_t days = floorDiv(seconds, 86'400);
  const auto secondOfDay = static_cast<int>(floorMod(seconds, 86'400));
  civilFromDays(days, result.year, result.month, result.day);
  result.hour = secondOfDay / 3600;
  result.minute = secondOfDay / 60 % 60;
  result.second = secondOfDay % 60;
  // 1970-01-01 was a Thursday.
  result.weekday = static_cast<int>(floorMod(days + 3, 7)) + 1;
  return result;
}

int Instant::year() const { return static_cast<int>(fields().year); }
int Instant::month() const { return fields().month; }
int Instant::day() const { return fields().day; }
int Instant::hour() const { return fields().hour; }
int Instant::minute() const { return fields().minute; }
int Instant::second() const { return fields().second; }
int Instant::millisecond() const {
  return static_cast<int>(floorMod(microseconds_, kMicrosPerSecond) / 1000);
}
int Instant::microsecond() const { return static_cast<int>(floorMod(microseconds_, 1000)); }
int Instant::weekday() const { return fields().weekday; }

std::string Instant::toIso8601() const {
  const Fields f = fields();
  char buffer[40];
  char* out = buffer;
  if (f.year >= 0 && f.year <= 9999) {
    out = writePadded(out, f.year, 4);
  } else {
    *out++ = f.year < 0 ? '-' : '+';
    out = writePadded(out, f.year < 0 ? -f.year : f.year, 6);
  }
  *out++ = '-';
  out = writePadded(out, f.month, 2);
  *out++ = '-';
  out = writePadded(out, f.day, 2);
  *out++ = 'T';
  out = writePadded(out, f.hour, 2);
  *out++ = ':';
  out = writePadded(out, f.minute, 2);
  *out++ = ':';
  out = writePadded(out, f.second, 2);
  *out++ = '.';
  out = writePadded(out, f.microsecond / 1000, 3);
  if (f.microsecond % 1000 != 0) out = writePadded(out, f.microsecond % 1000, 3);
  if (isUtc_) *out++ = 'Z';
  return std::string(buffer, out);
}

std::optional<Instant> Instant::parseIso8601(std::string_view text) {
  Cursor cursor(text);
  ParsedFields fields;
  if (!parseDate(cursor, fields)) return std::nullopt;
  if (!cursor.atEnd()) {
    if (!(cursor.accept('T') || cursor.accept('t') || cursor.accept(' '))) return std::nullopt;
    if (!parseTime(cursor, fields) || !parseZone(cursor, fields)) return std::nullopt;
    if (!cursor.atEnd()) return std::nullopt;
  }
  const std::optional<std::int64_t> microseconds =
      fields.offsetSeconds ? utcMicroseconds(fields) : localMicroseconds(fields);
  if (!microseconds) return std::nullopt;
  return Instant(*microseconds, fields.offsetSeconds.has_value());
}

std::chrono::microseconds operator-(const Instant& later, const Instant& earlier) {
  std::int64_t result;
  if (__builtin_sub_overflow(later.microseconds_, earlier.microseconds_, &result)) {
    throw ArgumentError("time difference out of range");
  }
  return std::chrono::microseconds(result);
}

Instant operator+(const Instant& instant, std::chrono::microseconds duration) {
  return Instant(checkedAdd(instant.microseconds_, duration.count()), instant.isUtc_);
}

Instant operator-(const Instant& instant, std::chrono::microseconds duration) {
  std::int64_t result;
  if (__builtin_sub_overflow(instant.microseconds_, duration.count(), &result)) {
    throw ArgumentError("time out of range");
  }
  return Instant(result, instant.isUtc_);
}

}  // namespace vessa
