/*
 * Drives the table card's model without a view: taps, toggles and new inputs go in, and row
 * counts, labels, the edit target and displayed texts are read back. Without an onEditCell
 * callback a tap expands a row, and with one it opens the editor. An edit goes from tap to
 * setEditorText to submitEdit, which calls the callback and leaves the model saving until the
 * returned future is answered. The edit tests hold that answer back, so they can look at the model
 * before, during and after a write. Separate tests cover the helpers for signatures, cell ids and
 * link targets.
 */
#include "state/markdown_tables/chat_table_card_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using Target = ChatTableLinkTarget;

// Each cell names its own place, counted from 0 without the header: row 1, column 0 reads r1c0. A
// wrong index in the model therefore shows up in the text.
ChatTableData tableOf(std::vector<std::string> headers, int rows) {
  ChatTableData table;
  table.headers = std::move(headers);
  for (int r = 0; r < rows; ++r) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < table.headers.size(); ++c) cells.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    table.rows.push_back(std::move(cells));
  }
  table.alignments.resize(table.headers.size());
  return table;
}

TEST(ChatTableCardRows, twenty_five_rows_show_twenty_and_the_toggle_flips_to_all) {
  ChatTableCardModel model({.table = tableOf({"a", "b"}, 25)});
  EXPECT_EQ(model.drawnRowCount(), 20);
  EXPECT_EQ(model.toggleLabel("Show less"), "Show 5 more");
  model.toggleShowAll();
  EXPECT_EQ(model.drawnRowCount(), 25);
  EXPECT_EQ(model.toggleLabel("Show less"), "Show less");
  model.toggleShowAll();
  EXPECT_EQ(model.drawnRowCount(), 20);
}

TEST(ChatTableCardRows, the_toggle_appears_only_past_twenty_rows) {
  // The row count is paired with the label expected while collapsed. The label counts the hidden
  // rows: 21 rows less the 20 drawn leave 1.
  const std::vector<std::pair<int, std::optional<std::string>>> cases = {
      {0, std::nullopt}, {20, std::nullopt}, {21, "Show 1 more"}, {10020, "Show 10000 more"}};
  for (const auto& [rows, label] : cases) {
    ChatTableCardModel model({.table = tableOf({"a"}, rows)});
    // The text passed in is for the open state, so it must not come back while the table is
    // collapsed.
    EXPECT_EQ(model.toggleLabel("Weniger"), label) << rows;
    EXPECT_EQ(model.drawnRowCount(), std::min(rows, 20)) << rows;
  }
}

TEST(ChatTableCardRows, a_new_table_collapses_only_when_its_headers_or_row_count_change) {
  struct Case {
    const char* name;
    ChatTableData next;
    bool staysOpen;
  };
  ChatTableData base = tableOf({"Name", "Size"}, 25);
  ChatTableData cellChanged = base;
  cellChanged.rows[3][1] = "changed";
  ChatTableData headerChanged = base;
  headerChanged.headers[1] = "Bytes";
  const std::vector<Case> cases = {
      {"same table", base, true},
      {"a cell text changed", cellChanged, true},
      {"a header changed", headerChanged, false},
      {"a row inserted", tableOf({"Name", "Size"}, 26), false},
      {"a column inserted", tableOf({"Name", "Size", "Kind"}, 25), false},
  };
  for (const Case& c : cases) {
    ChatTableCardModel model({.table = base});
    // Both kinds of open state are set before the update, because a change of structure must reset
    // them together: the list of all rows and the expanded row 2.
    model.toggleShowAll();
    model.tapBodyCell(2, 0);
    ASSERT_TRUE(model.rowExpanded(2));
    model.update({.table = c.next});
    EXPECT_EQ(model.showAll(), c.staysOpen) << c.name;
    EXPECT_EQ(model.rowExpanded(2), c.staysOpen) << c.name;
  }
}

