/*
 * Runs the diagnostics consent prompt in the full application window and reads the recorded choice
 * back from the database. The fixture signs in a beta tester and installs a consent object for
 * this installation; the tests then move the loop's clock by seconds until the sheet appears,
 * answer or close it, and compare the stored value. One test covers the wait behind another page
 * and a refusal, the other a dismissal that is later turned into consent from the settings.
 */
#include "ui/frame/connection_telemetry_consent_prompt.h"

#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/switch.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/frame/connection_telemetry_prompt.h"
#include "state/navigation/shell_nav.h"
#include "ui/frame/notification_permission_prompt.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/settings/connection_telemetry_sharing_switch.h"
#include "ui/settings/profile_detail_pane.h"
#include "../../state/devices/telemetry_consent_scene.h"
#include "app_shell_fixture.h"

namespace vessa {
namespace {

// The whole application window signed in as a beta tester, its consent
// claiming and recording in the real tables.
class ConnectionTelemetryConsentPromptTest : public test::AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it is checked here before GTK's
    // settings are touched.
    if (IsSkipped()) return;
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  }
  void TearDown() override {
    // The root is null when the window was never opened, as after a skip. Open sheets are closed
    // while the window still exists.
    if (root_ != nullptr) root_->overlay().closeAll();
    AppShellTest::TearDown();
  }
  void openSignedIn() {
    open(true, 1100, scene_.overrides());
    // A fatal assertion inside open returns only from open, so the failure is checked before
    // container_ is used.
    ASSERT_FALSE(HasFatalFailure());
    scene_.beta(*container_, true);
    const auto installation = await(container_->read(databaseProvider)->installationId());
    // The consent is made last because it needs the installation id, which comes from the opened
    // window's database.
    scene_.use(*container_, scene_.make(*container_, installation));
  }
  ui::UnifiedOverlay& overlay() { return root_->overlay(); }
  ui::ConnectionTelemetryConsentPrompt& prompt() {
    return *test::descendants<ui::ConnectionTelemetryConsentPrompt>(root_).front();
  }
  // Lets the loop's clock move a second at a time, as the prompt's ticks
  // need, until `done`.
  bool tickUntil(const std::function<bool()>& done, int seconds = 10) {
    // The condition is tried before the clock first moves and once after each second: with 4 it is
    // tried at 0, 1, 2, 3 and 4 s.
    for (int second = 0; second <= seconds; ++second) {
      if (pumpUntil(done, std::chrono::milliseconds(200))) return true;
      advance(std::chrono::seconds(1));
    }
    return false;
  }
  static std::string accessibleId(Gtk::Widget& widget) {
    const char* id = atk_object_get_accessible_id(gtk_widget_get_accessible(widget.gobj()));
    return id != nullptr ? id : "";
  }
  bool telemetrySheetOnTop() {
    auto* panel = overlay().topPanel();
    // GTK reports a width of 1 for a widget not yet laid out, so a larger one means the sheet has
    // really been placed.
    return panel != nullptr && accessibleId(*panel) == "connection-telemetry-sheet" &&
           panel->get_allocated_width() > 1;
  }
  Gtk::Widget* inSheet(const std::string& name) { return test::namedWidget(overlay().topPanel(), name); }
  std::optional<std::string> stored() {
    const auto choice = run(container_->read(databaseProvider)->telemetryChoiceOf(
        "user-1", scene_.consent()->installationId()));
    if (!choice) return std::nullopt;
    return choice->choice;
  }

  test::TelemetryConsentScene scene_;
};

TEST_F(ConnectionTelemetryConsentPromptTest, a_page_over_the_frame_holds_the_sheet_back_until_it_closes) {
  openSignedIn();
  // Another page pushed over the shell before the prompt falls due.
  ui::OverlayOptions page;
  page.title = "Usage";
  auto other = overlay().show(std::move(page));
  ASSERT_TRUE(pumpUntil([&] { return overlay().routeCount() == 1; }));
  ASSERT_TRUE(tickUntil([&] { return !prompt().showsChild(); })) << "due: the notification prompt stands back";
  auto* notification = test::descendants<ui::NotificationPermissionPrompt>(&prompt()).front();
  EXPECT_FALSE(notification->get_child_visible());
  // Waits several seconds to show the sheet is held back, not merely late. The zero claims below
  // show that waiting does not use up the one request.
  EXPECT_FALSE(tickUntil([&] { return overlay().routeCount() > 1; }, 4)) << "nothing over the other page";
  EXPECT_EQ(scene_.consent()->claims, 0);

  overlay().closeTop();
  ASSERT_TRUE(tickUntil([&] { return telemetrySheetOnTop(); }));
  EXPECT_TRUE(other.isCompleted());
  auto* share = dynamic_cast<Gtk::Switch*>(inSheet("connection-telemetry-share-switch"));
  ASSERT_NE(share, nullptr);
  // Proceeding with the switch off records \"decline\", not a dismissal.
  share->set_active(false);
  auto* proceed = dynamic_cast<Gtk::Button*>(inSheet("connection-telemetry-proceed"));
  ASSERT_NE(proceed, nullptr);
  proceed->clicked();
  ASSERT_TRUE(pumpUntil([&] { return stored() == std::optional<std::string>("decline"); }));
  EXPECT_TRUE(tickUntil([&] { return prompt().showsChild() && overlay().routeCount() == 0; }));
  EXPECT_TRUE(notification->get_child_visible());
  EXPECT_FALSE(tickUntil([&] { return overlay().routeCount() > 0; }, 5)) << "asked once for this build";
  EXPECT_EQ(scene_.consent()->claims, 1);
}

TEST_F(ConnectionTelemetryConsentPromptTest, the_devices_settings_show_the_sharing_row_that_turns_sharing_on) {
  openSignedIn();
  ASSERT_TRUE(tickUntil([&] { return telemetrySheetOnTop(); })) << "the first launch asks";
  // Closing the sheet unanswered is stored as \"dismissed\", a value of its own.
  overlay().closeTop();
  ASSERT_TRUE(pumpUntil([&] { return stored() == std::optional<std::string>("dismissed"); }));

  run(container_->read(shellNavProvider.notifier())->openProfile());
  ui::ConnectionTelemetrySharingSwitch* row = nullptr;
  // The row is looked up at each poll, since the pane may build it late or anew.
  ASSERT_TRUE(pumpUntil([&] {
    const auto rows = test::descendants<ui::ConnectionTelemetrySharingSwitch>(&shell().profileDetail());
    row = rows.empty() ? nullptr : rows.front();
    return row != nullptr && row->get_mapped() && row->row().enabled;
  }));
  EXPECT_EQ(accessibleId(*row), "connection-telemetry-sharing");
  EXPECT_FALSE(row->toggle().get_active());
  // Turning the switch on opens the sheet again; \"allow\" is stored only after proceeding there.
  row->toggle().set_active(true);
  ASSERT_TRUE(tickUntil([&] { return telemetrySheetOnTop(); }));
  dynamic_cast<Gtk::Button*>(inSheet("connection-telemetry-proceed"))->clicked();
  ASSERT_TRUE(pumpUntil([&] { return stored() == std::optional<std::string>("allow"); }));
  EXPECT_TRUE(pumpUntil([&] { return row->toggle().get_active() && row->toggle().get_sensitive(); }));
  EXPECT_EQ(row->row().subtitle, "Waiting to confirm your choice. Diagnostics sharing has not started.");
}

}  // namespace
}  // namespace vessa
