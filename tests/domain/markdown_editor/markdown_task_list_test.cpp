/*
 * Checks how task boxes are located in Markdown source and how one of them is ticked or unticked.
 * An entry found by the search holds the offset of the character between the brackets and the
 * state read there. Toggling takes such an entry back, compares it with the source and replaces
 * that one character.
 */
#include "domain/markdown_editor/markdown_task_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/utf16.h"

namespace vessa {
namespace {

TEST(MarkdownTaskList, finds_the_boxes_of_list_items_at_any_depth_and_none_in_code) {
  struct Case {
    const char* name;
    std::u16string source;
    std::vector<TaskListEntry> entries;
  };
  // Offsets count from the start of the source: the first line of two items takes 10 units with
  // its break, so the second box is at 13. Whether indentation means code depends on the open
  // item. The content of "- a" starts at column 2, so two blanks nest a new item and six make
  // code, while without an open list four are enough. A fence hides boxes until it closes, and
  // leaving the quote that holds it closes it too.
  const Case cases[] = {
      {"two items", u"- [ ] one\n- [x] two", {{3, false}, {13, true}}},
      {"inside a backtick fence", u"```\n- [ ] a\n```", {}},
      {"after a closed fence", u"~~~\n- [ ] a\n~~~\n- [x] b", {{19, true}}},
      {"a fence inside an item", u"- a\n  ```\n  - [ ] in code\n  ```\n- [ ] after", {{35, false}}},
      {"quoted", u"> - [x] quoted", {{5, true}}},
      {"no blank after the marker", u"-[ ] no", {}},
      {"no blank after the box", u"- [ ]no", {}},
      {"an ordered item with a capital X", u"1. [X] done", {{4, true}}},
      {"a closing paren marker", u"12) [ ] x", {{5, false}}},
      {"nested after a blank line", u"- a\n\n  - [ ] deep", {{10, false}}},
      {"four columns past the item's content is code", u"- a\n\n      - [ ] deep", {}},
      {"indented four columns with no open list", u"    - [ ] code", {}},
      {"nested without a blank line", u"- a\n  - [ ] b\n    - [x] c", {{9, false}, {21, true}}},
      {"a wide marker gap", u"-  [ ] a", {{4, false}}},
      {"a tab after the box", u"* [x]\tdone", {{3, true}}},
      {"the box may stand a few blanks in", u"+    [ ] a", {{6, false}}},
      {"crlf lines", u"- [ ] a\r\n- [x] b\r\n", {{3, false}, {12, true}}},
      {"leaving a quote closes its fence", u"> ```\n- [ ] a", {{9, false}}},
      {"a backtick line with a backtick after it is no fence", u"```a`b\n- [ ] a", {{10, false}}},
      {"a lazy continuation line", u"- a\nb [ ] c\n- [x] d", {{15, true}}},
  };
  for (const Case& c : cases) {
    const auto entries = findTaskListItems(c.source);
    EXPECT_EQ(entries, c.entries) << c.name;
    for (const TaskListEntry& entry : entries) {
      // Asserted rather than expected, because the bracket checks below index the source with this
      // offset and must not run past its end.
      ASSERT_LT(entry.offset + 1, c.source.size()) << c.name;
      EXPECT_EQ(c.source[entry.offset - 1], u'[') << c.name;
      EXPECT_EQ(c.source[entry.offset + 1], u']') << c.name;
    }
  }
}

// The entry must agree with the source before anything is written, so an entry from an older text
// cannot overwrite an unrelated character.
TEST(MarkdownTaskList, toggles_one_character_and_refuses_a_moved_box_or_the_same_state) {
  const std::u16string source = u"- [ ] one\n- [X] two";
  struct Case {
    const char* name;
    TaskListEntry entry;
    bool value;
    std::optional<std::u16string> expected;
  };
  // Asking for the present state gives nothing, and so does an entry whose own state differs from
  // the source, as with {3, true} on an empty box. Offsets 0 and 18 are the first and last of 19
  // units, where one bracket has no room. A capital X counts as ticked, but ticking writes a small
  // x.
  const Case cases[] = {
      {"tick", {3, false}, true, u"- [x] one\n- [X] two"},
      {"untick a capital X", {13, true}, false, u"- [ ] one\n- [ ] two"},
      {"already unticked", {3, false}, false, std::nullopt},
      {"the entry says ticked", {3, true}, false, std::nullopt},
      {"no box there", {4, false}, true, std::nullopt},
      {"at the very start", {0, false}, true, std::nullopt},
      {"past the end", {40, false}, true, std::nullopt},
      {"at the last unit", {18, false}, true, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(toggleTaskListItem(source, c.entry, c.value), c.expected) << c.name;
}

}  // namespace
}  // namespace vessa