TEST(ChatTableCardRows, the_signatures_tell_structure_from_content) {
  ChatTableData table = tableOf({"a", "b"}, 1);
  // The literal is split after each escape because \x takes all hex digits that follow, and both b
  // and 1 are hex digits.
  EXPECT_EQ(chatTableSignature(table), std::string("a\x1F" "b\x1E" "1"));
  // The length is passed because the text holds zero bytes, at which the plain constructor would
  // stop. It counts 2 + 2 bytes for the headers and 5 + 5 for the cells.
  EXPECT_EQ(chatTableContent(table), std::string("a\0b\0r0c0\0r0c1\0", 14));
  ChatTableData split = table;
  // This single header contains the byte that joins headers in the signature. In the content
  // string it is still one ended text, where the original table has two.
  split.headers = {"a\x1F" "b"};
  EXPECT_NE(chatTableContent(split), chatTableContent(table)) << "each text is ended, so texts cannot run together";
}

TEST(ChatTableCardRows, a_tap_in_a_table_that_is_not_editable_toggles_the_rows_lines) {
  // No onEditCell is given, which is what makes the table not editable.
  ChatTableCardModel model({.table = tableOf({"a", "b"}, 3)});
  EXPECT_EQ(model.cellLineLimit(1), 5);
  model.tapBodyCell(1, 0);
  EXPECT_EQ(model.cellLineLimit(1), 14);
  EXPECT_EQ(model.cellLineLimit(0), 5) << "other rows stay";
  model.tapBodyCell(1, 1);
  EXPECT_EQ(model.cellLineLimit(1), 5) << "any cell of the row collapses it";
  model.tapHeader(0);
  EXPECT_EQ(model.editTarget(), std::nullopt) << "a header does nothing";
  // Column 1 comes from the last body tap. The header tap on column 0 has not moved the selection.
  EXPECT_EQ(model.structureColumn(), 1) << "the tapped cell is selected";
}

TEST(ChatTableCardIds, cell_ids_carry_the_row_the_column_and_the_headers_slug) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Name", "name"},
      {"  Size (MB)  ", "size-mb"},
      {"--already--dashed--", "already-dashed"},
      {"A_b  c", "a-b-c"},
      {"日本", "column"},
      {"", "column"},
      {"x86-64", "x86-64"},
  };
  // Letters are lowered, and each run of other characters becomes one dash, with none left at the
  // ends. A header with no ASCII letter or digit falls back to a fixed word, so the id never ends
  // in an empty part.
  for (const auto& [header, slug] : cases) EXPECT_EQ(chatTableHeaderSlug(header), slug) << header;
  EXPECT_EQ(chatTableCellId(3, 1, "Size (MB)"), "3-1-size-mb");
}

TEST(ChatTableCardLinks, each_target_leads_where_its_form_says) {
  const std::vector<std::pair<std::string, Target::Kind>> cases = {
      {"", std::monostate{}},
      {"vessapath:src/main.rs:12", Target::Path{"src/main.rs", 12}},
      {"vessapath:~/proj/notes.md", Target::Path{"~/proj/notes.md", std::nullopt}},
      {"vessapath:not a path at all", Target::Path{"not a path at all", std::nullopt}},
      {"vessatask:task-abc1-x9", Target::Task{"task-abc1-x9"}},
      {"https://example.org/a?b=1", Target::Web{"https://example.org/a?b=1"}},
      {"HTTP://example.org", Target::Web{"HTTP://example.org"}},
      {"#set-up", Target::Anchor{"set-up"}},
      {"src/app/main.cpp:42", Target::Path{"src/app/main.cpp", 42}},
      {"src/app/main.cpp:42:7", Target::Path{"src/app/main.cpp", 42}},
      {"./a:b/c.txt:3", Target::Path{"./a:b/c.txt", 3}},
      {"docs/guide.md", Target::Path{"docs/guide.md", std::nullopt}},
      {"/etc/hosts", Target::Path{"/etc/hosts", std::nullopt}},
      {"notes.md:12", std::monostate{}},
      {"mailto:someone@example.org", std::monostate{}},
      {"javascript:alert(1)", std::monostate{}},
      {"file:///etc/passwd", std::monostate{}},
      {"docs/my guide.md", Target::Path{"docs/my guide.md", std::nullopt}},
      {"docs/100%25.md", Target::Path{"docs/100%25.md", std::nullopt}},
      {"docs/100%.md", std::monostate{}},
      {"docs/a\tb.md", std::monostate{}},
  };
  for (const auto& [href, expected] : cases) EXPECT_EQ(chatTableLinkTarget(href), expected) << href;
}

