/*
 * Drives the session settings section through its own controls and checks what reaches the screen,
 * the database and a host. SessionsDetailTest signs in and works without a connected host,
 * covering the labels, the verified reveal switch, unhiding and the stored clean-up setting.
 * SessionsCleanupTest runs the clean-up against a real sshd and tmux server and counts the script
 * runs there. A press may start asynchronous work, so the tests pump the main loop until a dialog,
 * label or snack bar shows the result. Both teardowns close the overlay's panels and take its
 * content out before the section is destroyed.
 */
#include "ui/settings/sessions_detail.h"

#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/row_queries.h"
#include "state/discovery/project_discovery.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/settings/device_preferences.h"
#include "support/tmux_fixture.h"
#include "ui/host_window_test.h"
#include "ui/kit/action_button.h"
#include "../../state/agent_cli/sshd_hosts_fixture.h"
#include "../devices/account_actions_views_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Every widget of type T under `root`, breadth first.
template <class T>
std::vector<T*> widgetsUnder(Gtk::Widget* root) {
  std::vector<T*> found;
  std::vector<Gtk::Widget*> pending{root};
  // Walks by index because the push_back below can reallocate `pending`, which would invalidate an
  // iterator or a range-for.
  for (std::size_t next = 0; next < pending.size(); ++next) {
    // A null root yields an empty result, so a search under an overlay that has no top panel finds
    // nothing.
    if (pending[next] == nullptr) continue;
    if (auto* match = dynamic_cast<T*>(pending[next])) found.push_back(match);
    if (auto* container = dynamic_cast<Gtk::Container*>(pending[next])) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  return found;
}

std::string accessibleName(Gtk::Widget& widget) { return widget.get_accessible()->get_name(); }

std::string accessibleId(Gtk::Widget& widget) {
  const char* id = atk_object_get_accessible_id(gtk_widget_get_accessible(widget.gobj()));
  // ATK returns null when no id was set, and a std::string must not be built from null.
  return id != nullptr ? id : "";
}

// The session id fills two fields and the rest are constants, so targets differ only by profile
// and session, the same pair record() looks rows up by.
SessionStarTarget hiddenTarget(const std::string& profileId, const std::string& sessionId) {
  return SessionStarTarget{profileId, "project-1", "agent", sessionId, "host-1", "claude", "/work/app", sessionId};
}

// The section signed in, as the window's content over the real database and
// the real verification, whose desktop dialog is a stand-in the test answers.
class SessionsDetailTest : public test::AccountActionsViewsTest {
 protected:
  void SetUp() override {
    AccountActionsViewsTest::SetUp();
    // A skip inside the base SetUp returns only from that function, so it has to be checked here
    // before its members are used.
    if (IsSkipped()) return;
    signIn();
    detail_ = std::make_unique<ui::SessionsDetail>(*context_);
    showInWindow(*detail_);
  }
  // Also runs after a skipped SetUp, when there may be no overlay. The loop runs between closing
  // and removing so that work queued by the closing panels finishes while the section still
  // exists. The base goes last because the section was built on its context.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    runUntilIdle();
    if (overlay_) overlay_->remove();
    detail_.reset();
    AccountActionsViewsTest::TearDown();
  }

  // Reads the state itself and not the switch, so a test can tell when the two disagree.
  bool revealed() { return *container_->read(hiddenSessionsRevealProvider); }
  // Looks the row up in the database, past any state the section holds. It is empty when no row
  // matches, so callers that dereference it must have stored that session first.
  std::optional<StarredSession> record(const std::string& profileId, const std::string& sessionId) {
    return firstRow(run(database().store().select(
        database().accountStarredSessions(),
        matching("profile_id = ? AND session_id = ?", {SqlValue(profileId), SqlValue(sessionId)}))));
  }

  std::unique_ptr<ui::SessionsDetail> detail_;
};

TEST_F(SessionsDetailTest, every_control_is_read_out_by_its_visible_label) {
  EXPECT_EQ(accessibleId(*detail_), "sessions-detail");
  EXPECT_EQ(accessibleName(detail_->revealSwitch()), "Show hidden sessions");
  EXPECT_EQ(accessibleName(detail_->autoCleanupSwitch()), "Close finished sessions automatically");
  EXPECT_EQ(accessibleName(detail_->cleanUpButton()), "Clean up now");
  EXPECT_EQ(accessibleName(detail_->unhideAllButton()), "Unhide all");
  // Mapped is the stricter question: a widget can be set visible and still be off screen because a
  // parent is hidden.
  EXPECT_FALSE(detail_->unhideAllButton().get_mapped()) << "only while hidden sessions are shown";
  EXPECT_EQ(detail_->lastCleanupLabel().get_text(), "No sessions cleaned up yet.");
}

