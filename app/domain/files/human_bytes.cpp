#include "domain/files/human_bytes.h"

#include <array>

namespace vessa {
namespace {

struct NumberMarks {
  std::string_view language;
  std::string_view group;
  std::string_view decimal;
};

// CLDR's marks for the languages the app has messages in (the table test
// holds them against ICU); the domain layer has no ICU of its own.
constexpr std::array<NumberMarks, 14> kMarks{{
    {"de", ".", ","},
    {"en", ",", "."},
    {"es", ".", ","},
    {"fr", "\u202f", ","},
    {"id", ".", ","},
    {"it", ".", ","},
    {"ja", ",", "."},
    {"ko", ",", "."},
    {"nl", ".", ","},
    {"pt", ".", ","},
    {"ru", "\u00a0", ","},
    {"tr", ".", ","},
    {"zh", ",", "."},
    {"in", ".", ","},  // the old code of Indonesian, as some systems still report it
}};

const NumberMarks& marksFor(std::string_view locale) {
  const auto cut = locale.find_first_of("-_");
  const std::string_view language = locale.substr(0, cut);
  for (const auto& marks : kMarks) {
    if (marks.language.size() != language.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < language.size() && same; ++i) {
      const char c = language[i] >= 'A' && language[i] <= 'Z' ? static_cast<char>(language[i] - 'A' + 'a') : language[i];
      same = c == marks.language[i];
    }
    if (same) return marks;
  }
  return kMarks[1];
}

std::string grouped(std::uint64_t value, std::string_view group) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 * group.size());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += group;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string humanBytes(std::int64_t bytes, std::string_view locale) {
  const NumberMarks& marks = marksFor(locale);
  if (bytes < 1024) {
    const bool negative = bytes < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    return (negative ? "-" : "") + grouped(magnitude, marks.group) + " B";
  }
  static constexpr std::array<std::string_view, 4> kUnits{"KB", "MB", "GB", "TB"};
  // In integers, so halves round exactly: tenths = bytes * 10 / 1024^k.
  std::size_t unit = 0;
  unsigned __int128 divisor = 1024;
  const auto whole = static_cast<unsigned __int128>(bytes);
  while (unit + 1 < kUnits.size() && whole >= divisor * 1024) {
    divisor *= 1024;
    ++unit;
  }
  const auto tenths = static_cast<std::uint64_t>((whole * 20 + divisor) / (divisor * 2));
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += marks.decimal;
    text += static_cast<char>('0' + tenths % 10);
  }
  text += ' ';
  text += kUnits[unit];
  return text;
}

}  // namespace vessa
