/*
 * Puts table cards in a real window and taps, drags, types into and reads them as a user or an
 * assistive technology would. card() builds a card from model inputs and hands it to show(), which
 * wraps it in a scroller and a link scope; pointer positions are then computed from the card's own
 * grid layout. Two ways of counting meet here: a cell key is column first with the header as row
 * 0, while cellLineLimit, displayedCell and rowExpanded count body rows from 0. Cell {1, 2} is
 * thus column 1 of body row 1.
 */
#include "ui/markdown_tables/chat_table_card.h"

#include <algorithm>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/button.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/markdown/table_segmentation.h"
#include "ui/gtk_test.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown_tables/chat_table_grid_area.h"
#include "ui/chat_links/file_path_link_scope.h"

namespace vessa {
namespace {

// Handed over uncalled wherever a widget wants a function that gives the current theme.
AppTheme theme() { return AppTheme::light(0xFF4682B4); }

// A pipe table of `rows` body rows; row 22 holds a long cell, which must
// not widen the columns when every row shows.
std::string pipeTable(int rows) {
  std::string text = "| Name | Notes |\n| --- | --- |\n";
  for (int r = 0; r < rows; ++r) {
    // A collapsed card draws rows 0 to 19, so the 200 characters of row 22 first appear when the
    // toggle shows the rest.
    const std::string notes = r == 22 ? std::string(200, 'w') : "note " + std::to_string(r);
    text += "| row " + std::to_string(r) + " | " + notes + " |\n";
  }
  return text;
}

// Looks at the first segment alone, so the source has to begin with the table. The table is copied
// out before the temporary segment list goes.
ChatTableData tableOf(const std::string& source) { return *splitMarkdownTableSegments(source).front().table; }

struct OpenedPath {
  std::string path;
  std::optional<int> line;
  // Lets a test compare the whole list of opens at once, order included.
  bool operator==(const OpenedPath&) const = default;
};

class ChatTableCardTest : public test::GtkTest {
 protected:
  void TearDown() override {
    // Destroys the managed widgets along with the window, which leaves card_ dangling; it is not
    // used after this.
    window_.reset();
    GtkTest::TearDown();
  }

  // The widget in a scroller 300 tall inside a scope that records opens.
  void show(Gtk::Widget& content) {
    // A second call in one test replaces the window and destroys the card in the old one, so
    // references taken from the earlier card end here.
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(480, 300);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // With no sideways scrolling the content is laid out at the width of the viewport, while a
    // long table runs past the bottom and scrolls.
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->add(content);
    FilePathLinkCallbacks callbacks;
    callbacks.openPath = [this](const std::string& path, std::optional<int> line, const FilePathOpenOptions&) {
      opened.push_back({path, line});
    };
    callbacks.openWebLink = [this](const std::string& uri) { webOpened.push_back(uri); };
    window_->add(*Gtk::make_managed<ui::FilePathLinkScope>(*scroller, std::move(callbacks)));
    window_->show_all();
    // Positions come from the grid layout, so a test must not start tapping before the content has
    // a real width.
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped() && content.get_allocated_width() > 100; }));
  }

  ui::ChatTableCard& card(ChatTableCardModel::Inputs inputs) {
    ui::ChatTableCard::Options options;
    options.inputs = std::move(inputs);
    options.theme = theme;
    card_ = Gtk::make_managed<ui::ChatTableCard>(std::move(options));
    show(*card_);
    return *card_;
  }

  // A press and release in the middle of a cell (row 0 is the header).
  void tapCell(ui::ChatTableCard& on, ChatTableCellKey cell, double dx = -1) {
    // A negative dx, the default, means the middle of the cell; otherwise dx counts from its left
    // edge. For a cell at x 100 and 80 wide the tap lands at 140 by default and at 114 with dx 14.
    const KitRect rect = on.gridLayout().cellRect(cell);
    tapGrid(on, dx < 0 ? rect.x + rect.width / 2 : rect.x + dx, rect.y + rect.height / 2);
  }
  void tapGrid(ui::ChatTableCard& on, double x, double y) {
    GdkWindow* window = on.gridArea().get_window()->gobj();
    sendPointer(window, GDK_BUTTON_PRESS, x, y);
    sendPointer(window, GDK_BUTTON_RELEASE, x, y);
    // The condition never holds, so this runs the main loop for the full 30 ms and lets work
    // queued by the tap finish; the result is ignored on purpose.
    pumpUntil([] { return false; }, std::chrono::milliseconds(30));
  }

  std::vector<OpenedPath> opened;
  std::vector<std::string> webOpened;
  std::unique_ptr<Gtk::Window> window_;
  ui::ChatTableCard* card_ = nullptr;
};

