/*
 * Resolves one body style, the caller's or a default from the theme, and derives a whole markdown
 * style sheet from it. Nearly every text style is that body merged with a few overrides, so what
 * an override leaves unset comes from the body. Heading and code sizes are factors of the body's
 * size, and the faded greys start from its text colour. Density touches only some of the vertical
 * spacing, never a font size.
 */
#include "state/markdown/chat_markdown_style.h"

#include "state/kit/kit_paint.h"
#include "state/markdown/code_chip_style.h"

namespace vessa {

namespace {

constexpr double defaultBodySize = 14;
// Chat spacing is the document spacing scaled, not rounded.
constexpr double chatSpacingFactor = 0.6;

struct HeadingLevel {
  double sizeFactor;
  double documentTop;
  double bottom;
};
// Indexed by level minus one. With a 14 px body a level 1 heading is 21 px, with 14 above it in a
// document, 8.4 in chat, and 4 below in both.
constexpr std::array<HeadingLevel, 6> headingLevels{{
    {1.5, 14, 4},
    {1.3, 12, 3},
    {1.15, 10, 2},
    {1.0, 8, 2},
    {0.92, 8, 2},
    {0.85, 8, 2},
}};

double spacing(double documentValue, MarkdownDensity density) {
  return density == MarkdownDensity::document ? documentValue : documentValue * chatSpacingFactor;
}

MarkdownTextStyle defaultBody(const AppTheme& theme) {
  MarkdownTextStyle body;
  body.family = theme.fontFamily;
  body.familyFallback = AppTheme::fontFamilyFallback();
  body.size = defaultBodySize;
  body.weight = 400;
  body.lineHeight = 1.5;
  body.color = theme.colorScheme.onSurface;
  return body;
}

}  // namespace

std::string_view toString(MarkdownDensity density) {
  switch (density) {
    case MarkdownDensity::chat:
      return "MarkdownDensity.chat";
    case MarkdownDensity::document:
      return "MarkdownDensity.document";
  }
  // Both enumerators return above, so only a value cast from outside the enum gets here.
  return "MarkdownDensity.chat";
}

MarkdownTextStyle markdownCodeFont() {
  MarkdownTextStyle font;
  font.family = "JetBrains Mono";
  font.familyFallback = AppTheme::monoFallbackFor(font.family);
  return font;
}

MarkdownStyleSheet chatMarkdownStyle(const AppTheme& theme, const std::optional<MarkdownTextStyle>& body,
                                     MarkdownDensity density) {
  const ColorScheme& scheme = theme.colorScheme;
  // A given body replaces the default as a whole, not field by field. Only its colour and size
  // have a fallback, on the next two lines, and that fallback feeds the derived styles, not the
  // paragraph style.
  const MarkdownTextStyle bodyStyle = body ? *body : defaultBody(theme);
  const Argb textColor = bodyStyle.color.value_or(scheme.onSurface);
  const double baseSize = bodyStyle.size.value_or(defaultBodySize);
  const Argb codeBackground = chatCodeBackground(scheme);

  MarkdownStyleSheet sheet;
  MarkdownTextStyle link;
  link.color = scheme.primary;
  link.decoration = MarkdownTextDecoration::none;
  sheet.link = bodyStyle.merge(link);
  sheet.paragraph = bodyStyle;
  sheet.blockSpacing = spacing(10, density);

  for (std::size_t level = 0; level < headingLevels.size(); ++level) {
    MarkdownTextStyle heading;
    // Index 5 is the sixth level, set apart by a fainter colour as well as its size.
    heading.color = level == 5 ? withOpacity(textColor, 0.7) : textColor;
    heading.weight = 600;
    heading.lineHeight = 1.25;
    heading.size = headingLevels[level].sizeFactor * baseSize;
    sheet.headings[level] = bodyStyle.merge(heading);
    sheet.headingPaddings[level].top = spacing(headingLevels[level].documentTop, density);
    // The bottom padding skips the density scaling that the top one gets.
    sheet.headingPaddings[level].bottom = headingLevels[level].bottom;
  }

  MarkdownTextStyle strong;
  strong.color = textColor;
  strong.weight = 600;
  sheet.strong = bodyStyle.merge(strong);
  MarkdownTextStyle emphasis;
  emphasis.italic = true;
  sheet.emphasis = bodyStyle.merge(emphasis);

  MarkdownTextStyle code = markdownCodeFont();
  code.size = 0.92 * baseSize;
  // Marked after the merge, so a background that came from the body is dropped too and does not
  // show behind the chip.
  sheet.inlineCode = codeChipStyle(bodyStyle.merge(code), codeBackground);
  sheet.codeBlockDecoration.fill = codeBackground;
  sheet.codeBlockDecoration.cornerRadius = 6;
  sheet.codeBlockPadding = MarkdownEdgeInsets::all(8);

  MarkdownTextStyle quote;
  quote.color = withOpacity(textColor, 0.68);
  sheet.blockQuote = bodyStyle.merge(quote);
  sheet.blockQuotePadding.left = 8;
  sheet.blockQuoteDecoration.left = BorderSide{2, scheme.outlineVariant};

  sheet.listBullet = bodyStyle;
  sheet.checkbox = bodyStyle;
  sheet.tableBorder = MarkdownTableBorder{0.7, scheme.outlineVariant, 8};
  // The transparent top border only makes room above the line.
  sheet.thematicBreakDecoration.top = BorderSide{spacing(10, density), 0x00000000};
  sheet.thematicBreakDecoration.bottom = BorderSide{1, scheme.outlineVariant};
  return sheet;
}

}  // namespace vessa
