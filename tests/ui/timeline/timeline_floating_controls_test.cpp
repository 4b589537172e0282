#include "ui/timeline/timeline_floating_controls.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/windowgroup.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/golden_image.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

class TimelineFloatingControlsTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    if (IsSkipped()) return;
    sources_ = {std::make_shared<ValueNotifier<bool>>(true), std::make_shared<ValueNotifier<bool>>(false),
                std::make_shared<ValueNotifier<std::int64_t>>(0), std::make_shared<ValueNotifier<std::int64_t>>(0)};
    controls_ = Gtk::make_managed<ui::TimelineFloatingControls>(
        sources_, [this] { ++jumps_; }, [] { return AppTheme::light(defaultThemeSeed); });
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 120);
    // Made here, not with the fixture: GTK is up only from SetUp.
    box_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    box_->pack_end(*controls_, Gtk::PACK_SHRINK);
    window_->add(*box_);
    // Its own group: a grab another window of the test run left does not
    // take this one's pointer.
    group_ = Gtk::WindowGroup::create();
    group_->add_window(*window_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  }
  void TearDown() override { window_.reset(); }

  void scrollAway() {
    sources_.following->setValue(false);
    sources_.userScrollEpoch->setValue(sources_.userScrollEpoch->value() + 1);
    advance(milliseconds(500));
    ASSERT_TRUE(pumpUntil([&] { return controls_->get_mapped() && controls_->face().opacity == 1; }));
  }
  std::string accessibleName() { return controls_->get_accessible()->get_name(); }
  // The pill painted onto an image `offset` px right of the allocation;
  // `live` scales the paint by a hair, which is painted without the kept
  // picture. Glyphs snap to whole pixels, so a glyph falling on a half pixel
  // may snap either way under that hair: offsets that put one there are
  // left out.
  std::vector<unsigned char> paintAt(double offset, bool live) {
    return test::paintedPixels(controls_->get_allocated_width() + 2, controls_->get_allocated_height(),
                               [&](cairo_t* cr) {
                                 cairo_translate(cr, offset, 0);
                                 if (live) cairo_scale(cr, 1 + 1e-9, 1);
                                 gtk_widget_draw(GTK_WIDGET(controls_->gobj()), cr);
                               });
  }

  ui::FloatingControlsSources sources_;
  Gtk::Box* box_ = nullptr;
  ui::TimelineFloatingControls* controls_ = nullptr;
  std::unique_ptr<Gtk::Window> window_;
  Glib::RefPtr<Gtk::WindowGroup> group_;
  int jumps_ = 0;
};

TEST_F(TimelineFloatingControlsTest, hidden_while_following_and_named_by_its_text_once_away) {
  EXPECT_FALSE(controls_->get_visible());
  EXPECT_FALSE(controls_->get_can_focus());
  scrollAway();
  EXPECT_TRUE(controls_->get_can_focus());
  EXPECT_EQ(controls_->get_accessible()->get_role(), Atk::ROLE_PUSH_BUTTON);
  EXPECT_EQ(accessibleName(), "Jump to latest");

  sources_.unseen->setValue(true);
  sources_.unseenEpoch->setValue(1);
  EXPECT_EQ(accessibleName(), "New activity");
  EXPECT_EQ(controls_->face().form, FloatingChipForm::activityLabelled);

  // The chrome fades; the glyph stays while there is unseen activity.
  advance(seconds(5));
  ASSERT_TRUE(pumpUntil([&] { return controls_->face().form == FloatingChipForm::activityIcon; }));
  EXPECT_TRUE(controls_->get_visible());

  sources_.following->setValue(true);
  EXPECT_FALSE(controls_->get_visible());
  EXPECT_FALSE(controls_->get_can_focus());
}

