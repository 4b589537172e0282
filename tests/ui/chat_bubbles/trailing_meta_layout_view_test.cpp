/*
 * Checks where a small meta label, such as a time, goes beside a bubble's body: at the right end
 * of the last text line when it fits there, otherwise 2 px below the body. place() builds the
 * layout and lets two frames pass, since finding the slot and sizing to it are separate steps. The
 * tests then compare positions in the layout's own coordinates, for plain labels, a scrolling body
 * and painted markdown.
 */
#include "ui/chat_bubbles/trailing_meta_layout.h"

#include <cmath>
#include <memory>
#include <optional>

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "domain/markdown/chat_markdown_extension_set.h"
#include "state/markdown/markdown_body_render.h"
#include "theme/app_theme.h"
#include "ui/chat_bubbles/column_stage_test.h"
#include "ui/gtk_test.h"
#include "ui/markdown_body/markdown_body_view.h"

namespace vessa {
namespace {

class TrailingMetaLayoutViewTest : public test::ColumnStageTest {
 protected:
  // A body label and a meta label in a layout `width` wide.
  ui::TrailingMetaLayout& place(Gtk::Widget& body, const char* meta = "12:00", int width = 300) {
    // The stage's widgets own these managed objects. `meta_` and `layout_` go stale when the stage
    // is replaced, until place() sets them again.
    meta_ = Gtk::make_managed<Gtk::Label>(meta);
    layout_ = Gtk::make_managed<ui::TrailingMetaLayout>(body, *meta_);
    stage_->window.set_default_size(width, 100);
    stage_->column.pack_start(*layout_, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return layout_->layoutCount() > 0 && meta_->get_allocated_width() > 1; }));
    // The first layout finds the slot; the second sizes to it.
    settle();
    settle();
    return *layout_;
  }
  void settle() {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(stage_->window.gobj()));
    // Read before the redraw is asked for, so the wait ends only with a frame newer than this
    // call.
    const gint64 before = gdk_frame_clock_get_frame_counter(clock);
    stage_->window.queue_draw();
    ASSERT_TRUE(pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > before; }));
  }
  // Top of the meta within the layout: less than the body's height when it shares the last line,
  // that height plus 2 when it stands below.
  int metaY() {
    int x = 0, y = 0;
    meta_->translate_coordinates(*layout_, 0, 0, x, y);
    return y;
  }

  Gtk::Label* meta_ = nullptr;
  ui::TrailingMetaLayout* layout_ = nullptr;
};

TEST_F(TrailingMetaLayoutViewTest, a_short_last_line_takes_the_meta_at_its_right_end) {
  auto* body = Gtk::make_managed<Gtk::Label>("hi");
  body->set_xalign(0);
  auto& layout = place(*body);
  EXPECT_TRUE(layout.metaOnLastLine());
  EXPECT_LT(metaY(), body->get_allocated_height());
  // Polled, as the layout may need another frame to give up room it first kept below.
  EXPECT_TRUE(pumpUntil([&] { return layout.get_allocated_height() == body->get_allocated_height(); }))
      << "no room kept below: " << layout.get_allocated_height();
  int x = 0, y = 0;
  meta_->translate_coordinates(layout, 0, 0, x, y);
  EXPECT_EQ(x + meta_->get_allocated_width(), layout.get_allocated_width());
}

TEST_F(TrailingMetaLayoutViewTest, a_last_line_reaching_the_right_edge_puts_the_meta_below) {
  auto* body = Gtk::make_managed<Gtk::Label>("hi");
  // The text is as short as in the test above, but aligned right it ends where the meta would have
  // to stand.
  body->set_xalign(1);
  auto& layout = place(*body);
  EXPECT_FALSE(layout.metaOnLastLine());
  EXPECT_EQ(metaY(), body->get_allocated_height() + 2);
  EXPECT_EQ(layout.get_allocated_height(), body->get_allocated_height() + 2 + meta_->get_allocated_height());
}

TEST_F(TrailingMetaLayoutViewTest, a_right_to_left_last_paragraph_puts_the_meta_below) {
  auto* body = Gtk::make_managed<Gtk::Label>("\u05e9\u05dc\u05d5\u05dd");
  body->set_xalign(0);
  auto& layout = place(*body);
  EXPECT_FALSE(layout.metaOnLastLine());
}