TEST_F(ChatTableCardTest, the_chat_markdown_view_draws_a_table_as_a_card_that_shows_more_rows_on_request) {
  ChatMarkdownInputs inputs;
  inputs.text = "Before the table.\n\n" + pipeTable(25) + "\nAfter it.";
  inputs.tableCards = true;
  auto* markdown = Gtk::make_managed<ui::ChatMarkdown>(std::move(inputs), theme);
  show(*markdown);
  auto* table = test::GtkTest::findWidget<ui::ChatTableCard>(*markdown);
  ASSERT_NE(table, nullptr);
  // Of the 25 body rows 20 are drawn at first, which leaves the 5 that the toggle offers.
  EXPECT_EQ(table->model().drawnRowCount(), 20);
  ui::ChatTableGlyphButton* toggle = table->toggleButton();
  ASSERT_TRUE(toggle->get_visible());
  EXPECT_EQ(toggle->text(), "Show 5 more");
  // Taken while row 22 is still hidden, to compare with the width once it is drawn.
  const double widthBefore = table->gridLayout().width();
  toggle->clicked();
  EXPECT_EQ(table->model().drawnRowCount(), 25);
  EXPECT_EQ(toggle->text(), "Show less");
  EXPECT_EQ(table->gridLayout().width(), widthBefore) << "the long cell of row 22 does not widen its column";
  toggle->clicked();
  EXPECT_EQ(table->model().drawnRowCount(), 20);
}

TEST_F(ChatTableCardTest, a_tap_in_a_table_without_editing_expands_the_row_and_a_header_tap_does_nothing) {
  std::string words;
  // 40 times 11 characters make 440, far more than the 5 lines a collapsed row shows at this
  // width.
  for (int i = 0; i < 40; ++i) words += "many words ";
  auto& view = card({.table = tableOf("| A | B |\n| --- | --- |\n| short | " + words + " |\n")});
  ASSERT_TRUE(pumpUntil([&] { return view.gridLayout().laidOutBodyRows() == 1; }));
  EXPECT_TRUE(view.gridLayout().cellEllipsized({1, 1}));
  const double collapsed = view.gridLayout().height();
  // The tap is on the short cell in column 0, yet the long cell beside it gains lines: expansion
  // belongs to the row.
  tapCell(view, {0, 1});
  EXPECT_EQ(view.model().cellLineLimit(0), 14);
  // The new line limit needs a fresh layout, so the height is read only after the row is laid out
  // again.
  ASSERT_TRUE(pumpUntil([&] { return view.gridLayout().laidOutBodyRows() == 1; }));
  EXPECT_GT(view.gridLayout().height(), collapsed) << "the row shows more lines";
  EXPECT_EQ(view.structureBar(), nullptr) << "no structure callbacks, no bar";
  tapCell(view, {0, 0});
  EXPECT_FALSE(view.editor().get_visible());
  // Collapsing works from the other column too, as the state is kept for the row and not for the
  // cell tapped.
  tapCell(view, {1, 1});
  EXPECT_EQ(view.model().cellLineLimit(0), 5) << "a second tap collapses it";
}

