/*
 * Follows the diagnostics sharing row from a flip of its switch to the choice table and back.
 * Turning it on opens a consent sheet, whose outcome is stored as "allow", "decline" or
 * "dismissed"; turning it off stores "decline" with no sheet. The switch shows the stored choice
 * and not the flip itself, so the tests wait for the table and then for the row to settle. Beta
 * membership decides whether a user who does not allow sharing sees the row at all.
 */
#include "ui/settings/connection_telemetry_sharing_switch.h"

#include <gtkmm/settings.h>
#include <gtkmm/switch.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../state/devices/telemetry_consent_scene.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

// The row in the window under the frame's overlay stack, over the real
// choice and beta providers; its consent writes the real choice table.
class ConnectionTelemetrySharingSwitchTest : public test::FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override { return scene_.overrides(); }
  void SetUp() override {
    FrameOverlayFixture::SetUp();
    if (IsSkipped()) return;
    // Belongs to the screen's shared settings, not to one widget, so it also covers the window
    // that mount() makes later.
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    scene_.use(*container_, scene_.make(*container_, installationId()));
  }
  // row_ and column_ own their widgets, so the row leaves the column before either is destroyed.
  // row_ is null when a test was skipped before mounting it.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    if (row_ != nullptr) column_->remove(*row_);
    row_.reset();
    column_.reset();
    FrameOverlayFixture::TearDown();
  }
  // Puts the row in a window of its own, as the devices list holds it.
  ui::ConnectionTelemetrySharingSwitch& mount(bool beta) {
    // Set before the row is built, so the row starts out with the right membership.
    scene_.beta(*container_, beta);
    row_ = std::make_unique<ui::ConnectionTelemetrySharingSwitch>(*context_);
    column_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column_->pack_start(*row_, Gtk::PACK_SHRINK);
    rowWindow_ = std::make_unique<Gtk::Window>();
    rowWindow_->set_default_size(600, 200);
    rowWindow_->add(*column_);
    rowWindow_->show_all();
    // The row is enabled once the stored choice has been read; a flip before that would not be a
    // test of the choice.
    EXPECT_TRUE(pumpUntil([&] { return row_->row().enabled; })) << "the choice is read";
    return *row_;
  }
  // No value means that nothing was ever recorded for this user and installation, which is not the
  // same as "decline".
  std::optional<std::string> stored() {
    const auto choice = run(database().telemetryChoiceOf("user-1", scene_.consent()->installationId()));
    if (!choice) return std::nullopt;
    return choice->choice;
  }
  std::string subtitle() {
    for (auto* label : descendants<Gtk::Label>(row_.get())) {
      if (label->get_name() == "connection-telemetry-sharing-subtitle") return label->get_text();
    }
    return "";
  }
  // Waits until the row shows `on` with its settled subtitle.
  bool settles(bool on, const std::string& text) {
    // The three are checked in the same round: the switch may already stand in the right place
    // while it is still insensitive or the subtitle is the old one.
    return pumpUntil([&] {
      return row_->toggle().get_active() == on && row_->toggle().get_sensitive() && subtitle() == text;
    });
  }
  static constexpr const char* kOff = "Diagnostics sharing is off.";
  static constexpr const char* kWaiting = "Waiting to confirm your choice. Diagnostics sharing has not started.";

  test::TelemetryConsentScene scene_;
  std::unique_ptr<Gtk::Window> rowWindow_;
  std::unique_ptr<Gtk::Box> column_;
  std::unique_ptr<ui::ConnectionTelemetrySharingSwitch> row_;
};

