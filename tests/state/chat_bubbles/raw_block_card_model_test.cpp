/*
 * Checks the line index behind a raw block card, which serves just the rows in view, and the
 * card's fold state.
 */
#include "state/chat_bubbles/raw_block_card_model.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(RawBlockLines, splits_once_and_answers_only_the_lines_in_view) {
  RawBlockLines lines("title: x\r\ntags: [a, b]\n\nlongest line of all\nend");
  EXPECT_EQ(lines.count(), 5u);
  EXPECT_EQ(lines.line(0), "title: x");
  EXPECT_EQ(lines.line(2), "");
  EXPECT_EQ(lines.line(4), "end");
  // An index past the end reads as an empty line.
  EXPECT_EQ(lines.line(9), "");
  EXPECT_EQ(lines.longestLine(), std::string("longest line of all").size());

  struct Case {
    double top, height;
    RawBlockLines::Range expect;
  };
  // Rows are 10 px: 15 to 25 touches rows 1 and 2, giving {1, 3}. A negative top acts as 0, and a
  // top past the end gives an empty range at 5.
  for (const auto& row : {Case{0, 20, {0, 2}}, Case{15, 10, {1, 3}}, Case{-30, 10, {0, 1}}, Case{90, 100, {5, 5}},
                          Case{0, 0, {0, 0}}}) {
    EXPECT_EQ(lines.visible(row.top, row.height, 10), row.expect) << row.top << " " << row.height;
  }
}

TEST(RawBlockLines, a_huge_body_shows_a_screenful) {
  std::string body;
  for (int i = 0; i < 200000; ++i) body += "line " + std::to_string(i) + "\n";
  RawBlockLines lines(std::move(body));
  // The empty piece after the final newline counts here, hence one more than 200,000.
  EXPECT_EQ(lines.count(), 200001u);
  auto range = lines.visible(150000 * 16.0, 480, 16);
  EXPECT_EQ(range, (RawBlockLines::Range{150000, 150030}));
  EXPECT_EQ(lines.line(150000), "line 150000");
}

TEST(RawBlockCardState, front_matter_folds_and_starts_closed_html_stays_open) {
  auto folding = RawBlockCardState::initial(true);
  EXPECT_FALSE(folding.expanded);
  EXPECT_FALSE(folding.wantKeepAlive());
  // Toggling returns a new state and leaves this one closed. Only an opened foldable card asks to
  // be kept alive.
  EXPECT_TRUE(folding.toggled().expanded);
  EXPECT_TRUE(folding.toggled().wantKeepAlive());
  auto fixed = RawBlockCardState::initial(false);
  EXPECT_TRUE(fixed.expanded);
  EXPECT_EQ(fixed.toggled(), fixed);
  EXPECT_FALSE(fixed.wantKeepAlive());
}

}  // namespace
}  // namespace vessa