TEST_F(ChatTableCardTest, the_cell_editor_writes_changed_text_and_escape_or_a_tap_elsewhere_drops_it) {
  std::vector<MarkdownCellEdit> writes;
  // Each write gets a completer that the test finishes when it chooses, which holds the card in
  // its saving state long enough to look at it.
  std::deque<Completer<bool>> answers;
  auto& view = card({.table = tableOf("| Name | Size |\n| --- | ---: |\n| a.txt | 12 |\n| b.txt | 40 |\n"),
                     .tableIndex = 3,
                     .onEditCell = [&](MarkdownCellEdit edit) {
                       writes.push_back(edit);
                       answers.emplace_back();
                       return answers.back().future();
                     }});
  // Another window on a shared display can take the primary selection, which
  // clears the entry's: watch the selection as the card makes it.
  int widestSelection = 0;
  auto measure = [&] {
    int start = 0, end = 0;
    // Keeps the widest range seen, so a selection that is cleared again before the tap returns
    // still counts.
    if (view.editor().get_selection_bounds(start, end)) widestSelection = std::max(widestSelection, end - start);
  };
  // A selection has two ends that change one after the other. Watching both makes sure that one of
  // the calls sees the complete range.
  auto watchingBound = view.editor().property_selection_bound().signal_changed().connect(measure);
  auto watchingCursor = view.editor().property_cursor_position().signal_changed().connect(measure);
  tapCell(view, {1, 1});
  // Stops the measuring here so that the typing and taps further down cannot add to the result.
  watchingBound.disconnect();
  watchingCursor.disconnect();
  ASSERT_TRUE(view.editor().get_visible());
  EXPECT_EQ(view.editor().get_text(), "12");
  EXPECT_EQ(widestSelection, 2) << "all of the text is selected";
  // The "---:" under Size aligns the column right, which is 1.0 for an entry.
  EXPECT_EQ(view.editor().get_alignment(), 1.0F) << "in the column's alignment";

  view.editor().set_text("99");
  sendKey(*window_, GDK_KEY_Escape);
  EXPECT_FALSE(view.editor().get_visible());
  // Column 1 of body row 0, the same cell that was tapped as {1, 1}.
  EXPECT_EQ(view.model().displayedCell(0, 1), "12");

  tapCell(view, {1, 1});
  view.editor().set_text("typed");
  // The move to another cell drops "typed" without writing it; nothing has to be confirmed first.
  tapCell(view, {0, 2});
  EXPECT_EQ(view.model().editTarget(), (ChatTableCellKey{0, 2})) << "a tap on another cell moves the editor";
  EXPECT_EQ(view.editor().get_text(), "b.txt");
  EXPECT_EQ(view.model().displayedCell(0, 1), "12");
  EXPECT_TRUE(writes.empty());

  // Activating is what Enter does in an entry. The text is still "b.txt", so the editor just
  // closes.
  view.editor().activate();
  EXPECT_TRUE(writes.empty()) << "unchanged text is not written";
  EXPECT_FALSE(view.editor().get_visible());

  tapCell(view, {1, 1});
  view.editor().set_text("13");
  view.editor().activate();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].tableIndex, 3);
  // The edit counts the header as row 0, so the first body row is 1 here but 0 in displayedCell.
  EXPECT_EQ(writes[0].row, 1);
  EXPECT_EQ(writes[0].col, 1);
  EXPECT_EQ(writes[0].shownText, "12");
  EXPECT_EQ(writes[0].newText, "13");
  EXPECT_FALSE(view.editor().get_sensitive()) << "disabled while saving";
  answers.front().complete(true);
  ASSERT_TRUE(pumpUntil([&] { return !view.model().saving(); }));
  EXPECT_FALSE(view.editor().get_visible());
  // The card's table still says "12" at this point; the model shows the saved text over it until
  // new inputs come.
  EXPECT_EQ(view.model().displayedCell(0, 1), "13") << "shown before the source reloads";
}