TEST_F(SessionsDetailTest, the_reveal_switch_turns_on_only_after_the_verification_and_off_without_one) {
  // With this answer the verification fails but its panel stays open with a message, so the test
  // has to dismiss it itself. The answer 0 further down lets it pass, and the panel then closes
  // unaided.
  pkexec_.answer(126);
  detail_->revealSwitch().set_active(true);
  ASSERT_TRUE(panelShown()) << "the verification opens";
  // The switch was just set active, so reading it as off shows that the section put it back until
  // the verification ends.
  EXPECT_FALSE(detail_->revealSwitch().get_active()) << "off while the user is asked";
  ASSERT_TRUE(pumpUntil([&] { return says("Couldn't verify on this device. Try another way."); },
                        std::chrono::seconds(10)));
  overlay_->closeTop();
  ASSERT_TRUE(closed());
  // Lets any late reaction to the dismissal run first; otherwise the two checks below could pass
  // merely because nothing had happened yet.
  runUntilIdle();
  EXPECT_FALSE(revealed());
  EXPECT_FALSE(detail_->revealSwitch().get_active()) << "a dismissed verification leaves it off";

  pkexec_.answer(0);
  detail_->revealSwitch().set_active(true);
  ASSERT_TRUE(pumpUntil([&] { return revealed(); }, std::chrono::seconds(10))) << "the desktop verified the user";
  ASSERT_TRUE(closed());
  EXPECT_TRUE(detail_->revealSwitch().get_active());
  ASSERT_TRUE(pumpUntil([&] { return detail_->hiddenCountLabel().get_mapped(); }));
  EXPECT_EQ(detail_->hiddenCountLabel().get_text(), "Nothing is hidden right now");
  EXPECT_FALSE(detail_->unhideAllButton().get_sensitive()) << "nothing to unhide";

  detail_->revealSwitch().set_active(false);
  // Nothing pumps the loop between the switch and this check, so turning it off must take effect
  // within the call.
  EXPECT_FALSE(revealed()) << "at once";
  EXPECT_EQ(overlay_->routeCount(), 0) << "no verification to turn it off";
  EXPECT_TRUE(pumpUntil([&] { return !detail_->hiddenCountLabel().get_mapped(); }));
}

TEST_F(SessionsDetailTest, unhide_all_brings_back_the_profiles_hidden_sessions_marked_for_every_device) {
  run(database().setSessionHidden(hiddenTarget("user-1", "a"), true));
  run(database().setSessionHidden(hiddenTarget("user-1", "b"), true));
  run(database().setSessionHidden(hiddenTarget("user-2", "other"), true));
  // Acknowledged before the unhiding, so that the pending marks expected at the end come from it
  // and not from the hiding above. The cloud acknowledgement reads the rows again, because the
  // first one may have changed them.
  run(database().acknowledgeSessionStars("user-1", {*record("user-1", "a"), *record("user-1", "b")}));
  run(database().acknowledgeCloudSessionStars("user-1", {*record("user-1", "a"), *record("user-1", "b")}));
  // Sets the state directly, since the verification has its own test and would only open a panel
  // here.
  container_->read(hiddenSessionsRevealProvider.notifier())->set(true);
  // Three sessions are hidden but the count is 2: the one of user-2 does not belong to the
  // signed-in profile.
  ASSERT_TRUE(pumpUntil([&] { return detail_->hiddenCountLabel().get_text() == "2 hidden sessions"; }));
  ASSERT_TRUE(detail_->unhideAllButton().get_sensitive());

  detail_->unhideAllButton().clicked();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Bring 2 hidden sessions back into the list on every device?"));
  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(closed());
  runUntilIdle();
  EXPECT_TRUE(record("user-1", "a")->hidden) << "cancelled, nothing changes";

  // The cancelled question must leave the button working, so the same press asks again.
  detail_->unhideAllButton().clicked();
  ASSERT_TRUE(panelShown());
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Unhide all"}));
  ASSERT_TRUE(press("Unhide all"));
  ASSERT_TRUE(closed());
  ASSERT_TRUE(pumpUntil([&] { return bar() != nullptr; }));
  EXPECT_EQ(bar()->message, "2 sessions are back in the list");
  EXPECT_EQ(bar()->kind, SnackBarKind::success);
  for (const char* id : {"a", "b"}) {
    const auto row = record("user-1", id);
    EXPECT_FALSE(row->hidden) << id;
    EXPECT_TRUE(row->localPendingSync) << id << " goes to its host again";
    EXPECT_TRUE(row->localPendingCloudSync) << id << " goes to the account again";
  }
  EXPECT_TRUE(record("user-2", "other")->hidden) << "another profile's session stays hidden";
  ASSERT_TRUE(pumpUntil([&] { return detail_->hiddenCountLabel().get_text() == "Nothing is hidden right now"; }));
  EXPECT_FALSE(detail_->unhideAllButton().get_sensitive());
}

