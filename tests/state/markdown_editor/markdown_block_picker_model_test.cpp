/*
 * Checks the list of blocks a user can pick from in a Markdown source. A source string is scanned
 * into blocks, the model turns the editable ones into rows, and setFilter narrows those rows while
 * numbers and move flags still come from the full scan. The preview and label helpers are tested
 * on their own.
 */
#include "state/markdown_editor/markdown_block_picker_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/utf16.h"

namespace vessa {
namespace {

// Blocks 1 to 7 as the user counts them; 4 (a table) and 6 (a rule) are
// not editable and never listed.
const std::u16string kSource =
    u"# Heading one\n\nSome text with 3 apples\n\n- item\n- another\n\n| a | b |\n| --- | --- |\n\n"
    u"> The HEADline of a quote\n\n---\n\n```\ncode 33\n```";

std::vector<int> numbersOf(const MarkdownBlockPickerModel& model) {
  std::vector<int> numbers;
  // Row numbers are strings; std::stoi throws on one that does not start with a number, which
  // fails the test.
  for (const MarkdownBlockPickerRow& row : model.rows()) numbers.push_back(std::stoi(row.number));
  return numbers;
}

TEST(MarkdownBlockPickerModel, filters_editable_blocks_by_text_in_any_case_or_by_number) {
  struct Case {
    const char* filter;
    std::vector<int> numbers;
  };
  // A filter is trimmed, then matched against a block's text or its number: "3" finds block 2 by
  // "3 apples", block 3 by its number and block 7 by "33".
  const std::vector<Case> cases = {
      {"", {1, 2, 3, 5, 7}},
      {"   ", {1, 2, 3, 5, 7}},
      {"3", {2, 3, 7}},
      {"  HEAD  ", {1, 5}},
      {"4", {}},
      {"| a", {}},
      {"apples\n", {2}},
      {"nothing like it", {}},
  };
  MarkdownBlockPickerModel model(scanMarkdownBlocks(kSource));
  for (const Case& c : cases) {
    model.setFilter(c.filter);
    EXPECT_EQ(numbersOf(model), c.numbers) << '"' << c.filter << '"';
    EXPECT_EQ(model.empty(), c.numbers.empty()) << '"' << c.filter << '"';
  }
}

TEST(MarkdownBlockPickerModel, rows_name_the_block_and_judge_moves_on_the_whole_document) {
  MarkdownBlockPickerModel model(scanMarkdownBlocks(kSource));
  model.setFilter("code");
  ASSERT_EQ(model.rows().size(), 1u);
  // The index counts from 0 and the number from 1, both over all blocks. The last two flags tell
  // whether the block can move up and down: this row is alone under the filter, yet it can move up
  // because six blocks precede it.
  EXPECT_EQ(model.rows()[0], (MarkdownBlockPickerRow{6, "7", "Code block", "```", true, false}));
  model.setFilter("heading");
  ASSERT_EQ(model.rows().size(), 1u);
  EXPECT_EQ(model.rows()[0], (MarkdownBlockPickerRow{0, "1", "Heading", "# Heading one", false, true}));
  model.setFilter("");
  ASSERT_EQ(model.rows().size(), 5u);
  EXPECT_EQ(model.rows()[2], (MarkdownBlockPickerRow{2, "3", "List", "- item", true, true}));
}

TEST(MarkdownBlockPickerModel, a_source_without_editable_blocks_is_empty) {
  const char* sources[] = {"", "\n\n", "| a |\n| --- |", "***\n\n    code"};
  for (const char* source : sources) {
    EXPECT_TRUE(MarkdownBlockPickerModel(scanMarkdownBlocks(toUtf16(source))).empty()) << source;
  }
}

TEST(MarkdownBlockPickerModel, previews_the_first_line_that_is_not_blank_and_labels_each_kind) {
  struct PreviewCase {
    std::u16string raw;
    std::u16string preview;
  };
  // A no-break space counts as blank, the "\r" of a "\r\n" is dropped, and a lone "\r" does not
  // end a line.
  const std::vector<PreviewCase> previews = {
      {u"", u""},
      {u"\n  \n\t", u""},
      {u"\n\u00a0\n  first line  \nsecond", u"first line"},
      {u"a\r\nb", u"a"},
      {u"one\rtwo", u"one\rtwo"},
  };
  for (const PreviewCase& c : previews) EXPECT_EQ(markdownBlockPreview(c.raw), c.preview) << fromUtf16(c.raw);

  using Kind = MarkdownBlockKind;
  const std::vector<std::pair<Kind, std::string>> labels = {
      {Kind::paragraph, "Paragraph"}, {Kind::atxHeading, "Heading"}, {Kind::listBlock, "List"},
      {Kind::blockquote, "Quote"},    {Kind::fencedCode, "Code block"}, {Kind::table, "Table"},
      {Kind::math, "Math"},           {Kind::frontMatter, "Front matter"}, {Kind::footnoteDef, "Footnote"},
      {Kind::other, "Block"},
  };
  for (const auto& [kind, label] : labels) EXPECT_EQ(markdownBlockKindLabel(kind), label) << toString(kind);
}

}  // namespace
}  // namespace vessa
