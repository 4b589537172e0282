/*
 * Pins how diff text becomes rows: splitting into lines, giving each a kind, and estimating its
 * width in columns. The free functions are checked on single lines, then the model on whole texts.
 * Column counts feed the ranking of the widest lines, so both must treat wide characters alike.
 */
#include "state/chat_bubbles/diff_view_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace vessa {
namespace {

TEST(DiffViewModelTest, lines_are_told_apart_by_their_first_characters) {
  struct Case {
    std::string line;
    DiffLineKind kind;
  };
  // A header needs the space after its three signs: "+++b" is an added line and a bare "---" a
  // removed one. One "@" is context, two open a hunk.
  const Case cases[] = {
      {"+++ b/src/main.cpp", DiffLineKind::header},
      {"--- a/src/main.cpp", DiffLineKind::header},
      {"--- a", DiffLineKind::header},  // a removed "-- a" reads as a header too
      {"++ a", DiffLineKind::added},
      {"+++b", DiffLineKind::added},
      {"+", DiffLineKind::added},
      {"-gone", DiffLineKind::removed},
      {"---", DiffLineKind::removed},
      {"@@ -1,3 +1,4 @@", DiffLineKind::hunk},
      {"@", DiffLineKind::context},
      {" kept", DiffLineKind::context},
      {"", DiffLineKind::context},
      {"\\ No newline at end of file", DiffLineKind::context},
  };
  for (const auto& c : cases) EXPECT_EQ(diffLineKind(c.line), c.kind) << '"' << c.line << '"';
}

TEST(DiffViewModelTest, splitting_keeps_every_line_but_a_final_empty_one) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Just one final empty piece is dropped, so "\n" gives one empty line and "" gives none. A
  // carriage return stays in the line text.
  const Case cases[] = {
      {"-a\n+b", {"-a", "+b"}},
      {"-a\n+b\n", {"-a", "+b"}},
      {"-a\n+b\n\n", {"-a", "+b", ""}},
      {"\n\n x", {"", "", " x"}},
      {"-a\r\n+b\r\n", {"-a\r", "+b\r"}},
      {" lead space", {" lead space"}},
      {"\n", {""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    DiffViewModel model(c.text);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < model.lineCount(); ++i) lines.emplace_back(model.lineText(i));
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(DiffViewModelTest, a_carriage_return_does_not_change_a_lines_kind) {
  DiffViewModel model("--- a/x\r\n+++ b/x\r\n@@ -1 +1 @@\r\n-old\r\n+new\r\n same\r\n");
  const std::vector<DiffLineKind> kinds{DiffLineKind::header,  DiffLineKind::header, DiffLineKind::hunk,
                                        DiffLineKind::removed, DiffLineKind::added,  DiffLineKind::context};
  ASSERT_EQ(model.lineCount(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(model.lineKind(i), kinds[i]) << i;
}

TEST(DiffViewModelTest, columns_count_what_a_mono_font_draws) {
  struct Case {
    std::string line;
    std::size_t columns;
  };
  // Tabs advance to the next multiple of 8: "ab\tx" goes 2, 8, 9. Each ideograph takes two
  // columns, so the sign and two of them make 5.
  const Case cases[] = {
      {"", 0},
      {"+abc", 4},
      {"\tx", 9},
      {"ab\tx", 9},
      {"+\xe4\xb8\xad\xe6\x96\x87", 5},  // two CJK ideographs
      {"+caf\xc3\xa9", 5},
      {"+\xff\xfe", 3},  // invalid bytes, one each
  };
  for (const auto& c : cases) EXPECT_EQ(diffLineColumns(c.line), c.columns) << c.line;
}

TEST(DiffViewModelTest, the_widest_candidates_come_first) {
  DiffViewModel model("+a\n+abcdef\n+abc\n+\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\n+ab\n");
  EXPECT_EQ(model.widestLineCandidates(2), (std::vector<std::size_t>{3, 1}));
  // Asking for more candidates than there are lines returns each line once.
  EXPECT_EQ(model.widestLineCandidates(10).size(), 5u);
}

}  // namespace
}  // namespace vessa
