/*
 * Builds a math block view with the real builder and checks what it shows and what it copies: TeX
 * that typesets becomes a formula, TeX that does not falls back to its source text. Each test
 * calls open() first, which makes the private display, then the window on it, then the selectable
 * region around the view. view_, scroller_ and region_ are plain pointers into that window's
 * widget tree, so they are valid until TearDown drops the window.
 */
#include "ui/markdown_math/math_block_view.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/clipboard.h>

#include <cmath>
#include <memory>
#include <string>

#include "support/clipboard_lock.h"
#include "ui/gtk_test.h"
#include "ui/kit/sideways_scroller.h"
#include "ui/markdown_body/markdown_body_view.h"
#include "ui/markdown/region_select_all.h"
#include "ui/markdown/selectable_body.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

// Must stay much wider than the 240 wide window: both sideways scrolling checks want the content
// to exceed the view by more than 100.
const char* longSum =
    "x_1 + x_2 + x_3 + x_4 + x_5 + x_6 + x_7 + x_8 + x_9 + x_{10} + x_{11} + x_{12} + x_{13} + x_{14} = "
    "\\sum_{i=1}^{14} x_i";

// A display math block in a selectable body, in a window 240 wide on a
// display of its own (whose clipboard no other test takes).
class MathBlockViewTest : public test::RegionSelectAllTest {
 protected:
  // Built with the fixture and destroyed after TearDown, so it spans the whole life of the window
  // and its display.
  const test::ClipboardLock clipboardLock_;
  void TearDown() override {
    // The window lives on the private display, so it has to go before the display closes.
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }

  void open(const std::string& tex) {
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    ASSERT_NE(display_->display(), nullptr) << "no display of its own";
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(240, 200);
    MarkdownRenderBlock block;
    block.role = MarkdownBlockRole::mathBlock;
    block.text.text = tex;
    ui::MarkdownBlockViewContext context{AppTheme::light(defaultThemeSeed), {}, {}, MarkdownDensity::chat, {}, {}};
    // The sheet is derived from the context's own theme, so it is filled in after the context
    // exists.
    context.sheet = chatMarkdownStyle(context.theme);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    view_ = ui::buildMathBlockView(block, context);
    column->pack_start(*view_, Gtk::PACK_SHRINK);
    region_ = Gtk::make_managed<ui::SelectableBody>(*column, [] { return AppTheme::light(defaultThemeSeed); });
    window_->add(*region_);
    window_->show_all();
    // Being mapped is not enough: a widget has width 1 until its first allocation, and the tests
    // compare allocated sizes.
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped() && view_->get_allocated_width() > 100; }));
    scroller_ = dynamic_cast<ui::SidewaysScroller*>(view_);
    ASSERT_NE(scroller_, nullptr);
  }

  std::string clipboard() {
    // The display still belongs to display_, so the wrapper takes a reference of its own to drop
    // later. The wait runs the main loop until the text arrives.
    return Gtk::Clipboard::get_for_display(Glib::wrap(display_->display(), true))->wait_for_text();
  }

  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Widget* view_ = nullptr;
  ui::SidewaysScroller* scroller_ = nullptr;
  ui::SelectableBody* region_ = nullptr;
};

TEST_F(MathBlockViewTest, typeset_math_is_padded_and_scrolls_sideways) {
  open(longSum);
  auto* formula = findWidget<ui::MathFormulaView>(*view_);
  ASSERT_NE(formula, nullptr);
  EXPECT_EQ(findWidget<ui::MarkdownBodyView>(*view_), nullptr);
  int minimum = 0, natural = 0;
  formula->get_preferred_height(minimum, natural);
  const TexTypesetResult alone = TexFormula::typeset(longSum, {TexMathStyle::display, 14, "Sans"});
  ASSERT_TRUE(alone.formula);
  // The view adds 12 to the bare formula before rounding up: a bare height of 30.2 would give
  // 42.2, hence 43. Size 14 and "Sans" above must match what the view typesets with.
  EXPECT_EQ(natural, static_cast<int>(std::ceil(alone.formula->height() + 12)));
  EXPECT_GE(view_->get_allocated_height(), natural);
  EXPECT_GT(scroller_->contentWidth(), scroller_->viewWidth() + 100);
}

TEST_F(MathBlockViewTest, broken_tex_shows_its_source_in_the_monospace_style) {
  // The second group of the fraction is never closed, so this cannot be typeset; the long sum
  // keeps the fallback wide enough to scroll.
  const std::string broken = std::string("\\frac{1}{2 \\oops ") + longSum;
  open(broken);
  EXPECT_EQ(findWidget<ui::MathFormulaView>(*view_), nullptr);
  auto* source = findWidget<ui::MarkdownBodyView>(*view_);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->bodyLayout(), nullptr);
  EXPECT_EQ(source->bodyLayout()->document().plainText(), broken);
  EXPECT_EQ(source->bodyLayout()->document().blocks.at(0).text.base.family, "JetBrains Mono");
  // 6 above and 6 below add up to the 12 that a typeset formula gets.
  EXPECT_EQ(source->get_margin_top(), 6);
  EXPECT_EQ(source->get_margin_bottom(), 6);
  EXPECT_GT(scroller_->contentWidth(), scroller_->viewWidth() + 100);
}

TEST_F(MathBlockViewTest, selecting_the_formula_copies_its_tex) {
  open("e^{i\\pi} + 1 = 0");
  auto* formula = findWidget<ui::MathFormulaView>(*view_);
  ASSERT_NE(formula, nullptr);
  ASSERT_TRUE(selectAll(region_));
  EXPECT_EQ(region_->selectedText(), "e^{i\\pi} + 1 = 0");

  // Without this the copy below could succeed on what selectAll left behind instead of on the
  // drag.
  formula->clearSelection();
  EXPECT_EQ(formula->selectedPlainText(), "");
  GdkWindow* window = formula->get_window()->gobj();
  GdkDisplay* display = display_->display();
  const double y = formula->get_allocated_height() / 2.0;
  // The drag runs from x 5 to x 40 at mid-height, yet the clipboard ends up with the full TeX: a
  // formula is selected as a whole.
  sendPointerWithState(window, display, GDK_BUTTON_PRESS, 5, y, 1, 0, 100);
  sendPointerWithState(window, display, GDK_MOTION_NOTIFY, 40, y, 1, GDK_BUTTON1_MASK, 101);
  sendPointerWithState(window, display, GDK_BUTTON_RELEASE, 40, y, 1, GDK_BUTTON1_MASK, 102);
  EXPECT_TRUE(formula->isSelected());
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
  event->key.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
  event->key.keyval = GDK_KEY_c;
  event->key.state = GDK_CONTROL_MASK;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  // The window passes keys on to its focus widget, so focus has to be in place before the event is
  // dispatched.
  giveKeyboardFocus(*window_);
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_EQ(clipboard(), "e^{i\\pi} + 1 = 0");
}

}  // namespace
}  // namespace vessa