TEST_F(ChatTableCardTest, a_drag_selects_text_across_cells_and_copies_it_by_tabs_and_line_feeds) {
  auto& view = card({.table = tableOf("| Name | Notes |\n| --- | --- |\n| alpha | beta |\n| gamma | delta |\n")});
  ASSERT_TRUE(pumpUntil([&] { return view.gridLayout().laidOutBodyRows() == 2; }));
  auto& grid = dynamic_cast<ui::ChatTableGridArea&>(view.gridArea());
  GdkWindow* window = grid.get_window()->gobj();
  const KitRect from = view.gridLayout().cellRect({0, 1});
  const KitRect to = view.gridLayout().cellRect({1, 2});
  // Explicit times, 10 ms apart, keep the events of the drag in order.
  const guint32 time = 2000;
  // 8 from the left edge is early enough in the cell for the selection to take in the first letter
  // of "alpha".
  sendPointer(window, GDK_BUTTON_PRESS, from.x + 8, from.y + from.height / 2, time);
  // The button mask marks the motion as made with the button held, which is what makes it a drag.
  sendPointerWithState(window, gdk_window_get_display(window), GDK_MOTION_NOTIFY, to.x + 30, to.y + to.height / 2,
                       0, GDK_BUTTON1_MASK, time + 10);
  // Goes on to 2 short of the right edge, past the end of "delta", so that the last word is taken
  // whole.
  sendPointerWithState(window, gdk_window_get_display(window), GDK_MOTION_NOTIFY, to.x + to.width - 2,
                       to.y + to.height / 2, 0, GDK_BUTTON1_MASK, time + 20);
  sendPointer(window, GDK_BUTTON_RELEASE, to.x + to.width - 2, to.y + to.height / 2, time + 30);
  pumpUntil([] { return false; }, std::chrono::milliseconds(30));
  // The selection runs in reading order from the first cell to the last: a tab between cells, a
  // line feed between rows.
  EXPECT_EQ(grid.selectedPlainText(), "alpha\tbeta\ngamma\tdelta");
  EXPECT_EQ(view.model().cellLineLimit(0), 5) << "a drag is no tap";
  ASSERT_TRUE(grid.selectionEdges());

  // One tap does two things here: it clears the selection and expands the row.
  tapCell(view, {0, 1});
  EXPECT_EQ(grid.selectedPlainText(), "") << "a tap drops the selection";
  EXPECT_EQ(view.model().cellLineLimit(0), 14);
  grid.selectAllText();
  // Selecting everything includes the header row, which the drag above left out by starting in the
  // body.
  EXPECT_EQ(grid.selectedPlainText(), "Name\tNotes\nalpha\tbeta\ngamma\tdelta");
}

// What a reader finds at a child of the grid's accessible.
struct CellRead {
  std::string name;
  AtkRole role;
  bool operator==(const CellRead&) const = default;
};

// Children are numbered row by row with the header first: in a table of two columns index 2 is the
// first cell of the first body row. An index without a child reads as "(none)".
CellRead cellRead(Gtk::Widget& grid, int index) {
  AtkObject* cell = atk_object_ref_accessible_child(gtk_widget_get_accessible(GTK_WIDGET(grid.gobj())), index);
  if (cell == nullptr) return {"(none)", ATK_ROLE_INVALID};
  // The name is copied into the string before the reference is dropped; a cell without a name
  // reads as empty.
  CellRead read{atk_object_get_name(cell) ? atk_object_get_name(cell) : "", atk_object_get_role(cell)};
  g_object_unref(cell);
  return read;
}

// True only when the child exists, offers actions and accepts its first one, so a plain text cell
// gives false.
bool doCellAction(Gtk::Widget& grid, int index) {
  AtkObject* cell = atk_object_ref_accessible_child(gtk_widget_get_accessible(GTK_WIDGET(grid.gobj())), index);
  const bool done = cell != nullptr && ATK_IS_ACTION(cell) && atk_action_do_action(ATK_ACTION(cell), 0);
  if (cell != nullptr) g_object_unref(cell);
  return done;
}