TEST_F(ConnectionTelemetrySharingSwitchTest, on_records_the_sheets_answer_and_off_declines_without_a_sheet) {
  struct Case {
    const char* name;
    bool shareInSheet;
    bool proceed;
    // What the table must hold afterwards. Closing the sheet stores "dismissed" even with its
    // switch left on, as the third case shows.
    std::string stored;
    bool on;
  };
  const std::vector<Case> cases = {
      {"proceed with sharing on", true, true, "allow", true},
      {"sharing turned off in the sheet", false, true, "decline", false},
      {"sheet closed without proceeding", true, false, "dismissed", false},
  };
  auto& row = mount(true);
  EXPECT_TRUE(row.get_visible());
  EXPECT_EQ(row.row(), (ConnectionTelemetrySharingRow{true, false, kOff, true}));
  EXPECT_TRUE(settles(false, kOff));
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ASSERT_TRUE(settles(false, kOff));
    // Stands for the user's flip. The row puts the switch back while the sheet is open, which is
    // checked below.
    row.toggle().set_active(true);
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(says("Help improve connections"));
    EXPECT_FALSE(row.toggle().get_active()) << "shows the stored choice while asking";
    for (auto* share : descendants<Gtk::Switch>(overlay_->topPanel())) share->set_active(each.shareInSheet);
    if (each.proceed) {
      ASSERT_TRUE(press("Proceed"));
    } else {
      overlay_->tapBarrier();
    }
    ASSERT_TRUE(closed());
    // In the second case the table already holds "decline" from the first, so this passes at once;
    // the list of recorded answers at the end proves the second write.
    ASSERT_TRUE(pumpUntil([&] { return stored() == each.stored; }));
    EXPECT_TRUE(settles(each.on, each.on ? kWaiting : kOff));
    // Only "allow" leaves the switch on. It is turned off again here, so that the next case starts
    // from off.
    if (!each.on) continue;
    row.toggle().set_active(false);
    ASSERT_TRUE(pumpUntil([&] { return stored() == "decline"; }));
    EXPECT_TRUE(settles(false, kOff));
    EXPECT_EQ(overlay_->routeCount(), 0) << "off asks nothing";
  }
  // The first case gives "allow" and then "decline" when switched off, the second "decline" and
  // the third "dismissed": four writes from three cases.
  EXPECT_EQ(scene_.consent()->recorded, (std::vector<std::string>{"allow", "decline", "decline", "dismissed"}));
}

TEST_F(ConnectionTelemetrySharingSwitchTest, a_choice_that_is_not_stored_says_so_and_the_switch_stays_put) {
  auto& row = mount(true);
  scene_.consent()->recordFails = true;
  row.toggle().set_active(true);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(press("Proceed"));
  ASSERT_TRUE(pumpUntil([&] { return bar() != nullptr; }));
  EXPECT_EQ(bar()->message, "Could not save your diagnostics choice.");
  EXPECT_EQ(bar()->kind, SnackBarKind::error);
  EXPECT_TRUE(settles(false, kOff));
  // A failed write must leave no entry behind, not even a refusal.
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(ConnectionTelemetrySharingSwitchTest, a_user_outside_the_beta_sees_the_row_only_while_allowing) {
  auto& row = mount(false);
  EXPECT_FALSE(row.get_visible()) << "never allowed";
  // Starting from -1 shows that GTK really filled in the 0.
  int minimum = -1, natural = -1;
  column_->get_preferred_height(minimum, natural);
  EXPECT_EQ(natural, 0) << "takes no room";

  // Written to the table directly and not through the switch, so the row has to notice the change
  // by itself.
  run(database().recordTelemetryChoice("user-1", scene_.consent()->installationId(), "allow", clock().now()));
  ASSERT_TRUE(pumpUntil([&] { return row.get_visible(); })) << "allowed on this build, beta since removed";
  EXPECT_TRUE(settles(true, kWaiting));
  row.toggle().set_active(false);
  ASSERT_TRUE(pumpUntil([&] { return stored() == "decline"; }));
  // With the permission withdrawn neither reason to show the row is left, so it hides again.
  EXPECT_TRUE(pumpUntil([&] { return !row.get_visible(); }));
}

}  // namespace
}  // namespace vessa
