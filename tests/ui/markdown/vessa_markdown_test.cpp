/*
 * Opens the page preset of the markdown view at two window widths and checks where its column lies
 * and how large its margins are. Each case builds its own display and window, waits for the layout
 * to reach the expected sizes, then measures.
 */
#include "ui/markdown/vessa_markdown.h"

#include <gtkmm/window.h>

#include <memory>

#include "ui/gtk_test.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

class VessaMarkdownTest : public test::GtkTest {
 protected:
  void TearDown() override {
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(VessaMarkdownTest, the_page_is_a_centred_column_whose_inset_follows_the_window) {
  struct Case {
    int windowWidth;
    int columnX;
    int columnWidth;
    int inset;
  };
  // At 1200 the column is 900 wide and starts at (1200 - 900) / 2 = 150. At 600 it fills the
  // window from 0, with the smaller inset.
  for (const Case& c : {Case{1200, 150, 900, 25}, Case{600, 0, 600, 16}}) {
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(c.windowWidth, 400);
    auto* view = Gtk::make_managed<ui::VessaMarkdown>(ChatMarkdownInputs{.text = "# Notes\n\nSome text."},
                                                      VessaMarkdownPreset::page,
                                                      [] { return AppTheme::light(0xFF4682B4); });
    window_->add(*view);
    window_->show_all();
    auto& markdown = view->markdown();
    ASSERT_TRUE(pumpUntil([&] {
      // The markdown view is itself a box, so it is left out of the search for the inner box that
      // carries the inset.
      auto* column = findWidget<Gtk::Box>(markdown, [&](Gtk::Box& box) { return &box != &markdown && box.get_margin_start() > 0; });
      return window_->get_allocated_width() == c.windowWidth && column && column->get_margin_start() == c.inset &&
             markdown.get_allocated_width() == c.columnWidth;
    })) << c.windowWidth;
    int x = 0;
    int y = 0;
    markdown.translate_coordinates(*window_, 0, 0, x, y);
    EXPECT_EQ(x, c.columnX) << c.windowWidth;
    auto* column = findWidget<Gtk::Box>(markdown, [&](Gtk::Box& box) { return &box != &markdown && box.get_margin_start() > 0; });
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->get_margin_top(), c.inset);
    EXPECT_EQ(column->get_margin_end(), c.inset);
    // The bottom margin is double the others: 50 for an inset of 25, 32 for 16.
    EXPECT_EQ(column->get_margin_bottom(), 2 * c.inset);
    // The next case assigns the display first, which would destroy the old one under a window
    // still open on it.
    window_.reset();
    display_.reset();
  }
}

}  // namespace
}  // namespace vessa
