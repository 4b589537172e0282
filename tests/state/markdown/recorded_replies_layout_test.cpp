#include <gtest/gtest.h>

#include <string>

#include "state/markdown/markdown_body_layout.h"
#include "state/markdown/markdown_body_render.h"
#include "support/fixture_chat_texts.h"
#include "test_paths.h"

namespace vessa {
namespace {

// Every prompt and reply agents recorded, parsed, built and laid out at a
// phone's, a narrow pane's and a wide pane's width (under the sanitizers
// too), and copied whole.
TEST(RecordedRepliesLayoutTest, every_recorded_text_lays_out_at_three_widths_and_copies_as_its_plain_text) {
  const auto texts = test::fixtureChatTexts(VESSA_TRANSCRIPT_FIXTURES_DIR);
  if (texts.empty()) GTEST_SKIP() << "no recorded transcripts beside the checkout";
  const auto theme = AppTheme::light(0xFF4682B4);
  MarkdownBodyRenderOptions options;
  options.sheet = chatMarkdownStyle(theme);
  options.inlines.colorScheme = theme.colorScheme;
  const auto extensions = buildChatMarkdownExtensionSet();
  for (const auto& entry : texts) {
    SCOPED_TRACE(entry.source + ": " + entry.text.substr(0, 120));
    const auto document = renderMarkdownBody(entry.text, extensions, options);
    MarkdownBodyLayout layout(document, options.sheet);
    double previous = 0;
    for (const double width : {320.0, 480.0, 900.0}) {
      const double height = layout.layout(width);
      EXPECT_GE(height, 0);
      // Narrower never takes less height than wider.
      if (previous > 0) {
        EXPECT_LE(height, previous + 0.5) << "at " << width;
      }
      previous = height;
    }
    EXPECT_EQ(layout.selectedText(layout.wholeSelection()), document->plainText());
  }
}

}  // namespace
}  // namespace vessa
