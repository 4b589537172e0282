/*
 * Checks the update button and the build number entry where they sit in the full application
 * window, over a real database. The first test writes a release row and follows it through the
 * notice provider to the bar, the sheet, a refused run and the put-off that hides the button
 * again. The second goes from the build number to the notes shipped in the assets folder. State
 * changes are awaited with runUntil() on a provider first and with pumpUntil() on the widgets
 * after that, as the view follows the provider.
 */
#include <gtkmm/label.h>

#include <string>
#include <vector>

#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/host_setup/app_update_notice.h"
#include "support/log_capture.h"
#include "test_paths.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/frame_bars/nav_sync_button.h"
#include "ui/frame_bars/terminal_op_bar.h"
#include "ui/host_setup/app_update_sheet.h"
#include "ui/host_setup/release_notes_entry.h"
#include "ui/host_setup/release_notes_sheet.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// The whole window over a real database, with the release notes the app
// ships: where a user finds the update and the release notes.
class UpdateEntryPointsTest : public test::AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    if (IsSkipped()) return;
    // The folder is set before the window opens, so that everything built by open() finds the
    // shipped notes.
    environment_.set("VESSA_ASSETS_DIR", VESSA_TESTS_DIR + "/../assets");
    // Signed in: the account's surface has a bar of its own.
    open(true, 1000);
  }

  // Puts one production release for Linux into the table; nothing is told to the view directly.
  // Only the build number varies, the version stays 1.12.0, so publish(270) is newer than the
  // running build 264.
  void publish(std::int64_t build) {
    AppReleasesCompanion optional;
    optional.releaseNotes = "Faster reconnects.";
    std::vector<AppReleasesCompanion> releases = {AppReleasesCompanion::insert(
        "linux-production", "linux", "production", "1.12.0", build,
        // Not this build's release origin: a run started from it stops before any request.
        "https://releases.example.invalid/vessalink_1.12.0_amd64.deb", "2027-01-03T10:00:00+00:00",
        "2027-01-03T10:00:00+00:00", std::move(optional))};
    run(container_->read(databaseProvider)->upsertAppReleases(std::move(releases)));
  }
  ui::UnifiedOverlay& overlay() { return root_->overlay(); }
  // Waits for a top panel with this accessible name and not just for any panel, so it also serves
  // when an open sheet changes its title. Gives null if the name never appears.
  Gtk::Widget* openedPanel(const std::string& name) {
    const bool opened = pumpUntil([&] {
      auto* panel = overlay().topPanel();
      return panel != nullptr && std::string(panel->get_accessible()->get_name()) == name;
    });
    return opened ? overlay().topPanel() : nullptr;
  }
  // A missing widget and one that is no label both give an empty string, so a comparison with the
  // expected text fails instead of crashing.
  std::string labelText(Gtk::Widget* root, const std::string& name) {
    auto* label = dynamic_cast<Gtk::Label*>(test::namedWidget(root, name));
    return label != nullptr ? std::string(label->get_text()) : "";
  }

  test::LogCapture quiet_;
};