// Stands in for the owner of the table's source. Each write is recorded and left unanswered until
// the test completes its entry in answers, so the saving state lasts as long as the test needs.
class ChatTableCardEditTest : public test::LoopTest {
 protected:
  // The callback captures the fixture, which outlives the models because they are locals of the
  // test bodies.
  ChatTableCardModel::Inputs editable(ChatTableData table) {
    return {.table = std::move(table), .tableIndex = 2, .onEditCell = [this](MarkdownCellEdit edit) {
              writes.push_back(edit);
              answers.emplace_back();
              return answers.back().future();
            }};
  }

  std::vector<MarkdownCellEdit> writes;
  // A deque keeps its elements in place when another is appended, so a completer whose future is
  // already out is not moved.
  std::deque<Completer<bool>> answers;
};

TEST_F(ChatTableCardEditTest, taps_in_an_editable_table_open_the_editor_on_that_cell) {
  ChatTableCardModel model(editable(tableOf({"Name", "Size"}, 2)));
  model.tapBodyCell(1, 1);
  // The key holds the column first and the row second, the reverse of tapBodyCell's arguments.
  // Body row 1 becomes row 2, as row 0 is the header.
  EXPECT_EQ(model.editTarget(), (ChatTableCellKey{1, 2})) << "body rows count from 1 under the header";
  EXPECT_EQ(model.editorText(), "r1c1");
  EXPECT_FALSE(model.rowExpanded(1)) << "editing does not expand";
  model.tapHeader(0);
  EXPECT_EQ(model.editTarget(), (ChatTableCellKey{0, 0}));
  EXPECT_EQ(model.editorText(), "Name");
  // The header tap moves the selected column to 0 but keeps the row of the body tap before it.
  EXPECT_EQ(model.structureRow(), 1);
  EXPECT_EQ(model.structureColumn(), 0);
}

TEST_F(ChatTableCardEditTest, submitting_unchanged_text_closes_without_calling_back) {
  ChatTableCardModel model(editable(tableOf({"Name"}, 1)));
  model.tapBodyCell(0, 0);
  auto done = model.submitEdit();
  EXPECT_TRUE(done.isCompleted());
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(model.editTarget(), std::nullopt);
}

TEST_F(ChatTableCardEditTest, a_write_shows_its_text_at_once_only_when_it_was_written) {
  struct Case {
    const char* name;
    std::optional<bool> answer;  // none throws
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"written", true, "edited"},
      {"refused", false, "r0c1"},
      {"the write throws", std::nullopt, "r0c1"},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that answers.front() below belongs to this case's write and not to
    // an earlier one.
    writes.clear();
    answers.clear();
    ChatTableCardModel model(editable(tableOf({"Name", "Size"}, 1)));
    model.tapBodyCell(0, 1);
    model.setEditorText("edited");
    auto done = model.submitEdit();
    // The callback has run by the time submitEdit returns; no turn of the loop is needed for the
    // write to be there.
    ASSERT_EQ(writes.size(), 1u) << c.name;
    EXPECT_EQ(writes[0].tableIndex, 2);
    EXPECT_EQ(writes[0].row, 1);
    EXPECT_EQ(writes[0].col, 1);
    // The write carries the text the cell showed before the edit along with the new one.
    EXPECT_EQ(writes[0].shownText, "r0c1");
    EXPECT_EQ(writes[0].newText, "edited");
    EXPECT_TRUE(model.saving()) << c.name;
    if (c.answer) {
      answers.front().complete(*c.answer);
    } else {
      answers.front().completeError(std::make_exception_ptr(StateError("disk full")));
    }
    await(done);
    EXPECT_FALSE(model.saving()) << c.name;
    EXPECT_EQ(model.editTarget(), std::nullopt) << c.name;
    EXPECT_EQ(model.displayedCell(0, 1), c.shown) << c.name;
  }
}

