/*
 * Opens the markdown block picker on a test window and drives it as a user would: filter, tap a
 * row, delete, move. PickerWindow starts the picker as a coroutine, records the calls it makes and
 * keeps their answers open, so that a test decides when and how a delete or move ends. The fixture
 * owns that window and closes the picker before destroying it. The golden tests at the end reuse
 * the fixture to compare painted panels with stored images.
 */
#include "ui/markdown_editor/markdown_block_picker.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/overlay_panel_lookup.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// Blocks 1 to 6 as the user counts them; the table (3) and the rule (5) are
// not editable and never listed.
const std::u16string kSource =
    u"# Release notes\n\nThe upload retries 3 times.\n\n| a | b |\n| --- | --- |\n\n"
    u"- retries\n- one notice\n\n---\n\n```sh\nsync --retry 30\n```";

// Rows are counted by what is on screen: a row button that exists but is not mapped is left out,
// which is how the tests see the effect of a filter.
std::vector<Gtk::Button*> rowsOf(Gtk::Widget* panel) {
  std::vector<Gtk::Button*> rows;
  for (auto* button : test::descendants<Gtk::Button>(panel)) {
    if (button->get_name() == "markdown-block-picker-row" && button->get_mapped()) rows.push_back(button);
  }
  return rows;
}

// The picker on a window's overlay, with the answers to its deletes and
// moves held until a test gives them.
class PickerWindow {
 public:
  explicit PickerWindow(std::function<AppTheme()> theme) : sheets_(container_, std::move(theme), 560, 520) {}

  // The pump comes from the fixture, because this class has no main loop of its own and must wait
  // until the panel is shown.
  void open(std::u16string source, const std::function<bool(std::function<bool()>)>& pump) {
    ui::MarkdownBlockPickerActions actions;
    actions.onDelete = [this](int index) {
      calls.push_back("delete " + std::to_string(index));
      // The future handed back stays open until a test completes the matching entry in `answers`,
      // so the picker can be examined while it waits.
      answers.emplace_back();
      return answers.back().future();
    };
    actions.onMove = [this](int index, int step) {
      calls.push_back("move " + std::to_string(index) + " by " + std::to_string(step));
      answers.emplace_back();
      return answers.back().future();
    };
    spawn(run(ui::showMarkdownBlockPicker(sheets_.context(), std::move(source), std::move(actions))), "picker");
    panel = sheets_.shownPanel(pump);
  }
  // Takes the task by value so that it lives in the coroutine's own frame for as long as the
  // picker is open. `result` stays empty until the picker answers.
  Task<void> run(Task<std::optional<int>> shown) {
    result = co_await std::move(shown);
  }
  // Null when the widget is absent or is no entry, so tests check it before use.
  Gtk::Entry* search() {
    return dynamic_cast<Gtk::Entry*>(test::namedWidget(panel, "markdown-block-picker-search"));
  }
  // `row` counts the rows shown, not the blocks: with the filter "sync", row 0 is block 5. The
  // delete and move buttons sit beside the row button, hence the step up to its parent. A row past
  // the end throws.
  Gtk::Widget* inRow(std::size_t row, const std::string& name) {
    auto* line = rowsOf(panel).at(row)->get_parent();
    return test::namedWidget(line, name);
  }
  bool emptyShown() {
    auto* empty = test::namedWidget(panel, "markdown-block-picker-empty");
    return empty != nullptr && empty->get_mapped();
  }

  test::SheetWindow& sheets() { return sheets_; }
  Gtk::Widget* panel = nullptr;
  // The outer optional says whether the picker has answered, the inner one which block: an answer
  // without a block is a set outer value holding nullopt.
  std::optional<std::optional<int>> result;
  std::vector<std::string> calls;
  // A deque keeps references to its earlier elements valid when another is added at the back.
  std::deque<Completer<bool>> answers;

 private:
  // Declared before sheets_, which is constructed with it; members are built in this order and
  // destroyed in reverse.
  ProviderContainer container_;
  test::SheetWindow sheets_;
};

