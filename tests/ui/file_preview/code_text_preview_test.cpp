/*
 * Shows text in a code preview inside a real window and checks where it scrolls, which lines a
 * diff marks, what the gutter paints and how links react to the pointer. Each test gets its
 * preview from show(), which replaces the one before and waits for the layout; scroll positions
 * and pixels are then read from the widget itself.
 */
#include "ui/file_preview/code_text_preview.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "theme/app_theme.h"
#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

std::string numberedLines(int count) {
  std::string text;
  for (int line = 1; line <= count; ++line) text += "line " + std::to_string(line) + "\n";
  return text;
}

class CodeTextPreviewTest : public test::GtkTest {
 protected:
  void TearDown() override {
    // The preview goes before the window that holds it, and the window before the display it is
    // on.
    code_.reset();
    window_.reset();
    display_.reset();
  }
  // The returned reference is good only until the next call, which destroys this preview and its
  // window. The private display is kept and used again.
  ui::CodeTextPreview& show(ui::CodeTextInputs inputs) {
    code_.reset();
    window_.reset();
    // Pixels are read back from the screen: on the run's shared display
    // another test's window may stand over this one.
    if (!display_) display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(500, 400);
    code_ = std::make_unique<ui::CodeTextPreview>([this] { return theme_; }, std::move(inputs));
    window_->add(*code_);
    window_->show_all();
    // Scroll ranges and pixel places mean nothing before layout, so the full height of 400 is
    // waited for.
    EXPECT_TRUE(pumpUntil([&] { return code_->textView().get_mapped() && code_->get_allocated_height() == 400; }));
    return *code_;
  }
  // The line at the top edge of the view: lines stand below the top inset.
  int topLine() {
    const double offset = code_->get_vadjustment()->get_value() - code_->textView().get_top_margin();
    Gtk::TextIter iter;
    int lineTop = 0;
    code_->textView().get_line_at_y(iter, static_cast<int>(offset) + 1, lineTop);
    return iter.get_line() + 1;
  }
  // Takes a place in the widget's own coordinates and reads the one pixel shown there, as red,
  // green and blue. Empty when the window gives no picture.
  std::optional<std::array<int, 3>> pixelAt(Gtk::Widget& widget, int x, int y) {
    int wx = 0, wy = 0;
    widget.translate_coordinates(*window_, x, y, wx, wy);
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(window_->get_window()->gobj(), wx, wy, 1, 1);
    if (shown == nullptr) return std::nullopt;
    const guchar* p = gdk_pixbuf_get_pixels(shown);
    std::array<int, 3> rgb{p[0], p[1], p[2]};
    // The picture belongs to the caller and is released only after its bytes have been copied out.
    g_object_unref(shown);
    return rgb;
  }

  AppTheme theme_ = AppTheme::light(defaultThemeSeed);
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::CodeTextPreview> code_;
};

TEST_F(CodeTextPreviewTest, the_first_jump_leaves_three_lines_above_the_target_and_clamps_at_both_ends) {
  struct Case {
    std::int64_t target;
    int top;
  };
  for (const Case c : {Case{40, 37}, Case{1, 1}, Case{2, 1}}) {
    auto& code = show({.text = numberedLines(200), .targetLine = c.target});
    EXPECT_TRUE(pumpUntil([&] { return topLine() == c.top; })) << "target " << c.target << " shows line " << topLine();
    EXPECT_EQ(code.lineHeight(), 19) << "one fixed line height";
  }
  // Beyond the file: the end.
  auto& code = show({.text = numberedLines(200), .targetLine = 900});
  auto adjustment = code.get_vadjustment();
  EXPECT_TRUE(pumpUntil([&] {
    // Until the text has been measured, a value of 0 could equal upper minus page size and pass at
    // once. The first condition asks for something to scroll.
    return adjustment->get_upper() > adjustment->get_page_size() &&
           adjustment->get_value() == adjustment->get_upper() - adjustment->get_page_size();
  }));
}

TEST_F(CodeTextPreviewTest, a_diff_that_anchors_marks_its_lines_and_takes_the_jump_one_that_does_not_marks_nothing) {
  const std::string text = numberedLines(120);
  const std::string diff = "@@ -60,3 +60,4 @@\n line 60\n-line 61 old\n+line 61\n+line 62\n line 63\n";
  auto& code = show({.text = text, .targetLine = 5, .diff = diff});
  EXPECT_EQ(code.targetLine(), 61);
  EXPECT_EQ(code.marks().marks.size(), 2u);
  EXPECT_TRUE(pumpUntil([&] { return topLine() == 58; })) << topLine();

  // The hunk's added line is nowhere in the text, so the diff is dropped as a whole and the given
  // target stands.
  auto& unmatched = show({.text = text, .targetLine = 5, .diff = "@@ -1,1 +1,1 @@\n-gone\n+not in the file\n"});
  EXPECT_TRUE(unmatched.marks().marks.empty());
  EXPECT_EQ(unmatched.targetLine(), 5);
}