TEST_F(SessionsDetailTest, the_cleanup_switch_writes_the_device_setting) {
  // Waited for, so that the switch has taken up the preference before the test changes it; setting
  // an already inactive switch to off would emit nothing.
  ASSERT_TRUE(pumpUntil([&] { return detail_->autoCleanupSwitch().get_active(); })) << "on by default";
  detail_->autoCleanupSwitch().set_active(false);
  ASSERT_TRUE(pumpUntil([&] { return !container_->read(devicePreferencesProvider)->sessionAutoCleanupEnabled; }));
  // The provider could change in memory alone, so the stored row is read as well.
  const auto stored = firstRow(run(database().store().select(database().devicePreferences())));
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->sessionAutoCleanupEnabled);
  EXPECT_FALSE(detail_->autoCleanupSwitch().get_active());
}

TEST_F(SessionsDetailTest, without_a_connected_host_clean_up_now_says_there_is_nothing_and_asks_nothing) {
  detail_->cleanUpButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return bar() != nullptr; }));
  EXPECT_EQ(bar()->message, "No finished sessions to clean up.");
  EXPECT_EQ(bar()->kind, SnackBarKind::info);
  // No route means that no confirmation was opened for an empty clean-up.
  EXPECT_EQ(overlay_->routeCount(), 0);
  EXPECT_TRUE(detail_->cleanUpButton().get_sensitive());
  EXPECT_EQ(accessibleName(detail_->cleanUpButton()), "Clean up now");
}

// The section in a window over host "box": sshd with its own tmux server and
// one project. Every run of the clean-up script on the host calls `date`
// once, which the host's ~/.vessalink/bin counts.
class SessionsCleanupTest : public test::HostWindowTest<test::SshdHostsFixture> {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    HostWindowTest::SetUp();
    if (IsSkipped()) return;
    tmux_ = std::make_unique<test::TmuxFixture>();
    // The host gets the fixture's home and tmux directory, so a script run over ssh reaches the
    // same tmux server the test fills.
    addHost("box", test::SshdOptions{.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    runOverrides_.push_back(discoveryProvider.overrideWith([](Ref) {
      return Stream<std::vector<ProjectEntry>>::fromValues(
          {{ProjectEntry{.project = ProjectConfig{.id = "app", .hostId = "box", .path = "/srv/app"}}}});
    }));
    // The override was added after the base had begun its run, so that run is ended and a new one
    // started to pick it up.
    endRun();
    startRun();
    // The subscription is kept in a member so that discovery stays listened to until TearDown.
    discovered_ = real_->listen(discoveryProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return real_->read(discoveryProvider).hasValue(); }));
    const auto date = tmux_->home() / ".vessalink/bin/date";
    fs::create_directories(date.parent_path());
    // Adds one line to ~/runs and then becomes the real date with the same arguments, so the
    // script gets its usual output. The temporary stream closes at the end of this statement,
    // which leaves the file complete before it is made executable.
    std::ofstream(date) << "#!/bin/sh\necho run >> \"$HOME/runs\"\nexec /bin/date \"$@\"\n";
    fs::permissions(date, fs::perms(0755));

