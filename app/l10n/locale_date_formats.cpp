#include "l10n/locale_date_formats.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>

#include "core/base/log.h"

namespace vessa {

struct LocaleDateFormats::Icu {
  std::unique_ptr<icu::DateFormat> time;
  std::unique_ptr<icu::DateFormat> fullDate;
  std::unique_ptr<icu::DateFormat> shortDate;
  std::unique_ptr<icu::Calendar> calendar;
};

namespace {

// Every formatter works in GMT, so wall-clock fields go in and come out
// unchanged.
std::unique_ptr<icu::DateFormat> inGmt(icu::DateFormat* format) {
  std::unique_ptr<icu::DateFormat> owned(format);
  if (owned) owned->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
  return owned;
}

std::string format(const icu::DateFormat* formatter, icu::Calendar* calendar, const WallClockTime& time) {
  if (!formatter || !calendar) return {};
  calendar->clear();
  calendar->set(time.year, time.month - 1, time.day, time.hour, time.minute, time.second);
  UErrorCode status = U_ZERO_ERROR;
  UDate date = calendar->getTime(status);
  if (U_FAILURE(status)) {
    logFailure("l10n", "date of wall-clock fields", u_errorName(status));
    return {};
  }
  icu::UnicodeString text;
  formatter->format(date, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

const LocaleDateFormats& LocaleDateFormats::forLocale(std::string_view localeName) {
  thread_local std::map<std::string, std::unique_ptr<LocaleDateFormats>, std::less<>> made;
  auto found = made.find(localeName);
  if (found == made.end()) {
    std::string name(localeName);
    found = made.emplace(name, std::make_unique<LocaleDateFormats>(name)).first;
  }
  return *found->second;
}

LocaleDateFormats::LocaleDateFormats(const std::string& localeName) : icu_(std::make_unique<Icu>()) {
  icu::Locale locale(localeName.c_str());
  icu_->time = inGmt(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  icu_->fullDate = inGmt(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
  icu_->shortDate = inGmt(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  UErrorCode status = U_ZERO_ERROR;
  icu_->calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("GMT"), status);
  if (U_FAILURE(status) || !icu_->time || !icu_->fullDate || !icu_->shortDate) {
    // Without ICU's data nothing can be formatted; empty texts hide the time
    // rather than show a wrong one.
    logFailure("l10n", "date formats for " + localeName, u_errorName(status));
    icu_->calendar.reset();
  }
}

LocaleDateFormats::~LocaleDateFormats() = default;

std::string LocaleDateFormats::timeOfDay(const WallClockTime& time) const {
  return format(icu_->time.get(), icu_->calendar.get(), time);
}

std::string LocaleDateFormats::fullDate(const WallClockTime& time) const {
  return format(icu_->fullDate.get(), icu_->calendar.get(), time);
}

std::string LocaleDateFormats::shortDate(const WallClockTime& time) const {
  return format(icu_->shortDate.get(), icu_->calendar.get(), time);
}

}  // namespace vessa
