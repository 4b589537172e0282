#include "domain/markdown_editor/markdown_image_ratio.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_source_lines.h"

namespace vessa {
namespace {

bool isDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// A sign, digits with an optional point and fraction (either side may be
// empty, not both), an optional exponent. Names such as "NaN" and "inf"
// are no number a document means as a width.
bool isDecimalNumber(std::u16string_view text) {
  std::size_t at = 0;
  const auto sign = [&] {
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) ++at;
  };
  const auto digitRun = [&] {
    const std::size_t from = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    return at - from;
  };
  sign();
  std::size_t digits = digitRun();
  if (at < text.size() && text[at] == u'.') {
    ++at;
    digits += digitRun();
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == u'e' || text[at] == u'E')) {
    ++at;
    sign();
    if (digitRun() == 0) return false;
  }
  return at == text.size();
}

}  // namespace

std::optional<MarkdownImageRatio> parseLegacyImageRatio(std::string_view trimmedAlt) {
  const std::u16string wide = toUtf16(trimmedAlt);
  std::u16string_view number = trimUnits(wide);
  if (!isDecimalNumber(number)) return std::nullopt;
  // from_chars takes no leading plus.
  if (number.front() == u'+') number.remove_prefix(1);
  const std::string narrow = fromUtf16(number);
  double value = 0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  if (error != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return MarkdownImageRatio{value};
}

}  // namespace vessa