class MarkdownBlockPickerTest : public test::GtkTest {
 protected:
  // The picker's answer lands in the window's fields, so it closes first.
  void TearDown() override {
    if (picker_) picker_->sheets().overlay().closeAll();
    // Lets the coroutine resume and write its result while the PickerWindow still exists; the
    // second run after the reset clears work left by the destruction.
    runUntilIdle();
    picker_.reset();
    runUntilIdle();
  }
  PickerWindow& open(std::u16string source, const AppTheme& theme = AppTheme::light(defaultThemeSeed)) {
    // The theme is captured by copy, since the parameter may refer to the default argument, which
    // is gone once the call ends.
    picker_.emplace([theme] { return theme; });
    picker_->open(std::move(source), [this](std::function<bool()> done) { return pumpUntil(done); });
    // gtest's ASSERT cannot be used in a function that returns a value, so each test asserts the
    // panel again before using it.
    EXPECT_NE(picker_->panel, nullptr);
    return *picker_;
  }
  std::optional<PickerWindow> picker_;
};

TEST_F(MarkdownBlockPickerTest, lists_the_editable_blocks_filters_them_and_a_tap_answers_the_block_index) {
  auto& picker = open(kSource);
  ASSERT_NE(picker.panel, nullptr);
  EXPECT_TRUE(test::showsLabel(picker.panel, "Edit block"));
  ASSERT_NE(picker.search(), nullptr);
  EXPECT_EQ(picker.search()->get_placeholder_text(), "Search blocks");
  EXPECT_EQ(rowsOf(picker.panel).size(), 4u);
  EXPECT_TRUE(test::showsLabel(picker.panel, "Code block"));
  EXPECT_TRUE(test::showsLabel(picker.panel, "- retries"));
  EXPECT_FALSE(test::showsLabel(picker.panel, "Table"));
  EXPECT_FALSE(picker.emptyShown());
  for (auto* label : test::descendants<Gtk::Label>(picker.panel)) {
    if (label->get_text() != "- retries") continue;
    // "JetBrains Mono" is 14 characters long; fallback families may follow it in the list.
    EXPECT_EQ(label->get_pango_context()->get_font_description().get_family().substr(0, 14), "JetBrains Mono")
        << "previews show source text in the code font";
  }

  struct Case {
    const char* filter;
    std::size_t rows;
  };
  // "3": block 3 is the table, so only the texts holding a 3.
  const Case cases[] = {{"3", 2}, {" RELEASE ", 1}, {"4", 1}, {"nothing like it", 0}, {"", 4}};
  for (const Case& c : cases) {
    picker.search()->set_text(c.filter);
    ASSERT_TRUE(pumpUntil([&] { return rowsOf(picker.panel).size() == c.rows; })) << c.filter;
    EXPECT_EQ(picker.emptyShown(), c.rows == 0) << c.filter;
  }
  picker.search()->set_text("notice");
  ASSERT_TRUE(pumpUntil([&] { return rowsOf(picker.panel).size() == 1; }));
  rowsOf(picker.panel)[0]->clicked();
  ASSERT_TRUE(pumpUntil([&] { return picker.result.has_value(); }));
  // The heading is 0, the paragraph 1, the table 2 and the list 3: blocks that are not listed
  // still take an index.
  EXPECT_EQ(*picker.result, std::optional<int>(3)) << "the list is the fourth block of the scan";
  EXPECT_TRUE(picker.calls.empty());
}

TEST_F(MarkdownBlockPickerTest, moves_are_judged_on_the_whole_document_not_on_the_rows_shown) {
  auto& picker = open(kSource);
  ASSERT_NE(picker.panel, nullptr);
  EXPECT_FALSE(picker.inRow(0, "markdown-block-move-up")->get_sensitive());
  EXPECT_TRUE(picker.inRow(0, "markdown-block-move-down")->get_sensitive());
  // Leaves just the code block, the last block of the document. It can still move up past blocks
  // that the filter hides, but not down.
  picker.search()->set_text("sync");
  ASSERT_TRUE(pumpUntil([&] { return rowsOf(picker.panel).size() == 1; }));
  EXPECT_TRUE(picker.inRow(0, "markdown-block-move-up")->get_sensitive());
  EXPECT_FALSE(picker.inRow(0, "markdown-block-move-down")->get_sensitive());
  EXPECT_TRUE(picker.inRow(0, "markdown-block-delete")->get_sensitive());
}

