/*
 * Holds the import rules that work on names and measured widths alone: the extension test, the
 * width warnings and the ordering of families. The functions are independent of one another and
 * keep no state.
 */
#include "domain/terminal_fonts/terminal_font_import.h"

#include <algorithm>
#include <cstdlib>

#include "core/text/ascii_text.h"
#include "core/text/utf16.h"
#include "domain/terminal_fonts/nerd_font_variant.h"

namespace vessa {

bool hasTerminalFontExtension(std::string_view fileName) {
  if (fileName.size() < 4) return false;
  const std::string_view extension = fileName.substr(fileName.size() - 4);
  return equalsIgnoringAsciiCase(extension, ".ttf") || equalsIgnoringAsciiCase(extension, ".otf");
}

// With an "m" of 100, an "i" of 95 gives 5 * 20 = 100, which is not over 100, while 94 gives 120
// and sets the flag. An "m" without a positive width never sets it.
TerminalFontMetricsCheck terminalFontMetricsCheckOf(std::string_view family, std::int64_t mWidth,
                                                    std::int64_t iWidth) {
  TerminalFontMetricsCheck check;
  // |m - i| > 0.05 m, in whole numbers so that exactly 5 % is never over.
  check.notMonospace = mWidth > 0 && std::llabs(mWidth - iWidth) * 20 > mWidth;
  const auto variant = nerdFontVariantOf(family);
  check.iconsWide = variant == NerdFontVariant::wide || variant == NerdFontVariant::propo;
  return check;
}

// U+1F600 starts with the unit D83D and so sorts before U+FB01, although its UTF-8 bytes sort
// after. Duplicates are kept.
void sortByUtf16(std::vector<std::string>& families) {
  std::vector<std::pair<std::u16string, std::string>> keyed;
  keyed.reserve(families.size());
  // std::move is only a cast here: the string is moved inside emplace_back, after toUtf16 has read
  // it, whichever argument is evaluated first.
  for (auto& family : families) keyed.emplace_back(toUtf16(family), std::move(family));
  std::sort(keyed.begin(), keyed.end());
  families.clear();
  for (auto& [units, family] : keyed) families.push_back(std::move(family));
}

}  // namespace vessa
