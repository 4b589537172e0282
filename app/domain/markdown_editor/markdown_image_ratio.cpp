#include "domain/markdown_editor/markdown_image_ratio.h"

#include <charconv>
#include <cmath>

namespace vessa {

std::optional<MarkdownImageRatio> parseLegacyImageRatio(std::string_view trimmedAlt) {
  if (trimmedAlt.empty()) return std::nullopt;
  // Digits and one point only: from_chars would also take "nan", "inf" and
  // exponents, which no document means as a width.
  bool point = false;
  bool digit = false;
  for (char c : trimmedAlt) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(trimmedAlt.data(), trimmedAlt.data() + trimmedAlt.size(), value);
  if (error != std::errc() || end != trimmedAlt.data() + trimmedAlt.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return MarkdownImageRatio{value};
}

}  // namespace vessa
