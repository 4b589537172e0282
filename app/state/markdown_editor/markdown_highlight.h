#pragma once

// The markdown source editor's highlighting, without GTK: each line of the
// text matched against four patterns, with one bit carried from line to
// line (inside a fenced block or not). No parse and no look-ahead across
// lines, so the cost is linear and a line's look never depends on text far
// away. Offsets count UTF-16 code units.
//
// There is no composing range here: GTK keeps the input method's preedit
// out of the buffer and underlines it itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/app_theme.h"

namespace vessa {

// One text style, complete: every field is set.
struct MarkdownHighlightStyle {
  // The family first, then its fallbacks.
  std::vector<std::string> families;
  // In pixels.
  double size = 14;
  // A multiple of the size.
  double lineHeight = 1.5;
  int weight = 400;
  bool italic = false;
  bool strikethrough = false;
  // The alpha carries the opacity.
  Argb color = 0;
  std::optional<Argb> background;
  std::optional<Argb> underlineColor;
  bool operator==(const MarkdownHighlightStyle&) const = default;
};

// What a run's text is, by line style and part; `MarkdownPalette::style`
// gives its look. Line styles are the body (0) and headings 1 to 6.
enum class MarkdownInlinePart : std::uint8_t { text, dim, strong, strike, emphasis };
using MarkdownStyleId = std::uint8_t;
inline constexpr int kMarkdownInlinePartCount = 5;
inline constexpr int kMarkdownLineStyleCount = 7;
constexpr MarkdownStyleId markdownLineStyleId(int headingLevel,
                                              MarkdownInlinePart part = MarkdownInlinePart::text) {
  return static_cast<MarkdownStyleId>(headingLevel * kMarkdownInlinePartCount + static_cast<int>(part));
}
inline constexpr MarkdownStyleId kMarkdownBaseStyle = markdownLineStyleId(0);
inline constexpr MarkdownStyleId kMarkdownMarkerStyle = kMarkdownLineStyleCount * kMarkdownInlinePartCount;
inline constexpr MarkdownStyleId kMarkdownListMarkerStyle = kMarkdownMarkerStyle + 1;
inline constexpr MarkdownStyleId kMarkdownCodeStyle = kMarkdownMarkerStyle + 2;
inline constexpr MarkdownStyleId kMarkdownLinkStyle = kMarkdownMarkerStyle + 3;
inline constexpr MarkdownStyleId kMarkdownFenceStyle = kMarkdownMarkerStyle + 4;
inline constexpr std::size_t kMarkdownStyleCount = kMarkdownFenceStyle + 1;

// One styled range [start, end) of the text.
struct MarkdownSeg {
  std::size_t start = 0;
  std::size_t end = 0;
  MarkdownStyleId style = kMarkdownBaseStyle;
  bool operator==(const MarkdownSeg&) const = default;
};

// The editor's text style: the theme's medium body style (its font at 14),
// line height 1.5, weight 400, in the on-surface colour.
MarkdownHighlightStyle markdownSourceBaseStyle(const AppTheme& theme);

// The styles of one theme, every one derived from the base style.
class MarkdownPalette {
 public:
  static MarkdownPalette of(const ColorScheme& scheme, const MarkdownHighlightStyle& base);

  const MarkdownHighlightStyle& style(MarkdownStyleId id) const { return styles_.at(id); }
  const MarkdownHighlightStyle& base() const { return style(kMarkdownBaseStyle); }
  // Levels outside 1..6 are clamped.
  const MarkdownHighlightStyle& heading(int level) const;
  // The line style at weight 400 with its colour at 38 %: inline syntax.
  static MarkdownHighlightStyle dimOf(const MarkdownHighlightStyle& line);

  bool operator==(const MarkdownPalette&) const = default;

 private:
  std::array<MarkdownHighlightStyle, kMarkdownStyleCount> styles_;
};

// Texts longer than this are shown plain.
inline constexpr std::size_t kMarkdownHighlightLimit = 200'000;

// The runs that partition `text`, in order. Plain (`highlight` off, or a
// text over the limit): one run in the base style.
std::vector<MarkdownSeg> buildMarkdownHighlight(std::u16string_view text, bool highlight = true);

}  // namespace vessa