TEST_F(ChatTableCardTest, assistive_technologies_read_a_table_of_cells_whose_taps_are_buttons) {
  auto& view = card({.table = tableOf("| Name | Math |\n| --- | --- |\n| **alpha** | $x^2$ |\n")});
  auto& grid = view.gridArea();
  AtkObject* table = gtk_widget_get_accessible(GTK_WIDGET(grid.gobj()));
  EXPECT_EQ(atk_object_get_role(table), ATK_ROLE_TABLE);
  // Two rows, counting the header, by two columns.
  ASSERT_EQ(atk_object_get_n_accessible_children(table), 4);
  ASSERT_TRUE(ATK_IS_TABLE(table));
  EXPECT_EQ(atk_table_get_n_rows(ATK_TABLE(table)), 2);
  EXPECT_EQ(atk_table_get_n_columns(ATK_TABLE(table)), 2);
  EXPECT_EQ(cellRead(grid, 0), (CellRead{"Name", ATK_ROLE_TABLE_CELL})) << "a header without a tap is text";
  EXPECT_EQ(cellRead(grid, 2), (CellRead{"alpha", ATK_ROLE_TOGGLE_BUTTON})) << "its plain text";
  EXPECT_EQ(cellRead(grid, 3), (CellRead{"x^2", ATK_ROLE_TOGGLE_BUTTON})) << "math reads as its TeX";
  EXPECT_FALSE(doCellAction(grid, 0));
  ASSERT_TRUE(doCellAction(grid, 3));
  // Waits because the action may take effect after the call has returned.
  ASSERT_TRUE(pumpUntil([&] { return view.model().rowExpanded(0); })) << "the action is the tap";
  // The action ran on the cell at index 3; reading the checked state from index 2 shows that it
  // holds for the row.
  AtkObject* cell = atk_object_ref_accessible_child(table, 2);
  AtkStateSet* states = atk_object_ref_state_set(cell);
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_CHECKED)) << "the row is expanded";
  g_object_unref(states);
  gint x = 0, y = 0, width = 0, height = 0;
  atk_component_get_extents(ATK_COMPONENT(cell), &x, &y, &width, &height, ATK_XY_WINDOW);
  const KitRect rect = view.gridLayout().cellRect({0, 1});
  // Accessible extents are whole pixels, so the layout's fractions are cut off before comparing.
  EXPECT_EQ(width, static_cast<int>(rect.width));
  EXPECT_EQ(height, static_cast<int>(rect.height));
  g_object_unref(cell);

  // Replaces the window, so view, grid and table from above must not be used from here on.
  auto& editable = card({.table = tableOf("| Name |\n| --- |\n| a.txt |\n"),
                         .onEditCell = [](MarkdownCellEdit) { return Future<bool>::fromValue(true); }});
  // With a single column index 0 is the header and index 1 the first body cell. Its tap edits, so
  // it is a push button and not a toggle.
  AtkObject* edit = atk_object_ref_accessible_child(gtk_widget_get_accessible(GTK_WIDGET(editable.gridArea().gobj())), 1);
  EXPECT_EQ(atk_object_get_role(edit), ATK_ROLE_PUSH_BUTTON);
  EXPECT_STREQ(atk_object_get_description(edit), "Edit cell");
  g_object_unref(edit);
  ASSERT_TRUE(doCellAction(editable.gridArea(), 1));
  ASSERT_TRUE(pumpUntil([&] { return editable.model().editTarget().has_value(); }));
  EXPECT_EQ(editable.model().editTarget(), (ChatTableCellKey{0, 1}));
}

TEST_F(ChatTableCardTest, cell_links_open_through_the_scope) {
  auto& view = card({.table = tableOf("| Where | Web |\n| --- | --- |\n| [main](src/app/main.cpp:42) | "
                                      "[site](https://example.org) |\n| [notes](notes.md:3) | x |\n")});
  ASSERT_TRUE(pumpUntil([&] { return view.gridLayout().laidOutBodyRows() == 2; }));
  // 14 from the left edge lands on the link's text; the middle of a wide cell could miss it.
  tapCell(view, {0, 1}, 14);
  tapCell(view, {1, 1}, 14);
  tapCell(view, {0, 2}, 14);
  // The ":42" is split off the link's target and arrives as the line number, apart from the path.
  EXPECT_EQ(opened, (std::vector<OpenedPath>{{"src/app/main.cpp", 42}}));
  EXPECT_EQ(webOpened, std::vector<std::string>{"https://example.org"});
  // The line limit would be 14 if the tap on the link had also counted as a tap on its row.
  EXPECT_EQ(view.model().cellLineLimit(0), 5) << "a link tap is not a cell tap";
}

