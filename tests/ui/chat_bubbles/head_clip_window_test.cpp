/*
 * Checks two wrappers around a bubble's content: one cuts a tall child off at a maximum height,
 * the other lays drag zones over its edges. The clip tests show a label of known line height, wait
 * until the clip stops measuring, and then read its trim, its height and the reports its callback
 * collected. The edge tests send pointer events to a zone's own window and read the deltas and
 * drag ends. Each fixture's show() fills the one stage window, so a test calls it once.
 */
#include "ui/chat_bubbles/head_clip_window.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <string>
#include <vector>

#include "support/pinned_fonts.h"
#include "ui/chat_bubbles/bubble_resize_edges.h"
#include "ui/chat_bubbles/column_stage_test.h"
#include "ui/chat_bubbles/head_clip_settle.h"
#include "ui/kit/label_attributes.h"

namespace vessa {
namespace {

// Newlines stand between the lines and not after the last, so lines(3) has no empty fourth line to
// add height.
std::string lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "\n" : "") + ("Line " + std::to_string(i));
  return text;
}

// Lines 21 px apart (14 px at 1.5), so 240 px cut through the twelfth.
Gtk::Label* textLabel(const std::string& text, double size = 14) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);
  label->set_xalign(0);
  label->set_line_wrap(true);
  ui::setLabelAttributes(*label, KitTextStyle{"DejaVu Sans", size, 400, 1.5}, 0xFF000000);
  return label;
}

class HeadClipWindowTest : public test::ColumnStageTest {
 protected:
  void SetUp() override {
    ColumnStageTest::SetUp();
    // A skipped run has no stage. Otherwise the fonts are pinned before a label is made, because
    // the expected heights rest on 21 px lines.
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
  }
  ui::HeadClipWindow* show(Gtk::Widget& child, double maxHeight) {
    auto* clip = Gtk::make_managed<ui::HeadClipWindow>(child, maxHeight, [this](bool clipped) {
      reports_.push_back(clipped);
    });
    stage_->window.set_default_size(300, 200);
    stage_->column.pack_start(*clip, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return clip->get_allocated_width() > 1; }));
    return clip;
  }
  // A failed ASSERT here fails the test but returns from settle() only; the test body goes on.
  void settle(ui::HeadClipWindow& clip) {
    ASSERT_TRUE(test::settleHeadClip(clip, [this](std::function<bool()> done) { return pumpUntil(done); }));
  }
  std::vector<bool> reports_;
};

TEST_F(HeadClipWindowTest, a_line_cut_by_the_edge_is_hidden_whole_and_the_window_ends_above_it) {
  auto* label = textLabel(lines(40));
  auto* clip = show(*label, 240);
  settle(*clip);
  EXPECT_TRUE(clip->state().clipped);
  EXPECT_EQ(reports_, std::vector<bool>{true}) << "told once, after the frame";
  const int height = clip->get_allocated_height();
  // Eleven lines take 231 px and the twelfth would end at 252, so the trim is about 9 and the
  // window about 231 px high.
  EXPECT_EQ(height, static_cast<int>(240 - clip->state().trim));
  ASSERT_GT(clip->state().trim, 0.5) << "21 px lines do not end at 240";
  // The next line starts right at the window's end, and the last line shown
  // ends inside it.
  auto below = ui::lineBoundsAt(*clip, *label, height + 1);
  // One pixel past the end must fall in the first hidden line, and one pixel before it in the last
  // line shown. The tolerances take up the rounding of the height to whole pixels.
  ASSERT_TRUE(below);
  EXPECT_NEAR(below->top, height, 1);
  auto above = ui::lineBoundsAt(*clip, *label, height - 1);
  ASSERT_TRUE(above);
  EXPECT_LE(above->bottom, height + 0.5);
  EXPECT_TRUE(clip->clipping());
}

TEST_F(HeadClipWindowTest, a_short_child_is_not_clipped_and_reports_so) {
  // Three lines are about 63 px, well under 240. The callback still runs, with false.
  auto* clip = show(*textLabel(lines(3)), 240);
  settle(*clip);
  EXPECT_FALSE(clip->state().clipped);
  EXPECT_FALSE(clip->clipping());
  EXPECT_EQ(reports_, std::vector<bool>{false});
  EXPECT_LT(clip->get_allocated_height(), 100);
}

TEST_F(HeadClipWindowTest, a_line_taller_than_the_window_is_cut_at_the_maximum_height) {
  // At 300 px and 1.5 a single line is 450 px high. No earlier line end exists to stop at, so the
  // trim stays 0 and the line itself is cut.
  auto* clip = show(*textLabel("Huge", 300), 240);
  settle(*clip);
  EXPECT_TRUE(clip->state().clipped);
  EXPECT_EQ(clip->state().trim, 0);
  EXPECT_EQ(clip->get_allocated_height(), 240);
}

