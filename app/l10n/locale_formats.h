#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vessa {

// CLDR cardinal plural categories, in the order templates number them.
enum class PluralCategory : std::uint8_t { zero, one, two, few, many, other };

// A locale's plural rules and decimal format, from ICU. Made once per
// locale name and thread on first use, so a catalogue lookup stays cheap.
class LocaleFormats {
 public:
  static const LocaleFormats& forLocale(std::string_view localeName);

  explicit LocaleFormats(const std::string& localeName);
  ~LocaleFormats();
  LocaleFormats(const LocaleFormats&) = delete;
  LocaleFormats& operator=(const LocaleFormats&) = delete;

  PluralCategory pluralCategory(std::int64_t count) const;
  // Appends `value` in the locale's decimal pattern. Grouping is on whenever
  // the pattern groups: "1.234" in Spanish, where CLDR's minimum grouping
  // would leave four digits ungrouped.
  void appendDecimal(std::int64_t value, std::string& out) const;
  // Appends `percent` (130 for 1.3) rounded to a whole percent in the
  // locale's percent pattern: "130%", "130 %".
  void appendPercent(double percent, std::string& out) const;

 private:
  struct Icu;
  std::unique_ptr<Icu> icu_;
};

}  // namespace vessa