TEST_F(UpdateEntryPointsTest, a_published_build_puts_update_in_the_bar_and_later_puts_it_off) {
  // The button exists from the start and is only hidden, so this one pointer serves through the
  // whole test.
  auto* update = shell().opBarButtons().button("app-update-entry");
  ASSERT_NE(update, nullptr);
  EXPECT_FALSE(update->get_visible()) << "nothing published yet";

  publish(270);
  // The table's watch delivers on the loop's clock.
  ASSERT_TRUE(runUntil([&] { return container_->read(appUpdateNoticeProvider)->has_value(); }, seconds(30)));
  ASSERT_TRUE(pumpUntil([&] { return update->get_mapped(); }));
  EXPECT_EQ(update->paintState().label, "Update");
  EXPECT_EQ(std::string(update->get_accessible()->get_name()), "Update available") << "named by its tooltip";
  update->clicked();
  auto* panel = openedPanel("Update available");
  ASSERT_NE(panel, nullptr);
  // The running version and build stand on the left, the published row's on the right.
  EXPECT_EQ(labelText(panel, "app-update-version-line"), "1.11.25 (264) → 1.12.0 (270)");
  EXPECT_EQ(labelText(panel, "app-update-notes-text"), "Faster reconnects.");

  // The process's own self-update runs and refuses the foreign address.
  dynamic_cast<ui::AppActionButton*>(test::namedWidget(panel, "app-update-start"))->clicked();
  // The label is already in the sheet before anything has failed, so finding it proves nothing; it
  // has to be mapped and hold a text.
  auto* failure = dynamic_cast<Gtk::Label*>(test::namedWidget(panel, "app-update-failure"));
  ASSERT_TRUE(pumpUntil([&] { return failure->get_mapped() && !failure->get_text().empty(); },
                        std::chrono::seconds(10)));
  auto* later = test::namedWidget(panel, "app-update-later");
  ASSERT_TRUE(later->get_mapped()) << "the sheet is idle again";

  dynamic_cast<ui::AppActionButton*>(later)->clicked();
  ASSERT_TRUE(pumpUntil([&] { return overlay().routeCount() == 0; }));
  // Putting off is stored as a preference and comes back through the provider, so the notice
  // empties some time after the sheet has closed.
  ASSERT_TRUE(runUntil([&] { return !container_->read(appUpdateNoticeProvider)->has_value(); }, seconds(30)))
      << "the notice is put off";
  EXPECT_TRUE(pumpUntil([&] { return !update->get_visible(); }));
  // What is kept is the build number that was put off, here 270, and not a plain yes or no.
  EXPECT_EQ(container_->read(devicePreferencesProvider)->updateDismissedBuild, 270);
}

TEST_F(UpdateEntryPointsTest, the_build_number_ends_the_bar_and_opens_this_build_s_notes_then_the_history) {
  // Past the first frames, as a user meets the bar.
  ASSERT_TRUE(runUntil([&] { return !container_->read(devicePreferencesRowProvider).isLoading(); }, seconds(30)));
  // Searched from the bar itself, so the count also shows that the entry is not placed there
  // twice.
  auto entries = test::descendants<ui::ReleaseNotesEntry>(&shell().opBarButtons());
  ASSERT_EQ(entries.size(), 1u);
  auto* entry = entries.front();
  auto* group = dynamic_cast<Gtk::Container*>(entry->get_parent());
  ASSERT_NE(group, nullptr);
  // The list holds at least the entry, whose parent this is, so front() and back() below are
  // valid.
  const auto siblings = group->get_children();
  EXPECT_EQ(siblings.back(), entry) << "the last of its group";
  EXPECT_NE(dynamic_cast<ui::NavSyncButton*>(siblings.front()), nullptr) << "the navigation sync group";
  // The tap needs a laid out widget; before the first layout GTK reports a width of 1.
  ASSERT_TRUE(pumpUntil([&] { return entry->get_mapped() && entry->get_allocated_width() > 1; }));
  EXPECT_EQ(std::string(entry->get_accessible()->get_name()), "Build 264 · 1.11.25");

  tapWidget(*entry);
  auto* panel = openedPanel("Build 264 Update");
  ASSERT_NE(panel, nullptr);
  auto* content = test::descendants<ui::ReleaseNotesSheetContent>(panel).at(0);
  // The panel's name and its body are awaited separately, as the name alone does not show that the
  // notes have been read.
  ASSERT_TRUE(pumpUntil([&] { return content->shown().body == ReleaseNotesBodyKind::current; }));
  EXPECT_NE(test::namedWidget(panel, "release-notes-copy-current"), nullptr);
  EXPECT_EQ(content->toggleButton().paintState().label, "Show Full History");

  content->toggleButton().clicked();
  // The toggle changes the sheet in place: the content pointer taken above is still the one asked
  // below.
  EXPECT_NE(openedPanel("Full Version History"), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return content->shown().body == ReleaseNotesBodyKind::history; }));
  EXPECT_FALSE(content->shown().history.empty());
  // The history runs from the oldest build to the newest, so this fails when the shipped notes
  // have no entry for the running build or go on past it.
  EXPECT_TRUE(content->shown().history.back().current) << "the shipped notes end with this build";
}

}  // namespace
}  // namespace vessa