TEST_F(ChatTableCardEditTest, nothing_opens_or_cancels_while_saving) {
  ChatTableCardModel model(editable(tableOf({"Name"}, 2)));
  model.tapBodyCell(0, 0);
  model.setEditorText("new");
  auto done = model.submitEdit();
  model.tapBodyCell(1, 0);
  model.cancelEdit();
  // A second submit during a write comes back completed at once and makes no further write.
  EXPECT_TRUE(model.submitEdit().isCompleted());
  EXPECT_EQ(writes.size(), 1u) << "one write at a time";
  EXPECT_EQ(model.editTarget(), (ChatTableCellKey{0, 1}));
  // The added header would normally reset the card. While a write is pending the editor has to
  // stay on its cell.
  model.update(editable(tableOf({"Name", "Other"}, 2)));
  EXPECT_EQ(model.editTarget(), (ChatTableCellKey{0, 1})) << "a new table waits for the answer";
  answers.front().complete(true);
  await(done);
  EXPECT_EQ(model.editTarget(), std::nullopt);
}

TEST_F(ChatTableCardEditTest, cancelling_drops_the_typed_text_and_a_content_change_drops_edits) {
  ChatTableCardModel model(editable(tableOf({"Name", "Size"}, 1)));
  model.tapBodyCell(0, 0);
  model.setEditorText("typed");
  model.cancelEdit();
  EXPECT_EQ(model.editTarget(), std::nullopt);
  EXPECT_EQ(model.displayedCell(0, 0), "r0c0");

  model.tapBodyCell(0, 0);
  model.setEditorText("written");
  auto done = model.submitEdit();
  answers.front().complete(true);
  await(done);
  ASSERT_EQ(model.displayedCell(0, 0), "written");
  // This table still has r0c0 in its source. Its content equals the last one given, so the written
  // text goes on covering it.
  model.update(editable(tableOf({"Name", "Size"}, 1)));
  EXPECT_EQ(model.displayedCell(0, 0), "written") << "the same table keeps the edit until the source catches up";
  ChatTableData reloaded = tableOf({"Name", "Size"}, 1);
  reloaded.rows[0][1] = "elsewhere";
  // An editor is opened first, so that the update can be seen to drop it along with the pending
  // edit.
  model.tapBodyCell(0, 1);
  model.update(editable(reloaded));
  EXPECT_EQ(model.displayedCell(0, 0), "r0c0") << "new content drops the pending edits";
  EXPECT_EQ(model.editTarget(), std::nullopt) << "and the editor";
}

TEST_F(ChatTableCardEditTest, an_answer_after_the_view_is_gone_touches_nothing) {
  ChatTableCardModel model(editable(tableOf({"Name"}, 1)));
  model.tapBodyCell(0, 0);
  model.setEditorText("changed");
  auto done = model.submitEdit();
  int told = 0;
  // The listener is added after submitEdit, so it counts nothing from the start of the write, just
  // what the late answer might cause.
  auto listening = model.addListener([&] { ++told; });
  model.dispose();
  answers.front().complete(true);
  await(done);
  EXPECT_EQ(told, 0);
  // The flag stays set because the answer no longer changes the model once it is disposed.
  EXPECT_TRUE(model.saving());
  EXPECT_EQ(model.displayedCell(0, 0), "r0c0");
}

TEST(ChatTableCardStructure, the_bar_acts_on_the_selection_clamped_to_the_table) {
  ChatTableCardModel model({.table = tableOf({"a", "b", "c"}, 4)});
  model.tapBodyCell(3, 2);
  EXPECT_EQ(model.structureRow(), 3);
  EXPECT_EQ(model.structureColumn(), 2);
  // The selection was row 3, column 2. With two rows and one column left, the last valid indices
  // are 1 and 0.
  model.update({.table = tableOf({"a"}, 2)});
  EXPECT_EQ(model.structureRow(), 1);
  EXPECT_EQ(model.structureColumn(), 0);
  EXPECT_TRUE(model.deleteRowEnabled());
  model.update({.table = tableOf({"a"}, 0)});
  EXPECT_EQ(model.structureRow(), 0) << "without body rows the bar acts on row 0";
  EXPECT_FALSE(model.deleteRowEnabled());
}

}  // namespace
}  // namespace vessa
