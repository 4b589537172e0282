/*
 * Pins the style sheet that chatMarkdownStyle derives from a theme, an optional body style and a
 * density, and the chip colour that chatCodeBackground picks from a colour scheme. Expected
 * colours are read from the theme's own scheme, so the checks follow the theme rather than fixed
 * values. Sizes and gaps are literal numbers, because the ratios behind them are what is being
 * fixed. The sheet is compared as a plain value, which lets one test level out the allowed
 * differences between two densities and then require full equality.
 */
#include <gtest/gtest.h>

#include "state/kit/kit_paint.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/code_chip_style.h"

namespace vessa {
namespace {

// Built on the first call and kept until the program ends, so references taken from it, such as
// the colour scheme, stay valid in the tests. It is shared, so a test that needs other colours has
// to copy the scheme.
const AppTheme& lightTheme() {
  static const AppTheme theme = AppTheme::light(defaultThemeSeed);
  return theme;
}

// Size 15, weight 450 and line height 1.4 all differ from the 14, 400 and 1.5 used without a body
// style, so a sheet that ignored the given body would fail. Passing no colour lets a test see
// where the theme's colour steps in.
MarkdownTextStyle bubbleBody(std::optional<Argb> color) {
  MarkdownTextStyle body;
  body.family = "Body Sans";
  body.size = 15;
  body.weight = 450;
  body.lineHeight = 1.4;
  body.color = color;
  return body;
}

TEST(ChatMarkdownStyle, without_a_body_style_text_is_the_theme_font_at_14_weight_400_line_height_1_5_on_surface) {
  const auto sheet = chatMarkdownStyle(lightTheme());
  const MarkdownTextStyle& body = sheet.paragraph;
  EXPECT_EQ(body.family, lightTheme().fontFamily);
  EXPECT_EQ(body.size, 14);
  EXPECT_EQ(body.weight, 400);
  EXPECT_EQ(body.lineHeight, 1.5);
  EXPECT_EQ(body.color, lightTheme().colorScheme.onSurface);
  EXPECT_EQ(sheet.listBullet, body);
  EXPECT_EQ(sheet.checkbox, body);
  // The first heading level is 1.5 times the body, here 14 * 1.5 = 21.
  EXPECT_DOUBLE_EQ(*sheet.headings[0].size, 21);
}

TEST(ChatMarkdownStyle, headings_scale_the_body_size_and_sit_closer_in_chat_than_in_documents) {
  // Sizes are the body's 15 times 1.5, 1.3, 1.15, 1, 0.92 and 0.85. A chat top gap is 0.6 of the
  // document one, for example 14 * 0.6 = 8.4, while the bottom gap is the same in both densities.
  const struct {
    double size;
    double documentTop;
    double chatTop;
    double bottom;
  } levels[] = {
      {22.5, 14, 8.4, 4}, {19.5, 12, 7.2, 3}, {17.25, 10, 6, 2},
      {15, 8, 4.8, 2},    {13.8, 8, 4.8, 2},  {12.75, 8, 4.8, 2},
  };
  const Argb textColor = 0xFF336699;
  const auto chat = chatMarkdownStyle(lightTheme(), bubbleBody(textColor));
  const auto document = chatMarkdownStyle(lightTheme(), bubbleBody(textColor), MarkdownDensity::document);
  for (std::size_t level = 0; level < 6; ++level) {
    const MarkdownTextStyle& heading = chat.headings[level];
    // Compared with a tolerance because the expected sizes come from multiplication, and a product
    // such as 15 * 0.92 need not have the exact bits of the literal 13.8.
    EXPECT_DOUBLE_EQ(*heading.size, levels[level].size) << "level " << level + 1;
    EXPECT_EQ(heading.weight, 600);
    EXPECT_EQ(heading.lineHeight, 1.25);
    EXPECT_EQ(heading.family, "Body Sans") << "headings keep the body's family";
    // Index 5 is the sixth and smallest level, the one heading that is faded to 0.7 of the text
    // colour.
    EXPECT_EQ(heading.color, level == 5 ? withOpacity(textColor, 0.7) : textColor) << "level " << level + 1;
    for (const auto& [sheet, top] : {std::pair{&chat, levels[level].chatTop}, std::pair{&document, levels[level].documentTop}}) {
      const MarkdownEdgeInsets& padding = sheet->headingPaddings[level];
      EXPECT_DOUBLE_EQ(padding.top, top) << "level " << level + 1;
      EXPECT_EQ(padding.bottom, levels[level].bottom) << "level " << level + 1;
      EXPECT_EQ(padding.left, 0);
      EXPECT_EQ(padding.right, 0);
    }
  }
  EXPECT_EQ(chat.blockSpacing, 6);
  EXPECT_EQ(document.blockSpacing, 10);
}

TEST(ChatMarkdownStyle, a_body_without_colour_gives_headings_strong_text_and_quotes_the_on_surface_colour) {
  const Argb onSurface = lightTheme().colorScheme.onSurface;
  const auto sheet = chatMarkdownStyle(lightTheme(), bubbleBody(std::nullopt));
  EXPECT_EQ(sheet.headings[0].color, onSurface);
  // The fade also applies to the fallback colour, so the theme's colour has to be settled before
  // the opacity is.
  EXPECT_EQ(sheet.headings[5].color, withOpacity(onSurface, 0.7));
  EXPECT_EQ(sheet.strong.color, onSurface);
  EXPECT_EQ(sheet.blockQuote.color, withOpacity(onSurface, 0.68));
  // The fallback colour goes into derived styles only. Paragraph and emphasis keep the missing
  // colour, so a caller cannot rely on it being set there.
  EXPECT_FALSE(sheet.paragraph.color) << "the paragraph is the body style as given";
  EXPECT_FALSE(sheet.emphasis.color);
}

TEST(ChatMarkdownStyle, inline_code_is_the_monospace_font_on_a_code_chip_and_drops_a_background) {
  MarkdownTextStyle body = bubbleBody(0xFF336699);
  // Set only so that its absence from the code style below proves it was removed and not merely
  // never given.
  body.backgroundColor = 0xFFFFFF00;
  const auto sheet = chatMarkdownStyle(lightTheme(), body);
  const MarkdownTextStyle& code = sheet.inlineCode;
  EXPECT_EQ(code.family, "JetBrains Mono");
  EXPECT_EQ(code.familyFallback,
            (std::vector<std::string>{"Symbols Nerd Font Mono", "Noto Sans SC", "Menlo", "monospace"}));
  // 15 * 0.92 = 13.8, the same ratio as the fifth heading level.
  EXPECT_DOUBLE_EQ(*code.size, 13.8);
  EXPECT_EQ(code.codeChipColor, chatCodeBackground(lightTheme().colorScheme));
  EXPECT_FALSE(code.backgroundColor) << "a square background would hide the rounded chip";
  EXPECT_EQ(code.color, 0xFF336699u);
  // The chip colour is what marks a run as inline code for the chip drawing, so ordinary text must
  // leave it empty.
  EXPECT_FALSE(sheet.paragraph.codeChipColor);
}

TEST(ChatMarkdownStyle, blocks_links_and_emphasis_take_their_scheme_colours_and_shapes) {
  const ColorScheme& scheme = lightTheme().colorScheme;
  const auto sheet = chatMarkdownStyle(lightTheme(), bubbleBody(0xFF336699));
  EXPECT_EQ(sheet.link.color, scheme.primary);
  EXPECT_EQ(sheet.link.decoration, MarkdownTextDecoration::none);
  EXPECT_EQ(sheet.link.size, 15) << "links keep the body's size";
  EXPECT_EQ(sheet.strong.weight, 600);
  EXPECT_EQ(sheet.emphasis.italic, true);
  EXPECT_EQ(sheet.emphasis.weight, 450);
  EXPECT_EQ(sheet.paragraphPadding, MarkdownEdgeInsets{});

  MarkdownBoxDecoration codeBlock;
  codeBlock.fill = chatCodeBackground(scheme);
  codeBlock.cornerRadius = 6;
  EXPECT_EQ(sheet.codeBlockDecoration, codeBlock);
  EXPECT_EQ(sheet.codeBlockPadding, MarkdownEdgeInsets::all(8));

  MarkdownBoxDecoration quote;
  quote.left = BorderSide{2, scheme.outlineVariant};
  EXPECT_EQ(sheet.blockQuoteDecoration, quote);
  EXPECT_EQ(sheet.blockQuotePadding, (MarkdownEdgeInsets{8, 0, 0, 0}));

  EXPECT_EQ(sheet.tableBorder, (MarkdownTableBorder{0.7, scheme.outlineVariant, 8}));
  // The rule is made of two borders: a fully transparent top one that only takes up room, 6 wide
  // in chat and 10 in documents, and the visible 1 wide line beneath it.
  MarkdownBoxDecoration rule;
  rule.top = BorderSide{6, 0x00000000};
  rule.bottom = BorderSide{1, scheme.outlineVariant};
  EXPECT_EQ(sheet.thematicBreakDecoration, rule);
}

TEST(ChatMarkdownStyle, equal_inputs_give_equal_sheets_and_the_densities_differ_only_in_vertical_room) {
  const auto body = bubbleBody(0xFF336699);
  EXPECT_EQ(chatMarkdownStyle(lightTheme(), body), chatMarkdownStyle(lightTheme(), body));
  // The second theme is a separate object built from the same seed, so this holds only if sheets
  // compare by content and not by theme identity.
  EXPECT_EQ(chatMarkdownStyle(lightTheme()), chatMarkdownStyle(AppTheme::light(defaultThemeSeed)));
  EXPECT_NE(chatMarkdownStyle(lightTheme()), chatMarkdownStyle(AppTheme::dark(defaultThemeSeed)));

  const auto chat = chatMarkdownStyle(lightTheme(), body, MarkdownDensity::chat);
  // Not const, because the fields that may differ are overwritten further down.
  auto document = chatMarkdownStyle(lightTheme(), body, MarkdownDensity::document);
  EXPECT_NE(document, chat);
  EXPECT_EQ(document.thematicBreakDecoration.top->width, 10);
  // From here the three vertical measures are copied from chat: block spacing, the heading top
  // gaps and the transparent border above a rule. The final equality then fails if the density
  // changes any other compared field.
  document.blockSpacing = chat.blockSpacing;
  for (std::size_t level = 0; level < 6; ++level) document.headingPaddings[level].top = chat.headingPaddings[level].top;
  document.thematicBreakDecoration.top = chat.thematicBreakDecoration.top;
  EXPECT_EQ(document, chat);
}

TEST(ChatMarkdownStyle, densities_read_as_their_enumeration_names_and_chat_is_the_default) {
  EXPECT_EQ(toString(MarkdownDensity::chat), "MarkdownDensity.chat");
  EXPECT_EQ(toString(MarkdownDensity::document), "MarkdownDensity.document");
  EXPECT_EQ(chatMarkdownStyle(lightTheme()), chatMarkdownStyle(lightTheme(), std::nullopt, MarkdownDensity::chat));
}

TEST(CodeChipStyle, chips_are_the_highest_surface_container_or_else_the_surface_at_half_opacity) {
  // A copy, so the edits below do not leak into the theme shared by the other tests.
  ColorScheme scheme = lightTheme().colorScheme;
  scheme.surfaceContainerHighest = 0xFF102030;
  scheme.surface = 0xFF405060;
  // Half opacity turns the alpha 0xFF into 0x80 (127.5 rounded up) and leaves the red, green and
  // blue bytes alone.
  EXPECT_EQ(chatCodeBackground(scheme), 0x80102030u);
  // A colour value of 0 counts as not provided, which is what makes the plain surface take over.
  scheme.surfaceContainerHighest = 0;
  EXPECT_EQ(chatCodeBackground(scheme), 0x80405060u);
}

}  // namespace
}  // namespace vessa