TEST_F(CodeTextPreviewTest, the_gutter_paints_the_target_as_a_pill_and_the_change_bar_in_the_primary_colour) {
  const std::string diff = "@@ -2,1 +2,2 @@\n line 2\n+line 3\n";
  auto& code = show({.text = numberedLines(10), .targetLine = 2, .diff = diff});
  ASSERT_EQ(code.targetLine(), 3);
  const Argb primary = theme_.colorScheme.primary;
  // Compares each channel with its byte of the ARGB colour and lets it differ by up to 7. From
  // 0xff336699 the red is 0x33, or 51.
  const auto isPrimary = [&](const std::optional<std::array<int, 3>>& rgb) {
    return rgb && std::abs((*rgb)[0] - int((primary >> 16) & 0xff)) < 8 &&
           std::abs((*rgb)[1] - int((primary >> 8) & 0xff)) < 8 && std::abs((*rgb)[2] - int(primary & 0xff)) < 8;
  };
  // Line 3's cell: 12 px inset, two lines of 19 px above it.
  const int middle = 12 + 2 * 19 + 9;
  // middle is 59, in a cell that runs from 50 to 68. The bar is looked for at x 4, left of the
  // pill.
  EXPECT_TRUE(pumpUntil([&] { return isPrimary(pixelAt(code.textView(), 4, middle)); })) << "no change bar";
  bool pill = false;
  // At y 52, close to the cell's top, the pill's fill shows clear of the digits. The scan starts
  // at 8 to stay off the change bar and stops at the first hit.
  for (int x = 8; x < 40 && !pill; ++x) pill = isPrimary(pixelAt(code.textView(), x, 12 + 2 * 19 + 2));
  EXPECT_TRUE(pill) << "no pill behind the target's number";
  EXPECT_FALSE(isPrimary(pixelAt(code.textView(), 4, 12 + 19 + 9))) << "an unchanged line has no bar";
}

TEST_F(CodeTextPreviewTest, web_addresses_become_links_that_hover_one_at_a_time_and_open) {
  std::vector<std::string> opened;
  auto& code = show({.text = "see https://a.example/x and http://b.example/y too\nftp://c.example is not one\n",
                     .onLink = [&](const std::string& address) { opened.push_back(address); }});
  ASSERT_EQ(code.links().size(), 2u);
  EXPECT_EQ(code.links()[0].address, "https://a.example/x");
  EXPECT_EQ(code.links()[0].startColumn, 4);
  EXPECT_EQ(code.links()[1].address, "http://b.example/y");

  // Over the second link: only it is underlined; a click opens it.
  Gdk::Rectangle at;
  // The first address fills columns 4 to 22 and the second 28 to 45, so column 30 is inside the
  // second and column 6, used below, inside the first.
  code.textView().get_iter_location(code.textView().get_buffer()->get_iter_at_line_offset(0, 30), at);
  int x = 0, y = 0;
  // Pointer events want window coordinates, not buffer ones. The small offsets move from the
  // character's corner to a point within it.
  code.textView().buffer_to_window_coords(Gtk::TEXT_WINDOW_TEXT, at.get_x() + 2, at.get_y() + 4, x, y);
  GdkWindow* text = code.textView().get_window(Gtk::TEXT_WINDOW_TEXT)->gobj();
  sendPointerWithState(text, gdk_window_get_display(text), GDK_MOTION_NOTIFY, x, y, 0, 0, GDK_CURRENT_TIME);
  ASSERT_TRUE(pumpUntil([&] { return code.hoveredLink() == 1u; }));
  // Tells hovering by the tag named "link-hover" on the character at that column of the first
  // line.
  const auto hovered = [&](int column) {
    const auto tags = code.textView().get_buffer()->get_iter_at_line_offset(0, column).get_tags();
    return std::any_of(tags.begin(), tags.end(),
                       [](const auto& tag) { return tag->property_name().get_value() == "link-hover"; });
  };
  EXPECT_TRUE(hovered(30));
  EXPECT_FALSE(hovered(6)) << "the other link stays as it was";
  sendPointer(text, GDK_BUTTON_PRESS, x, y);
  sendPointer(text, GDK_BUTTON_RELEASE, x, y);
  ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, (std::vector<std::string>{"http://b.example/y"}));
}

}  // namespace
}  // namespace vessa