TEST_F(TimelineFloatingControlsTest, enter_space_and_a_click_on_the_pill_run_the_jump) {
  scrollAway();
  controls_->grab_focus();
  sendKey(*window_, GDK_KEY_Return);
  sendKey(*window_, GDK_KEY_space);
  EXPECT_EQ(jumps_, 2);

  // The pill's own input window, as the window system picks it.
  GdkWindow* target = nullptr;
  for (GList* child = gdk_window_peek_children(window_->get_window()->gobj()); child; child = child->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(child->data), &owner);
    if (owner == controls_->gobj()) target = GDK_WINDOW(child->data);
  }
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return gdk_window_is_visible(target) && controls_->get_allocated_width() > 40; }));
  const auto allocation = controls_->get_allocation();
  const double x = allocation.get_width() / 2.0, y = 22;
  sendPointer(target, GDK_BUTTON_PRESS, x, y);
  sendPointer(target, GDK_BUTTON_RELEASE, x, y);
  EXPECT_EQ(jumps_, 3);

  // Beside the pill, the timeline under it takes the pointer.
  EXPECT_LT(allocation.get_width(), 200);
}

TEST_F(TimelineFloatingControlsTest, a_pill_not_yet_seen_takes_no_tap_until_its_entrance_shows_it) {
  sources_.following->setValue(false);
  sources_.unseen->setValue(true);
  ASSERT_EQ(controls_->face().form, FloatingChipForm::activityIcon);
  ASSERT_EQ(controls_->face().opacity, 0);
  ASSERT_TRUE(pumpUntil([&] { return controls_->get_mapped(); }));
  controls_->grab_focus();
  sendKey(*window_, GDK_KEY_Return);
  EXPECT_EQ(jumps_, 0);
  advance(milliseconds(200));
  ASSERT_TRUE(pumpUntil([&] { return controls_->face().takesPointer; }));
  sendKey(*window_, GDK_KEY_Return);
  EXPECT_EQ(jumps_, 1);
}

TEST_F(TimelineFloatingControlsTest, the_kept_picture_of_the_pill_is_what_painting_it_gives) {
  scrollAway();
  ASSERT_TRUE(pumpUntil([&] { return controls_->get_allocated_width() > 40; }));
  const auto check = [&](const char* form) {
    window_->check_resize();
    ASSERT_EQ(controls_->face().scale, 1) << form << ": only a pill at rest is kept";
    for (const double offset : {0.25, 0.5, 0.8, 0.25}) {
      const auto kept = paintAt(offset, false), live = paintAt(offset, true);
      int most = 0, shown = 0;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        most = std::max(most, std::abs(kept[i] - live[i]));
        shown += kept[i] != 0;
      }
      // Text under that hair is shaded a few levels apart; a picture kept
      // for another face or pixel grid is off by a hundred at its edges.
      EXPECT_LE(most, 8) << form << " at " << offset;
      EXPECT_GT(shown, 1000) << form << " at " << offset;
    }
  };
  check("arrow");
  sources_.unseen->setValue(true);
  sources_.unseenEpoch->setValue(1);
  ASSERT_TRUE(pumpUntil([&] { return controls_->face().scale == 1; }));
  check("labelled");
}

TEST_F(TimelineFloatingControlsTest, replaced_sources_holding_higher_epochs_start_no_animation) {
  sources_.following->setValue(false);
  ui::FloatingControlsSources replaced{sources_.following, std::make_shared<ValueNotifier<bool>>(false),
                                       std::make_shared<ValueNotifier<std::int64_t>>(9),
                                       std::make_shared<ValueNotifier<std::int64_t>>(30)};
  controls_->setSources(replaced);
  advance(milliseconds(500));
  pumpUntil([] { return false; }, milliseconds(50));
  EXPECT_EQ(controls_->face().form, FloatingChipForm::none);
  sources_.userScrollEpoch->setValue(50);
  EXPECT_EQ(controls_->model().chromeValue(now()), 0) << "the old source is no longer heard";
  replaced.userScrollEpoch->setValue(31);
  advance(milliseconds(500));
  ASSERT_TRUE(pumpUntil([&] { return controls_->face().form == FloatingChipForm::arrow; }));
}

}  // namespace
}  // namespace vessa
