#include "l10n/locale_formats.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/base/log.h"

namespace vessa {

struct LocaleFormats::Icu {
  std::unique_ptr<icu::PluralRules> pluralRules;
  icu::number::LocalizedNumberFormatter decimal;
  icu::number::LocalizedNumberFormatter percent;
};

namespace {

PluralCategory categoryNamed(const icu::UnicodeString& keyword) {
  if (keyword == u"zero") return PluralCategory::zero;
  if (keyword == u"one") return PluralCategory::one;
  if (keyword == u"two") return PluralCategory::two;
  if (keyword == u"few") return PluralCategory::few;
  if (keyword == u"many") return PluralCategory::many;
  return PluralCategory::other;
}

}  // namespace

const LocaleFormats& LocaleFormats::forLocale(std::string_view localeName) {
  // Per thread, so no two threads share one; catalogues live on the main
  // loop, which makes this one map in practice.
  thread_local std::map<std::string, std::unique_ptr<LocaleFormats>, std::less<>> made;
  auto found = made.find(localeName);
  if (found == made.end()) {
    std::string name(localeName);
    found = made.emplace(name, std::make_unique<LocaleFormats>(name)).first;
  }
  return *found->second;
}

LocaleFormats::LocaleFormats(const std::string& localeName) : icu_(std::make_unique<Icu>()) {
  icu::Locale locale(localeName.c_str());
  UErrorCode status = U_ZERO_ERROR;
  icu_->pluralRules.reset(icu::PluralRules::forLocale(locale, status));
  if (U_FAILURE(status)) {
    // ICU falls back to the root rules for any name it knows nothing of; a
    // failure here means its data is missing, and "other" is still a form.
    logFailure("l10n", "plural rules for " + localeName, u_errorName(status));
    icu_->pluralRules.reset();
  }
  icu_->decimal = icu::number::NumberFormatter::withLocale(locale).grouping(UNUM_GROUPING_ON_ALIGNED);
  icu_->percent = icu::number::NumberFormatter::withLocale(locale)
                      .unit(icu::NoUnit::percent())
                      .precision(icu::number::Precision::integer())
                      .roundingMode(UNUM_ROUND_HALFUP);
}

LocaleFormats::~LocaleFormats() = default;

PluralCategory LocaleFormats::pluralCategory(std::int64_t count) const {
  if (!icu_->pluralRules) return PluralCategory::other;
  if (count >= std::numeric_limits<std::int32_t>::min() && count <= std::numeric_limits<std::int32_t>::max()) {
    return categoryNamed(icu_->pluralRules->select(static_cast<std::int32_t>(count)));
  }
  return categoryNamed(icu_->pluralRules->select(static_cast<double>(count)));
}

void LocaleFormats::appendDecimal(std::int64_t value, std::string& out) const {
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = icu_->decimal.formatInt(value, status);
  auto text = formatted.toString(status);
  if (U_FAILURE(status)) {
    // Plain digits still say the number; only the grouping is lost.
    logFailure("l10n", "decimal format", u_errorName(status));
    out += std::to_string(value);
    return;
  }
  text.toUTF8String(out);
}

void LocaleFormats::appendPercent(double percent, std::string& out) const {
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = icu_->percent.formatDouble(percent, status);
  auto text = formatted.toString(status);
  if (U_FAILURE(status)) {
    logFailure("l10n", "percent format", u_errorName(status));
    out += std::to_string(static_cast<long long>(std::llround(percent))) + "%";
    return;
  }
  text.toUTF8String(out);
}

}  // namespace vessa
