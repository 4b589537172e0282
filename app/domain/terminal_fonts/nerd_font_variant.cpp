#include "domain/terminal_fonts/nerd_font_variant.h"

#include <array>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/text/text_trim.h"

namespace vessa {
namespace {

// The suffixes are ASCII, and no other character lowers to one of their
// letters, so lowering ASCII alone compares them as lowering all would.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equalsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

constexpr std::array<std::pair<std::string_view, NerdFontVariant>, 6> kSuffixes{{
    {" Nerd Font Mono", NerdFontVariant::mono},
    {" NFM", NerdFontVariant::mono},
    {" Nerd Font Propo", NerdFontVariant::propo},
    {" NFP", NerdFontVariant::propo},
    {" Nerd Font", NerdFontVariant::wide},
    {" NF", NerdFontVariant::wide},
}};

}  // namespace

std::optional<NerdFontVariant> nerdFontVariantOf(std::string_view family) {
  const std::string_view trimmed = trimWhiteSpace(family);
  for (const auto& [suffix, variant] : kSuffixes) {
    if (endsWithIgnoringCase(trimmed, suffix)) return variant;
  }
  return std::nullopt;
}

}  // namespace vessa
