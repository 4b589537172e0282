/*
 * Runs the device menu and the confirmation dialogs on a real overlay, and checks their texts,
 * their buttons and what each answer changes. A flow is started and left pending while the test
 * answers it with a press in the top panel; its future completes when the flow has ended. Each
 * press needs a wait for the panel first, because texts and buttons are looked up in whatever
 * panel is on top. Key rotation is replaced by a stub that counts its runs and can fail.
 */
#include "ui/frame/frame_menus.h"

#include <stdexcept>

#include "core/base/errors.h"
#include "domain/discovery/agent_session_ref.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/shell_nav.h"
#include "state/semantic_keys/semantic_key_rotation.h"
#include "state/terminal/open_tabs.h"
#include "support/log_capture.h"
#include "frame_overlay_fixture.h"

namespace vessa {
namespace {

// The menus and confirmations through the frame's real overlay; a rotation
// that fails is made to fail by the test.
class FrameMenusTest : public test::FrameOverlayFixture {
 protected:
  // The stub reads rotationFails_ when a rotation runs, so a test can change the outcome between
  // two runs in the same container. It counts before it throws, so failed runs are counted too.
  std::vector<ProviderOverride> extraOverrides() override {
    return {rotateSemanticKeyProvider.overrideWith([this](Ref) {
      return std::make_shared<const RotateSemanticKey>([this]() -> Task<void> {
        ++rotations_;
        if (rotationFails_) throw StateError("the keyring is locked");
        co_return;
      });
    })};
  }
  // mounted_ is read each time a flow asks, not when the deps are made, so a test can take the
  // frame away while a dialog is open.
  ui::FrameMenuDeps deps() { return {*context_, [this] { return mounted_; }}; }
  // Starts the task without waiting for it, since the flow stays suspended until the test answers
  // its dialog. The caller keeps the future to see when the flow is over.
  template <class T>
  Future<void> started(Task<T> task) {
    return std::move(task).start();
  }

  int rotations_ = 0;
  bool rotationFails_ = false;
  bool mounted_ = true;
};

TEST_F(FrameMenusTest, the_device_menu_without_a_device_offers_only_the_key_rotation) {
  auto menu = started(ui::showDeviceMenu(deps(), std::nullopt));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Devices"));
  // The whole list is compared, which also proves that no sign-out is offered.
  EXPECT_EQ(buttons(), std::vector<std::string>{"Rotate semantic key"});
  // A tap outside the panel has to end the flow as well as close the menu, or the task would wait
  // for a choice that never comes.
  overlay_->tapBarrier();
  ASSERT_TRUE(closed());
  ASSERT_TRUE(pumpUntil([&] { return menu.isCompleted(); }));
  EXPECT_EQ(rotations_, 0) << "closed without a choice";
}

TEST_F(FrameMenusTest, signing_out_this_device_asks_first_and_cancelling_keeps_the_user_signed_in) {
  signIn();
  AccountHost self;
  // The installation's own id is what marks this host as the device the menu runs on.
  self.id = installationId();
  self.name = "Laptop";
  self.canHost = true;
  auto menu = started(ui::showDeviceMenu(deps(), self));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("This device, signed in to your account."));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Sign out", "Rotate semantic key"}));
  ASSERT_TRUE(press("Sign out"));

  // The confirmation takes the menu's place, so the route count is 1 before and after. Only the
  // title tells the two panels apart, and without it the wait could end on the old menu.
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1 && says("Sign out?"); }));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("You'll need to sign in again to sync your devices."));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Sign out"}));
  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(pumpUntil([&] { return menu.isCompleted(); }));
  // Lets late work finish before the check, so that a sign-out still under way would show up.
  runUntilIdle();
  EXPECT_FALSE(*container_->read(authSignedOutProvider));
}

TEST_F(FrameMenusTest, a_failed_rotation_shows_the_error_bar_and_a_good_one_the_success_bar) {
  test::LogCapture quiet;
  struct Case {
    bool fails;
    std::string bar;
    SnackBarKind kind;
  };
  // The failure comes first, so in the second round the success bar has to take the place of an
  // error bar.
  for (const auto& c : {Case{true, "Couldn't rotate the semantic key. Try again.", SnackBarKind::error},
                        Case{false, "Semantic key rotated", SnackBarKind::success}}) {
    SCOPED_TRACE(c.bar);
    rotationFails_ = c.fails;
    auto menu = started(ui::showDeviceMenu(deps(), std::nullopt));
    ASSERT_TRUE(panelShown());
    ASSERT_TRUE(press("Rotate semantic key"));
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1 && says("Rotate semantic key?"); }));
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(says("You replace the key that encrypts project data in the cloud. Other devices pick it up next "
                     "time they connect."));
    ASSERT_TRUE(press("Rotate"));
    ASSERT_TRUE(pumpUntil([&] { return menu.isCompleted(); }));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->message, c.bar);
    EXPECT_EQ(bar()->kind, c.kind);
  }
  // One failed and one good run make two.
  EXPECT_EQ(rotations_, 2);
  // Only the first round throws, and its error has to reach the log exactly once.
  EXPECT_EQ(quiet.linesContaining("the keyring is locked").size(), 1u);
}