    auto theme = [] { return AppTheme::light(0xFF4682B4); };
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*real_->read(snackBarSlotProvider), theme, "OK");
    context_.emplace(ui::FrameContext{*real_, L10nContext{}, theme, *overlay_, [] { return true; }});
    detail_ = std::make_unique<ui::SessionsDetail>(*context_);
    overlay_->add(*detail_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(800, 700);
    window_->add(*overlay_);
    window_->show_all();
    // GTK 3 gives a widget a width of 1 before its first layout, so more than 1 means it has been
    // laid out.
    ASSERT_TRUE(pumpReal([&] { return detail_->get_allocated_width() > 1; }));
  }
  void TearDown() override {
    if (overlay_) {
      overlay_->closeAll();
      overlay_->remove();
    }
    detail_.reset();
    window_.reset();
    overlay_.reset();
    context_.reset();
    discovered_.close();
    SshdHostsFixture::TearDown();
    // Last, because the host was set up with this fixture's home and tmux directory.
    tmux_.reset();
  }

  void idleShell(const std::string& name) {
    tmux_->newSession(name);
    // Waits for text in the pane, which shows that the shell has started and printed something.
    // The leading "=" makes tmux match the whole name: "=work:" does not match a session called
    // "workshop". A failed ASSERT here only leaves this helper, and the test goes on.
    ASSERT_TRUE(tmux_->waitForPane("=" + name + ":", [](const std::string& text) { return !text.empty(); }));
  }
  // A file that does not exist yet cannot be read, so the count is 0 before the first run.
  int hostRuns() {
    std::ifstream file(tmux_->home() / "runs");
    int lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  }
  bool dialogShown() {
    return pumpReal([&] {
      return overlay_->routeCount() == 1 && overlay_->topPanel() != nullptr &&
             overlay_->topPanel()->get_allocated_width() > 1;
    });
  }
  bool says(const std::string& text) {
    for (auto* label : widgetsUnder<Gtk::Label>(overlay_->topPanel())) {
      if (label->get_text() == text) return true;
    }
    return false;
  }
  bool press(const std::string& name) {
    for (auto* button : widgetsUnder<Gtk::Button>(overlay_->topPanel())) {
      // Checks the accessible name too, for buttons that draw their text in a child widget and
      // have no label of their own.
      if (button->get_label() == name || accessibleName(*button) == name) {
        button->clicked();
        // Returns straight after the click, which may close the panel and destroy the buttons the
        // list points to.
        return true;
      }
    }
    return false;
  }
  std::shared_ptr<const SnackBarData> bar() { return real_->read(snackBarSlotProvider)->current(); }

  std::unique_ptr<test::TmuxFixture> tmux_;
  ProviderSubscription discovered_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
  std::unique_ptr<ui::SessionsDetail> detail_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(SessionsCleanupTest, a_confirmed_clean_up_closes_the_idle_shell_and_reports_the_reapers_count) {
  // The host has to be there before the press; without a connected one the section only reports
  // that there is nothing to clean up.
  ASSERT_NE(handleOf("box"), nullptr);
  idleShell("vc-idle");
  // Just as idle as the other session, so only its name can keep it out of the count and alive.
  idleShell("work");

  detail_->cleanUpButton().clicked();
  ASSERT_TRUE(dialogShown());
  EXPECT_TRUE(says("Clean up sessions"));
  EXPECT_TRUE(says("Close 1 finished session? You can reopen it anytime with its conversation history intact."))
      << "the preview found the one idle session of the application";
  EXPECT_TRUE(tmux_->hasSession("vc-idle")) << "nothing closes before the user agrees";
  ASSERT_TRUE(press("Clean up"));

  // The snack bar reports the finished clean-up, so the tmux sessions are looked at only after it
  // appears.
  ASSERT_TRUE(pumpReal([&] { return bar() != nullptr; }));
  EXPECT_EQ(bar()->message, "Closed 1 session.");
  EXPECT_EQ(bar()->kind, SnackBarKind::success);
  EXPECT_FALSE(tmux_->hasSession("vc-idle"));
  EXPECT_TRUE(tmux_->hasSession("work")) << "not one of the application's sessions";
  EXPECT_EQ(hostRuns(), 2) << "the preview and the clean-up";
  // A clean-up that ended moments ago already reads as one minute old.
  EXPECT_EQ(detail_->lastCleanupLabel().get_text(), "Last cleanup: 1 session · 1m ago");
  EXPECT_TRUE(detail_->cleanUpButton().get_sensitive());
}

TEST_F(SessionsCleanupTest, pressing_clean_up_now_twice_quickly_asks_the_host_once) {
  ASSERT_NE(handleOf("box"), nullptr);
  idleShell("vc-idle");

  auto& button = detail_->cleanUpButton();
  button.clicked();
  EXPECT_EQ(accessibleName(button), "Checking…");
  EXPECT_FALSE(button.get_sensitive());
  // The loop has not run since the first press, so this one arrives while that check is still
  // waiting for the host.
  button.clicked();
  ASSERT_TRUE(dialogShown());
  EXPECT_EQ(hostRuns(), 1);
  EXPECT_EQ(accessibleName(button), "Clean up now") << "the check ended with the answer";
  EXPECT_TRUE(button.get_sensitive());
  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(pumpReal([&] { return overlay_->routeCount() == 0; }, std::chrono::seconds(10)));
  EXPECT_TRUE(tmux_->hasSession("vc-idle")) << "cancelled, nothing closes";
  // Still the single preview run: cancelling starts no clean-up on the host.
  EXPECT_EQ(hostRuns(), 1);
  EXPECT_EQ(bar(), nullptr);
  EXPECT_EQ(detail_->lastCleanupLabel().get_text(), "No sessions cleaned up yet.");
}

}  // namespace
}  // namespace vessa
