/*
 * Tests the VTE-backed terminal model alone, with no session behind it. The fixture puts its view
 * into a window, feeds it bytes as a remote program would, and reads rows and cursor back; what
 * the terminal sends gathers in sent_, and its size reports in sizes_ and sized_.
 */
#include "ui/terminal/vte_terminal_model.h"

#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

// Second halves of wide characters are skipped. Code points are kept as they are, so an empty cell
// would show up as a zero in a comparison.
std::u32string textOf(const TerminalRowSnapshot& row) {
  std::u32string text;
  for (const auto& cell : row.cells) {
    if (cell.width != 0) text.push_back(cell.codePoint);
  }
  return text;
}

// A tab's emulator in a window of the test display, fed as a session feeds
// it: what it shows is read back cell by cell, what it sends is what the
// remote program would get.
class VteTerminalModelTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    model_ = std::make_unique<ui::VteTerminalModel>();
    // The callbacks are set before the window is shown, so the first sizing is recorded as well.
    model_->onOutput = [this](const std::string& text) { sent_ += text; };
    model_->onResize = [this](int columns, int rows, int, int) { sizes_.push_back({columns, rows}); };
    model_->onSized = [this] { ++sized_; };
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(640, 400);
    window_->add(model_->view());
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return model_->sized(); })) << "the first allocation gives the screen its size";
  }
  void TearDown() override {
    if (window_) window_->remove();
    window_.reset();
    model_.reset();
  }
  // Fed output is parsed on the terminal's own schedule.
  void feed(const std::string& text) {
    // Waits up to 500 ms for the cursor to move, then pumps the loop for another 50 ms so that the
    // rest gets parsed. Input that leaves the cursor where it is, such as a mode switch, uses up
    // the full first wait, and that is no failure.
    const auto before = model_->cursor();
    model_->write(text);
    pumpUntil([&] { return !(model_->cursor() == before); }, std::chrono::milliseconds(500));
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  }
  std::vector<TerminalRowSnapshot> screen() { return model_->rows(model_->lineCount() - model_->viewHeight(), model_->viewHeight()); }

  std::unique_ptr<ui::VteTerminalModel> model_;
  std::unique_ptr<Gtk::Window> window_;
  std::string sent_;
  std::vector<std::pair<int, int>> sizes_;
  int sized_ = 0;
};

TEST_F(VteTerminalModelTest, its_size_comes_from_the_view_once_and_follows_it) {
  EXPECT_EQ(sized_, 1);
  ASSERT_FALSE(sizes_.empty());
  const auto first = sizes_.back();
  EXPECT_EQ(first.first, model_->viewWidth());
  EXPECT_GT(model_->viewWidth(), 20) << "not a one-cell screen";
  EXPECT_NE(std::make_pair(model_->viewWidth(), model_->viewHeight()), std::make_pair(80, 24))
      << "the size of the view, not a made-up one";

  window_->resize(900, 500);
  ASSERT_TRUE(pumpUntil([&] { return model_->viewWidth() > first.first; }));
  EXPECT_EQ(sizes_.back().first, model_->viewWidth());
  EXPECT_EQ(sized_, 1) << "sized once, resized since";
}

TEST_F(VteTerminalModelTest, rows_read_back_code_points_wide_characters_and_soft_wraps) {
  const int columns = model_->viewWidth();
  // "plain " fills cells 0 to 5, the wide character cells 6 and 7, and the x cell 8, hence the 9
  // cells asked for below.
  feed("plain \xe4\xb8\xad" "x\r\n");
  // Five more than a row holds: row 1 is full and marked as wrapped, row 2 has the last five and
  // ends the line.
  feed(std::string(static_cast<std::size_t>(columns) + 5, 'w') + "\r\n");
  const auto rows = screen();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(textOf(rows[0]), U"plain \u4e2dx");
  EXPECT_FALSE(rows[0].softWrapped);
  ASSERT_GE(rows[0].cells.size(), 9u);
  EXPECT_EQ(rows[0].cells[6].width, 2) << "the CJK character takes two columns";
  EXPECT_EQ(rows[0].cells[7].width, 0) << "its second half";
  EXPECT_EQ(rows[0].cells[8].codePoint, U'x');
  EXPECT_TRUE(rows[1].softWrapped) << "the long line runs on";
  EXPECT_EQ(textOf(rows[1]).size(), static_cast<std::size_t>(columns));
  EXPECT_EQ(textOf(rows[2]), std::u32string(5, U'w'));
  EXPECT_FALSE(rows[2].softWrapped);
  EXPECT_EQ(model_->cursor().column, 0);
}

TEST_F(VteTerminalModelTest, a_paste_is_bracketed_when_the_program_asks_and_never_carries_its_own_escapes) {
  // ESC [201~ is the sequence that ends a bracketed paste. With its ESC removed the rest is plain
  // text, so pasted content cannot close the bracket early and have its remainder taken for
  // typing.
  model_->paste("echo hi\x1b[201~; rm x");
  pumpUntil([&] { return !sent_.empty(); });
  EXPECT_EQ(sent_, "echo hi[201~; rm x") << "no bracket asked for; the escape is gone";

  sent_.clear();
  // Mode 2004 is how a program asks for brackets; from here on a paste is framed by ESC [200~ and
  // ESC [201~.
  feed("\x1b[?2004h");
  model_->paste("ls");
  pumpUntil([&] { return !sent_.empty(); });
  EXPECT_EQ(sent_, "\x1b[200~ls\x1b[201~");
}

TEST_F(VteTerminalModelTest, what_the_terminal_answers_itself_leaves_through_its_output) {
  // What the terminal itself answers (here its cursor position) leaves
  // through the same path as typed text.
  feed("\x1b[6n");
  ASSERT_TRUE(pumpUntil([&] { return !sent_.empty(); }));
  // A cursor report has the form ESC [ row ; column R. Only its ends are checked, so the test does
  // not depend on where the cursor stands.
  EXPECT_EQ(sent_.substr(0, 2), "\x1b[");
  EXPECT_EQ(sent_.back(), 'R');
}

}  // namespace
}  // namespace vessa
