/*
 * Checks the toolbar's and selection menu's contents as plain lists of English labels, and the
 * rewriting of freshly inserted image markup when the user gives an alt text. The functions under
 * test are called directly with flags, texts and offsets, so no widget or editor is needed and the
 * tests share no state.
 */
#include "state/markdown_editor/markdown_toolbar_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/english_texts.h"

namespace vessa {
namespace {

// An item without a tool is a group separator and is shown as "|", so one comparison covers both
// the order of the tools and the grouping.
std::vector<std::string> labelsOf(const std::vector<MarkdownToolbarItem>& items) {
  std::vector<std::string> labels;
  for (const auto& item : items) labels.push_back(item.tool ? item.label : "|");
  return labels;
}

TEST(MarkdownToolbarModel, markdown_has_every_tool_in_its_groups_and_plain_text_only_undo_and_redo) {
  const auto& texts = *test::english;
  EXPECT_EQ(labelsOf(markdownToolbarItems(texts, false, false, false)),
            (std::vector<std::string>{"Bold", "Italic", "Strikethrough", "Inline code", "Link", "|", "Heading",
                                      "Insert", "|", "Bulleted list", "Numbered list", "Task list", "Quote",
                                      "Code block", "|", "Indent", "Outdent", "|", "Undo", "Redo"}));
  // The first flag selects plain text; the other two are the undo and redo state.
  EXPECT_EQ(labelsOf(markdownToolbarItems(texts, true, false, false)), (std::vector<std::string>{"Undo", "Redo"}));

  // Only undo and redo follow the history; every tool stays enabled.
  const struct {
    bool canUndo, canRedo;
  } histories[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& history : histories) {
    const auto items = markdownToolbarItems(texts, false, history.canUndo, history.canRedo);
    EXPECT_EQ(items[items.size() - 2].enabled, history.canUndo);
    EXPECT_EQ(items.back().enabled, history.canRedo);
    // Adding 2 to i, and not subtracting it from the unsigned size, keeps the bound from wrapping
    // on a short list. The separators are checked along with the tools.
    for (std::size_t i = 0; i + 2 < items.size(); ++i) EXPECT_TRUE(items[i].enabled) << items[i].label;
  }
  const auto items = markdownToolbarItems(texts, false, true, true);
  // Index 9 counts the separators too: five tools, a separator, two tools and another separator
  // come before the bulleted list.
  EXPECT_TRUE(items[9].mirrored) << "the bulleted list turns with the writing direction";
  EXPECT_FALSE(items[0].mirrored);
}

TEST(MarkdownToolbarModel, the_selection_menu_adds_four_tools_only_for_a_selection_of_markdown) {
  const auto& texts = *test::english;
  // The flags here are plain text, then whether there is a selection; the four tools need the
  // first false and the second true.
  EXPECT_EQ(labelsOf(markdownSelectionMenuTools(texts, false, true)),
            (std::vector<std::string>{"Bold", "Italic", "Inline code", "Link"}));
  EXPECT_TRUE(markdownSelectionMenuTools(texts, false, false).empty());
  EXPECT_TRUE(markdownSelectionMenuTools(texts, true, true).empty());
  const auto headings = markdownHeadingChoices(texts);
  // Level 0 is the plain paragraph, followed by heading levels 1 to 6.
  ASSERT_EQ(headings.size(), 7u);
  EXPECT_EQ(headings.front(), (MarkdownHeadingChoice{0, "Paragraph"}));
  EXPECT_EQ(headings.back(), (MarkdownHeadingChoice{6, "Heading 6"}));
}

TEST(MarkdownToolbarModel, an_alt_text_takes_the_place_of_the_default_ratio_with_its_brackets_escaped) {
  const std::u16string before = u"see \n";
  // As the image command writes it at the caret (4).
  const SourceEditOutcome inserted{u"see ![1.00](data:x)\n", 19, 19};
  const struct {
    const char* what;
    std::u16string alt;
    std::size_t base, extent;
    SourceEditOutcome expected;
  } cases[] = {
      {"no alt text keeps the ratio", u"", 4, 4, inserted},
      {"an alt text replaces it, brackets escaped", u"a[b]", 4, 4, {u"see ![a\\[b\\]](data:x)\n", 21, 21}},
      {"a reversed selection counts from its low end", u"pic", 9, 4, {u"see ![pic](data:x)\n", 18, 18}},
      {"markup elsewhere is left alone", u"pic", 0, 0, inserted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the reversed case the base is 9 and the extent 4, and the lower one is where the markup
    // starts. At offset 0 there is plain text, so the outcome comes back unchanged.
    EXPECT_EQ(withImageAltText(inserted, before.size(), c.base, c.extent, c.alt), c.expected);
  }
}

}  // namespace
}  // namespace vessa