TEST_F(HeadClipWindowTest, a_new_maximum_height_resets_the_trim_and_measures_again) {
  auto* label = textLabel(lines(40));
  auto* clip = show(*label, 240);
  settle(*clip);
  const int before = clip->measureCount();
  clip->setMaxHeight(600);
  // The old trim belonged to 240 px and is dropped at once, before another frame. At 600 px 28
  // lines fit in 588 px, which leaves a trim of about 12.
  EXPECT_EQ(clip->state().trim, 0);
  settle(*clip);
  EXPECT_GT(clip->measureCount(), before);
  EXPECT_TRUE(clip->state().clipped);
  const int height = clip->get_allocated_height();
  EXPECT_EQ(height, static_cast<int>(600 - clip->state().trim));
  EXPECT_GT(height, 560);
  EXPECT_EQ(reports_, (std::vector<bool>{true, true})) << "the new height reports its clip";
}

TEST_F(HeadClipWindowTest, a_streaming_prompt_measures_its_clip_at_most_once_per_settled_frame) {
  // Ten lines are 210 px and fit. The text passes 240 px at the twelfth line, while it is still
  // streaming.
  auto* label = textLabel(lines(10));
  auto* clip = show(*label, 240);
  settle(*clip);
  const int settled = clip->measureCount();
  // A line more on every frame, as text streams in.
  int streamed = 10;
  bool streaming = true;
  label->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
    label->set_text(lines(++streamed));
    if (streamed < 30) return true;
    streaming = false;
    return false;
  });
  ASSERT_TRUE(pumpUntil([&] { return !streaming; }));
  EXPECT_EQ(clip->measureCount(), settled) << "no measure while every frame lays the text out again";
  settle(*clip);
  // Measured once it settled (and after the trim it found); a loaded
  // machine may settle over more frames, but it does settle: idle frames
  // measure nothing more.
  const int afterSettling = clip->measureCount();
  EXPECT_GE(afterSettling - settled, 1);
  // Each settle() waits for three quiet frames, so at least nine idle frames pass here.
  for (int frame = 0; frame < 3; ++frame) settle(*clip);
  EXPECT_EQ(clip->measureCount(), afterSettling) << "idle frames measure again";
  EXPECT_TRUE(clip->state().clipped);
}