TEST_F(ChatTableCardTest, the_structure_bar_acts_on_the_selected_cell) {
  std::vector<std::string> calls;
  // Shared so that the update at the end can pass the same callbacks again with a different table.
  auto structure = std::make_shared<TableStructureCallbacks>();
  structure->insertRowBelow = [&](int row) {
    calls.push_back("insert row " + std::to_string(row));
    return Future<void>::fromValue();
  };
  structure->deleteRow = [&](int row) {
    calls.push_back("delete row " + std::to_string(row));
    return Future<void>::fromValue();
  };
  structure->deleteColumn = [&](int column) {
    calls.push_back("delete column " + std::to_string(column));
    return Future<void>::fromValue();
  };
  auto& view = card({.table = tableOf("| A | B |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n"), .structure = structure});
  ASSERT_NE(view.structureBar(), nullptr);
  // The bar acts on the selected cell, so one has to be tapped before its buttons are used.
  tapCell(view, {1, 2});
  // Finds a button by its tooltip on every use, and gives null when the bar has none with that
  // label.
  auto button = [&](const std::string& label) {
    return test::GtkTest::findWidget<ui::ChatTableGlyphButton>(
        *view.structureBar(), [&](ui::ChatTableGlyphButton& b) { return b.get_tooltip_text() == label; });
  };
  ASSERT_NE(button("Insert row below"), nullptr);
  // Under a narrow table the row's tools stay on one line, and so do the
  // column's.
  ASSERT_TRUE(pumpUntil([&] { return button("Column alignment")->get_allocated_width() > 1; }));
  const auto lineOf = [&](const std::string& label) {
    // Two buttons share a line when their tops have the same y in the bar's own coordinates.
    int x = 0, y = 0;
    button(label)->translate_coordinates(*view.structureBar(), 0, 0, x, y);
    return y;
  };
  EXPECT_EQ(lineOf("Insert row below"), lineOf("Delete row"));
  EXPECT_EQ(lineOf("Insert column right"), lineOf("Column alignment"));
  button("Insert row below")->clicked();
  button("Delete row")->clicked();
  button("Delete column")->clicked();
  // The tapped cell {1, 2} is column 1 and body row 1, since the callbacks do not count the
  // header. The table itself is left as it was, so each call gets the same indexes.
  EXPECT_EQ(calls, (std::vector<std::string>{"insert row 1", "delete row 1", "delete column 1"}));
  EXPECT_TRUE(button("Delete row")->get_sensitive());
  // The selected row is gone from this table, which has a header and nothing below it.
  view.update({.table = tableOf("| A | B |\n| --- | --- |\n"), .structure = structure});
  EXPECT_FALSE(button("Delete row")->get_sensitive()) << "no body rows to delete";
}

TEST_F(ChatTableCardTest, ten_thousand_rows_shown_at_once_lay_out_only_the_first_screen) {
  auto& view = card({.table = tableOf(pipeTable(10000))});
  // A single click goes from 20 drawn rows to all 10000.
  view.toggleButton()->clicked();
  ASSERT_EQ(view.model().drawnRowCount(), 10000);
  // Gives the main loop 100 ms, so that any layout work still queued would show up in the count
  // below.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_GT(view.gridLayout().laidOutBodyRows(), 0);
  // A window 300 tall has room for far fewer than 60 rows; the bound leaves some slack without
  // letting a full layout pass.
  EXPECT_LT(view.gridLayout().laidOutBodyRows(), 60);
  int minimum = 0, natural = 0;
  view.get_preferred_width(minimum, natural);
  // This is what the card asks for, not what it gets: the window it sits in is opened 480 wide.
  EXPECT_EQ(natural, 720) << "unbounded, a card takes 720";
}

}  // namespace
}  // namespace vessa