TEST_F(MarkdownBlockPickerTest, a_refused_delete_keeps_it_open_and_a_done_move_closes_it_with_no_block) {
  auto& picker = open(kSource);
  ASSERT_NE(picker.panel, nullptr);
  // Row 1 is also block 1 here, because the first unlisted block, the table, comes after it.
  static_cast<Gtk::Button*>(picker.inRow(1, "markdown-block-delete"))->clicked();
  ASSERT_EQ(picker.calls, (std::vector<std::string>{"delete 1"}));
  // A second press while the first waits is not passed on.
  static_cast<Gtk::Button*>(picker.inRow(1, "markdown-block-move-down"))->clicked();
  EXPECT_EQ(picker.calls.size(), 1u);
  // A refusal: the picker stays open with its rows and takes presses again, as the move below
  // shows.
  picker.answers.front().complete(false);
  runUntilIdle();
  EXPECT_EQ(picker.sheets().overlay().routeCount(), 1);
  EXPECT_FALSE(picker.result.has_value());
  EXPECT_EQ(rowsOf(picker.panel).size(), 4u);

  static_cast<Gtk::Button*>(picker.inRow(1, "markdown-block-move-down"))->clicked();
  ASSERT_EQ(picker.calls.back(), "move 1 by 1");
  // The press that was ignored added no answer, so the last one belongs to this move.
  picker.answers.back().complete(true);
  ASSERT_TRUE(pumpUntil([&] { return picker.result.has_value(); }));
  EXPECT_EQ(*picker.result, std::nullopt);
}

TEST_F(MarkdownBlockPickerTest, a_source_without_editable_blocks_says_so) {
  // A table and a rule, the two kinds of block that are not listed.
  auto& picker = open(u"| a |\n| --- |\n\n***");
  ASSERT_NE(picker.panel, nullptr);
  EXPECT_TRUE(rowsOf(picker.panel).empty());
  EXPECT_TRUE(picker.emptyShown());
  EXPECT_TRUE(test::showsLabel(picker.panel, "No editable blocks"));
}

struct PickerView {
  const char* name;
  const char16_t* source;
};

// gtest finds this by the argument's namespace and prints the view's name in its messages instead
// of the raw bytes.
void PrintTo(const PickerView& view, std::ostream* out) { *out << view.name; }

// Points into kSource, which works because it is defined earlier in the same file and is therefore
// initialised first; moving it below would leave a bad pointer.
const PickerView kPickerViews[] = {
    {"block_picker", kSource.c_str()},
    {"block_picker_empty", u"| a |\n| --- |"},
};

class MarkdownBlockPickerGoldensTest
    : public MarkdownBlockPickerTest,
      public ::testing::WithParamInterface<std::tuple<PickerView, test::GoldenTheme>> {};

TEST_P(MarkdownBlockPickerGoldensTest, the_picker_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  // Comes before the picker is opened, so that its text is laid out with the pinned fonts from the
  // start.
  ASSERT_TRUE(test::pinTestFonts());
  auto& picker = open(view.source, test::goldenAppTheme(theme.dark));
  ASSERT_NE(picker.panel, nullptr);
  // Gives whatever is still animating time to settle, as a half-finished frame would not match.
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(picker.sheets().window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*picker.panel, VESSA_TESTS_DIR + "/ui/markdown_editor/goldens/" + view.name +
                                                           "_" + theme.name + ".png"));
}

// Each view is run with each golden theme, and the file name is built from both names.
INSTANTIATE_TEST_SUITE_P(Pickers, MarkdownBlockPickerGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kPickerViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<PickerView>);

}  // namespace
}  // namespace vessa