TEST_F(FrameMenusTest, a_rotation_confirmed_after_the_frame_went_does_nothing) {
  auto confirm = started(ui::confirmRotateSemanticKey(deps()));
  ASSERT_TRUE(panelShown());
  // The frame goes while the dialog is already open, so a check at the start of the flow would not
  // be enough: the flow has to ask again after the answer. Neither a rotation nor a bar may
  // follow.
  mounted_ = false;
  ASSERT_TRUE(press("Rotate"));
  ASSERT_TRUE(pumpUntil([&] { return confirm.isCompleted(); }));
  EXPECT_EQ(rotations_, 0);
  EXPECT_EQ(bar(), nullptr);
}

TEST_F(FrameMenusTest, removing_another_project_keeps_the_selection_and_the_tab_and_removing_the_shown_one_leaves_it) {
  watched(shellNavProvider);
  watched(navFinalProvider);
  watched(tabsProvider);
  const auto shown = store("shown", "local", "/w/shown");
  const auto other = store("other", "local", "/w/other");
  run(container_->read(shellNavProvider.notifier())->selectProject(shown.id));
  ASSERT_TRUE(pumpUntil([&] { return container_->read(shellNavProvider)->activeProjectId == shown.id; }));
  AgentSessionRef session;
  session.id = "5d2a0b6f-9c1e-4b7e";
  container_->read(tabsProvider.notifier())
      ->openAgentSession(std::nullopt, nullptr, "local", shown.id, "/w/shown", session);
  // Opening the tab makes its session the selected one. This is awaited so that the checks after
  // the first removal have a settled state to compare with.
  ASSERT_TRUE(pumpUntil([&] { return container_->read(navFinalProvider)->selectedSessionId == session.id; }));

  auto removal = started(ui::confirmDeleteProject(deps(), other));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Remove project \"other\"?"));
  EXPECT_TRUE(says("This removes the project from Vessa Link. Files and tmux sessions on the host stay."));
  ASSERT_TRUE(press("Remove project"));
  ASSERT_TRUE(pumpUntil([&] { return removal.isCompleted(); }));
  // The end of the flow and the loss of the stored project are awaited separately; the selection,
  // the tab and the session are compared only after both.
  ASSERT_TRUE(pumpUntil([&] { return !current(other.id).has_value(); }));
  EXPECT_EQ(container_->read(shellNavProvider)->activeProjectId, shown.id);
  EXPECT_EQ(container_->read(tabsProvider)->tabs.size(), 1u);
  EXPECT_EQ(container_->read(navFinalProvider)->selectedSessionId, session.id);

  // The same dialog is cancelled first, which shows that the project is lost by the answer and not
  // by the asking.
  auto cancelled = started(ui::confirmDeleteProject(deps(), shown));
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(pumpUntil([&] { return cancelled.isCompleted(); }));
  EXPECT_TRUE(current(shown.id).has_value());

  auto leaving = started(ui::confirmDeleteProject(deps(), shown));
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(press("Remove project"));
  ASSERT_TRUE(pumpUntil([&] { return leaving.isCompleted(); }));
  // Removing the project on show has to empty the selection, where removing the other one left it
  // alone.
  ASSERT_TRUE(pumpUntil([&] { return !container_->read(shellNavProvider)->activeProjectId.has_value(); }));
  EXPECT_FALSE(current(shown.id).has_value());
}

// No host is being edited here, so the dialog has no name to put in its title. Confirming must
// still bring the flow to its end.
TEST_F(FrameMenusTest, deleting_a_host_without_a_draft_asks_without_a_name) {
  auto asked = started(ui::confirmDeleteEditingHost(deps()));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Delete host?"));
  EXPECT_TRUE(says("Saved projects on this host stop working until re-added."));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Delete"}));
  ASSERT_TRUE(press("Delete"));
  ASSERT_TRUE(pumpUntil([&] { return asked.isCompleted(); }));
}

}  // namespace
}  // namespace vessa
