#include <gtkmm/box.h>

#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/kit/pending_label.h"
#include "ui/kit/pulse_spinner.h"
#include "ui/kit/segmented_control.h"

namespace vessa {
namespace {

class KitWidgetsTest : public test::GtkTest {
 protected:
  static AppTheme theme() { return AppTheme::light(0xFF4682B4); }
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    window_ = std::make_unique<Gtk::Window>();
    box_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    window_->add(*box_);
  }
  void TearDown() override {
    window_.reset();
    box_.reset();
  }
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<Gtk::Box> box_;
};

TEST_F(KitWidgetsTest, spinners_listen_to_the_shared_clock_only_while_shown) {
  PulseTick tick;
  std::vector<std::unique_ptr<ui::PulseSpinner>> spinners;
  for (int i = 0; i < 100; ++i) {
    spinners.push_back(std::make_unique<ui::PulseSpinner>(&tick, [] { return theme(); }));
    box_->pack_start(*spinners.back(), Gtk::PACK_SHRINK);
  }
  EXPECT_FALSE(tick.running());
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return tick.listenerCount() == 100; }));
  EXPECT_TRUE(tick.running()) << "one timer for all of them";
  window_->hide();
  ASSERT_TRUE(pumpUntil([&] { return tick.listenerCount() == 0; }));
  EXPECT_FALSE(tick.running());
}

TEST_F(KitWidgetsTest, a_segmented_control_reports_only_unselected_enabled_segments) {
  std::vector<std::string> chosen;
  ui::AppSegmentedControl control({{"key", "Key"}, {"password", "Password"}, {"agent", "Agent", std::nullopt, false}},
                                  "key", [&](const std::string& value) { chosen.push_back(value); },
                                  [] { return theme(); });
  box_->pack_start(control, Gtk::PACK_SHRINK);
  window_->show_all();
  auto segments = control.segmentWidgets();
  ASSERT_EQ(segments.size(), 3u);
  for (auto* segment : segments) static_cast<Gtk::Button*>(segment)->clicked();
  EXPECT_EQ(chosen, std::vector<std::string>{"password"});
  EXPECT_TRUE(segments[0]->get_can_focus());
  EXPECT_FALSE(segments[2]->is_sensitive());
  ASSERT_TRUE(pumpUntil([&] { return segments[0]->get_allocated_height() == 40; }));
}

TEST_F(KitWidgetsTest, an_icon_only_button_names_itself_by_its_label_and_shows_it_as_tooltip) {
  ui::AppActionButton copy("Copy path", ActionStyle::bare, [] { return theme(); }, KitIcon::contentCopy, true);
  ui::AppActionButton save("Save", ActionStyle::primary, [] { return theme(); });
  EXPECT_EQ(copy.get_tooltip_text(), "Copy path");
  EXPECT_EQ(copy.get_accessible()->get_name(), "Copy path");
  EXPECT_FALSE(save.get_has_tooltip()) << "a labelled button without a tooltip has none";
  EXPECT_TRUE(copy.get_can_focus());
  copy.show();
  save.show();
  int minimum = 0, natural = 0;
  copy.get_preferred_height(minimum, natural);
  EXPECT_EQ(natural, 36);
  save.get_preferred_height(minimum, natural);
  EXPECT_EQ(natural, 44);
}

TEST_F(KitWidgetsTest, a_copy_button_confirms_in_place_for_1400_ms) {
  int copies = 0;
  ui::CopyFeedbackIconButton button("Copy path", "Copied", [&] { ++copies; }, [] { return theme(); });
  button.clicked();
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(button.copied());
  EXPECT_EQ(button.get_tooltip_text(), "Copied");
  EXPECT_EQ(button.paintState().icon, KitIcon::check);
  EXPECT_EQ(button.paintState().foreground, theme().statusColors.success);
  advance(milliseconds(1400));
  EXPECT_FALSE(button.copied());
  EXPECT_EQ(button.get_tooltip_text(), "Copy path");
  EXPECT_EQ(button.paintState().icon, KitIcon::contentCopy);
}

TEST_F(KitWidgetsTest, a_pending_label_shows_its_stalled_text_after_20_s_and_a_retry_line_retries) {
  PulseTick tick;
  ui::StallAwarePendingLabel pending(&tick, [] { return theme(); }, "Restoring session…",
                                     "Host unreachable — still retrying");
  EXPECT_EQ(pending.text(), "Restoring session…");
  advance(seconds(20));
  EXPECT_TRUE(pending.stalled());
  EXPECT_EQ(pending.text(), "Host unreachable — still retrying");
  pending.setLabel("Connecting…", "Host unreachable — still retrying");
  EXPECT_EQ(pending.text(), "Connecting…");

  int retries = 0;
  ui::InlineRetry retry("Couldn't load sessions.", "Retry", [&] { ++retries; });
  retry.retryButton().clicked();
  EXPECT_EQ(retries, 1);
}

}  // namespace
}  // namespace vessa