class BubbleResizeEdgesTest : public test::ColumnStageTest {
 protected:
  ui::BubbleResizeEdges* show(bool enabled, Gtk::Widget* child = nullptr) {
    if (child == nullptr) child = Gtk::make_managed<Gtk::DrawingArea>();
    child->set_size_request(200, 120);
    auto* edges = Gtk::make_managed<ui::BubbleResizeEdges>(
        enabled, [this](double delta) { deltas_.push_back(delta); }, [this] { ++ends_; }, *child,
        [] { return AppTheme::light(0xFF4682B4); });
    // Keeps the wrapper at the child's width instead of filling the column.
    edges->set_halign(Gtk::ALIGN_START);
    stage_->column.pack_start(*edges, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    // zones() is empty when disabled, so `!enabled` has to be tested before zone 5 is looked up.
    EXPECT_TRUE(pumpUntil([&] { return edges->get_allocated_width() > 1 && (!enabled || edges->zones()[5]->get_mapped()); }));
    return edges;
  }
  // Presses inside `zone`, moves by `dy` in two steps and releases.
  void drag(ui::BubbleResizeZone& zone, double dy) {
    GdkWindow* window = zone.get_window()->gobj();
    // Counted from the zone's own corner: (6, 6) lies inside both the 12 px high edges and the 18
    // px corners.
    const double x = 6, y = 6;
    sendPointer(window, GDK_BUTTON_PRESS, x, y);
    // A drag of 50 moves to 25 and then to 50, so the deltas have to add up. With `dy` 0 the
    // pointer stays in place and the whole sequence is a tap.
    sendPointer(window, GDK_MOTION_NOTIFY, x, y + dy / 2);
    sendPointer(window, GDK_MOTION_NOTIFY, x, y + dy);
    sendPointer(window, GDK_BUTTON_RELEASE, x, y + dy);
  }
  std::vector<double> deltas_;
  int ends_ = 0;
};

TEST_F(BubbleResizeEdgesTest, dragging_a_zone_grows_the_bubble_away_from_its_edge) {
  auto* edges = show(true);
  ASSERT_EQ(edges->zones().size(), 6u);
  struct Case {
    const char* name;
    int zone;
    double dy;
    double total;
  };
  // On the top zones the sign flips, since moving up grows the bubble there: -30 on zone 0 gives
  // +30. On the bottom zones the total equals `dy`.
  const Case cases[] = {
      {"bottom edge down", 1, 50, 50},        {"top edge up", 0, -30, 30},
      {"bottom edge up", 1, -30, -30},        {"top edge down", 0, 20, -20},
      {"top left corner up", 2, -20, 20},     {"bottom right corner down", 5, 10, 10},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    deltas_.clear();
    ends_ = 0;
    auto& zone = *edges->zones()[row.zone];
    drag(zone, row.dy);
    double total = 0;
    for (double delta : deltas_) total += delta;
    EXPECT_EQ(total, row.total);
    EXPECT_EQ(ends_, 1);
    EXPECT_FALSE(zone.dragging());
  }
}

TEST_F(BubbleResizeEdgesTest, a_tap_on_a_grip_reaches_the_view_below_and_a_drag_does_not) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* top = Gtk::make_managed<Gtk::Button>("Top");
  auto* bottom = Gtk::make_managed<Gtk::Button>("Bottom");
  column->pack_start(*top, Gtk::PACK_SHRINK);
  column->pack_end(*bottom, Gtk::PACK_SHRINK);
  int topTaps = 0, bottomTaps = 0;
  top->signal_clicked().connect([&] { ++topTaps; });
  bottom->signal_clicked().connect([&] { ++bottomTaps; });
  auto* edges = show(true, column);
  ASSERT_TRUE(pumpUntil([&] { return bottom->get_mapped(); }));
  struct Case {
    const char* name;
    int zone;
    double dy;
    int topTaps, bottomTaps;
    double total;
  };
  const Case cases[] = {
      {"tap on the top edge", 0, 0, 1, 0, 0},
      {"tap on the bottom edge", 1, 0, 0, 1, 0},
      {"tap on the bottom right corner", 5, 0, 0, 1, 0},
      {"drag of the bottom edge", 1, 40, 0, 0, 40},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    topTaps = bottomTaps = 0;
    deltas_.clear();
    // The events go to the zone and not to a button, so a counted click shows that the zone passed
    // the tap on.
    drag(*edges->zones()[row.zone], row.dy);
    EXPECT_EQ(topTaps, row.topTaps);
    EXPECT_EQ(bottomTaps, row.bottomTaps);
    double total = 0;
    for (double delta : deltas_) total += delta;
    EXPECT_EQ(total, row.total);
  }
}

TEST_F(BubbleResizeEdgesTest, zones_sit_on_the_edges_and_corners_with_the_resize_pointer) {
  auto* edges = show(true);
  const auto& zones = edges->zones();
  const int width = edges->get_allocated_width(), height = edges->get_allocated_height();
  struct Case {
    int zone;
    int x, y, w, h;
    bool top, line;
  };
  // Boxes in the wrapper's coordinates: the edges span the full width and are 12 px high, the
  // corners are 18 px squares. In a wrapper of 200 by 120 px zone 5 starts at (182, 102).
  const Case cases[] = {
      {0, 0, 0, width, 12, true, true},       {1, 0, height - 12, width, 12, false, true},
      {2, 0, 0, 18, 18, true, false},         {3, width - 18, 0, 18, 18, true, false},
      {4, 0, height - 18, 18, 18, false, false}, {5, width - 18, height - 18, 18, 18, false, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.zone);
    auto* zone = zones[row.zone];
    int x = 0, y = 0;
    ASSERT_TRUE(zone->translate_coordinates(*edges, 0, 0, x, y));
    EXPECT_EQ(x, row.x);
    EXPECT_EQ(y, row.y);
    EXPECT_EQ(zone->get_allocated_width(), row.w);
    EXPECT_EQ(zone->get_allocated_height(), row.h);
    EXPECT_EQ(zone->topZone(), row.top);
    EXPECT_EQ(zone->showsLine(), row.line);
    EXPECT_TRUE(zone->get_window()->get_cursor()) << "the up-down resize pointer";
  }
}

TEST_F(BubbleResizeEdgesTest, disabled_edges_add_no_zones_and_enabling_adds_them) {
  auto* edges = show(false);
  EXPECT_TRUE(edges->zones().empty());
  EXPECT_EQ(edges->get_children().size(), 1u) << "only the child";
  edges->setEnabled(true);
  EXPECT_EQ(edges->zones().size(), 6u);
  test::FinalizeWatch watch;
  // Watched while they still exist. Once the edges are disabled the zones are gone and only the
  // count may be read.
  for (auto* zone : edges->zones()) watch.watch(*zone);
  edges->setEnabled(false);
  EXPECT_EQ(edges->get_children().size(), 1u);
  EXPECT_EQ(watch.finalizedCount(), 6u) << "the zones taken out are freed";
}

}  // namespace
}  // namespace vessa