TEST_F(TrailingMetaLayoutViewTest, switching_enabled_lays_out_again_only_on_a_change) {
  auto* body = Gtk::make_managed<Gtk::Label>("ok");
  body->set_xalign(0);
  auto& layout = place(*body);
  ASSERT_TRUE(layout.metaOnLastLine());
  // The layout starts out enabled, so setting true again must not cost a layout pass. Setting
  // false must cost one and move the meta below the body.
  const int before = layout.layoutCount();
  layout.setEnabled(true);
  settle();
  EXPECT_EQ(layout.layoutCount(), before);
  layout.setEnabled(false);
  settle();
  EXPECT_GT(layout.layoutCount(), before);
  EXPECT_FALSE(layout.metaOnLastLine());
  EXPECT_EQ(metaY(), body->get_allocated_height() + 2);
}

TEST_F(TrailingMetaLayoutViewTest, text_inside_a_scrolling_area_is_never_the_last_line) {
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller->set_propagate_natural_height(true);
  scroller->add(*Gtk::make_managed<Gtk::Label>("cell"));
  auto& layout = place(*scroller);
  // The label is inside the scroller, yet no paragraph is collected from it, so there is no last
  // line to share.
  EXPECT_TRUE(ui::TrailingMetaLayout::collectParagraphs(*scroller).empty());
  EXPECT_FALSE(layout.metaOnLastLine());
}

// A reply's painted body: its last block's last line decides, as a label's.
TEST_F(TrailingMetaLayoutViewTest, a_painted_reply_takes_the_meta_after_its_last_line_when_it_fits) {
  struct Case {
    const char* markdown;
    // The body this much wider than its one-line width; none: 320.
    std::optional<int> slack;
    bool onLastLine;
  };
  // In the two slack cases 80 px leave room for the time after the line, and 12 px do not.
  const Case cases[] = {
      {"**Done**, all of it.", std::nullopt, true},
      {"A first paragraph that wraps onto a second line at this width, surely.\n\nok", std::nullopt, true},
      {"- one\n- two", std::nullopt, true},
      {"A last line with room for the time", 80, true},
      {"A last line without room for the time", 12, false},
      {"\u05e9\u05dc\u05d5\u05dd", std::nullopt, false},
  };
  const auto theme = AppTheme::light(0xFF4682B4);
  MarkdownBodyRenderOptions options;
  options.sheet = chatMarkdownStyle(theme);
  options.inlines.colorScheme = theme.colorScheme;
  const auto extensions = buildChatMarkdownExtensionSet();
  for (const auto& row : cases) {
    SCOPED_TRACE(row.markdown);
    // place() fills the stage's window and column, so each case starts with a new stage.
    stage_ = std::make_unique<Stage>();
    const auto document = renderMarkdownBody(row.markdown, extensions, options);
    int width = 320;
    if (row.slack) {
      // Measured ahead of the widget: a natural width of 200.4 and a slack of 80 would give a 281
      // px layout. Rounding up keeps the text on one line.
      MarkdownBodyLayout measure(document, options.sheet);
      width = static_cast<int>(std::ceil(measure.naturalWidth())) + *row.slack;
    }
    auto* body = Gtk::make_managed<ui::MarkdownBodyView>();
    body->setDocument(document, options.sheet);
    auto& layout = place(*body, "12:00", width);
    // The slack means something only when the layout gets exactly this width.
    ASSERT_EQ(layout.get_allocated_width(), width);
    EXPECT_EQ(layout.metaOnLastLine(), row.onLastLine);
    const auto* painted = body->bodyLayout();
    // The line's bounds count from the top of its unit, so the unit's own y is added to place the
    // line in the body.
    const auto last = painted->unitPlacement(painted->unitCount() - 1);
    const auto line = lastLineBounds(last.layout);
    ASSERT_TRUE(line);
    if (row.onLastLine) {
      // Centred on the last line, however many lines stand above it.
      const double middle = last.y + (line->top + line->bottom) / 2;
      EXPECT_NEAR(metaY() + meta_->get_allocated_height() / 2.0, middle, 1.5);
      EXPECT_TRUE(pumpUntil([&] { return layout.get_allocated_height() == body->get_allocated_height(); }));
    } else {
      // The same 2 px gap as below a plain label.
      EXPECT_EQ(metaY(), body->get_allocated_height() + 2);
    }
  }
}

}  // namespace
}  // namespace vessa
