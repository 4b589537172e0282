/*
 * Pins how a preset and a window width become the column and the rendering inputs of a Markdown
 * view. The page preset gets a centred column, an inset and a body style of its own, while the
 * document preset takes the full width without padding or body style. Both lay fixed settings over
 * the caller's inputs and carry the text and callbacks through.
 */
#include "state/markdown/vessa_markdown_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace vessa {
namespace {

TEST(VessaMarkdownModel, the_page_is_a_centred_column_with_an_inset_that_follows_the_window) {
  struct Case {
    VessaMarkdownPreset preset;
    double width;
    VessaMarkdownColumn column;
    MarkdownEdgeInsets padding;
  };
  // The page column is capped at 900 and centred: 1200 leaves 300 over, hence an offset of 150,
  // while 750 fills the window. The inset is 25 at 750 but 16 at 600, with the bottom twice the
  // sides in both.
  const std::vector<Case> cases = {
      {VessaMarkdownPreset::page, 1200, {150, 900}, {25, 25, 25, 50}},
      {VessaMarkdownPreset::page, 750, {0, 750}, {25, 25, 25, 50}},
      {VessaMarkdownPreset::page, 600, {0, 600}, {16, 16, 16, 32}},
      {VessaMarkdownPreset::document, 1200, {0, 1200}, {}},
  };
  const AppTheme theme = AppTheme::light(0xFF3366CC);
  for (const auto& c : cases) {
    EXPECT_EQ(vessaMarkdownColumn(c.preset, c.width), c.column) << toString(c.preset) << " " << c.width;
    EXPECT_EQ(vessaMarkdownInputs({.text = "# A"}, c.preset, theme, c.width).padding, c.padding)
        << toString(c.preset) << " " << c.width;
  }
}

TEST(VessaMarkdownModel, configures_a_scrolling_document_and_passes_the_callbacks_on) {
  const AppTheme theme = AppTheme::light(0xFF3366CC);
  int ratios = 0;
  // The size of 99 makes the caller's body style recognisable: the document preset has to drop it,
  // not pass it on.
  ChatMarkdownInputs document{.text = "- [ ] a", .onImageRatio = [&](int, double) { ++ratios; },
                              .sourceTaskCount = 1, .bodyStyle = MarkdownTextStyle{.size = 99}};
  document.onToggleTask = [](int, bool) { return Future<bool>::fromValue(true); };
  for (auto preset : {VessaMarkdownPreset::document, VessaMarkdownPreset::page}) {
    const ChatMarkdownInputs inputs = vessaMarkdownInputs(document, preset, theme, 1000);
    EXPECT_EQ(inputs.text, "- [ ] a");
    EXPECT_TRUE(inputs.documentMode && inputs.scrollable && inputs.tableCards);
    EXPECT_EQ(inputs.density, MarkdownDensity::document);
    EXPECT_EQ(inputs.sourceTaskCount, 1);
    ASSERT_TRUE(inputs.onToggleTask && inputs.onImageRatio);
    inputs.onImageRatio(0, 0.5);
  }
  // One call per preset, counted by the caller's own lambda.
  EXPECT_EQ(ratios, 2);
  EXPECT_EQ(vessaMarkdownInputs(document, VessaMarkdownPreset::document, theme, 1000).bodyStyle, std::nullopt)
      << "a document uses the density's own style";
  const auto page = vessaMarkdownInputs(document, VessaMarkdownPreset::page, theme, 1000).bodyStyle;
  ASSERT_TRUE(page);
  EXPECT_EQ(page->lineHeight, 1.58);
  EXPECT_EQ(page->weight, 400);
  EXPECT_EQ(page->color, theme.colorScheme.onSurface);
  EXPECT_EQ(toString(VessaMarkdownPreset::page), "VessaMarkdownPreset.page");
}

}  // namespace
}  // namespace vessa
