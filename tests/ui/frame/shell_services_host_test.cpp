/*
 * Mounts the services host over a frame's overlay and checks what it does unprompted: it turns
 * reveal requests into dialogs and answers them, runs the actions behind app shortcuts, stores the
 * push texts and starts the refresh coordinator. A request enters through deliver(), and its
 * answer comes back through the attached sender into replies_. mountHost() has to run before
 * deliver(), as it attaches that sender and creates the host.
 */
#include "ui/frame/shell_services_host.h"

#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "database/app_database.h"
#include "state/app/app_shortcuts.h"
#include "state/app_core/core_providers.h"
#include "state/app/push_notifications.h"
#include "state/devices/biometric_gate.h"
#include "state/routes/hidden_reveal_signal_bus.h"
#include "state/navigation/shell_nav.h"
#include "state/session_list/session_refresh_coordinator.h"
#include "support/host_setup_at_rest.h"
#include "support/log_capture.h"
#include "support/pkexec_stand_in.h"
#include "frame_overlay_fixture.h"

namespace vessa {
namespace {

// The services host beneath a frame's overlay; the polkit check runs through
// a stand-in program and the answers to the other device are recorded from
// the reveal channel.
class ShellServicesHostTest : public test::FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {localAuthProgramProvider.overrideWithValue(std::make_shared<const std::string>(pkexec_.program())),
            test::hostSetupAtRestOverride(), test::listenerAtRestOverride()};
  }
  void mountHost(ui::AppShortcutActions actions = {}) {
    // Each reply is kept as a pair: the installation it is addressed to, and true for an approval
    // or false for another kind. The lambda captures the fixture, so it must not run once the
    // fixture is gone.
    sender_ = std::make_shared<const HiddenRevealSignalBus::Sender>([this](Json payload) -> Task<bool> {
      const auto signal = HiddenRevealSignal::tryParse(payload);
      replies_.emplace_back(signal->to_installation_id, signal->kind == HiddenRevealSignalKind::approve);
      co_return true;
    });
    container_->read(hiddenRevealSignalBusProvider)->attachSender(sender_);
    host_ = std::make_unique<ui::ShellServicesHost>(*context_, std::move(actions));
  }
  // The host was built on the base fixture's frame context, so it goes first.
  void TearDown() override {
    host_.reset();
    FrameOverlayFixture::TearDown();
  }
  // A request from the device named `from`; replies name it as their addressee.
  void deliver(std::string id, std::optional<std::string> device = std::string("Pixel"), std::string from = "") {
    const std::string own = await(container_->read(databaseProvider)->installationId());
    // With no `from`, the id doubles as the sender's installation id, so a request "verified" is
    // answered to "verified". The addressee is this container's own installation, and the time
    // comes from the loop's clock.
    HiddenRevealSignal signal{HiddenRevealSignalKind::request, id, from.empty() ? id : from, own,
                              loop().clock().now().millisecondsSinceEpoch(), std::move(device)};
    container_->read(hiddenRevealSignalBusProvider)->receive(signal.toJson());
    runUntilIdle();
  }

  // Answers with status 126 until a test sets another through answer().
  test::PkexecStandIn pkexec_{126};
  std::shared_ptr<const HiddenRevealSignalBus::Sender> sender_;
  std::unique_ptr<ui::ShellServicesHost> host_;
  std::vector<std::pair<std::string, bool>> replies_;
};

TEST_F(ShellServicesHostTest, the_same_reveal_request_twice_shows_one_dialog_and_a_new_one_shows_another) {
  mountHost();
  // The name is the other device's claim: never read as markup.
  deliver("r1", std::string("<b>Pixel</b>"));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Show hidden sessions?"));
  EXPECT_TRUE(says("<b>Pixel</b> is asking to show your hidden sessions. Approve only if that's you."));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Not now", "Approve"}));
  // Delivered again with a later expiry: the same request.
  deliver("r1", std::string("Pixel"));
  runUntilIdle();
  EXPECT_EQ(overlay_->routeCount(), 1);
  EXPECT_EQ(host_->revealPrompts(), 1);

  // The new id makes this a second request, and without a device name the text falls back to
  // "Another device".
  deliver("r2", std::nullopt);
  ASSERT_TRUE(panelShown(2)) << "a new request, while the first is unanswered";
  EXPECT_TRUE(says("Another device is asking to show your hidden sessions. Approve only if that's you."));
  EXPECT_EQ(host_->revealPrompts(), 2);
}

TEST_F(ShellServicesHostTest, approving_says_whether_the_user_was_verified_and_not_now_declines) {
  test::LogCapture quiet;
  auto& pkexec = pkexec_;
  mountHost();
  struct Case {
    const char* name;
    int status;
    const char* press;
    std::optional<std::string> bar;
    std::vector<std::pair<std::string, bool>> replies;
  };
  // Approve leads to a reply only with status 0. With 126 nothing is sent, so the other device
  // hears neither yes nor no, while Not now sends false whatever the status.
  const Case cases[] = {
      {"dismissed polkit dialog", 126, "Approve", "Couldn't verify — nothing was approved.", {}},
      {"verified", 0, "Approve", "Approved", {{"verified", true}}},
      {"not now", 0, "Not now", std::nullopt, {{"not now", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left behind; the "Approved" bar of the second case would
    // otherwise fail the third, which expects none.
    replies_.clear();
    container_->read(snackBarSlotProvider)->dismiss();
    pkexec.answer(c.status);
    deliver(c.name);
    ASSERT_TRUE(panelShown());
    ASSERT_TRUE(press(c.press));
    ASSERT_TRUE(closed());
    if (c.bar) {
      // The check runs a separate program in real time, which the loop's clock can't hurry, hence
      // the long limit.
      ASSERT_TRUE(pumpUntil([&] { return bar() != nullptr; }, std::chrono::seconds(10)));
      EXPECT_EQ(bar()->message, *c.bar);
    } else {
      runUntilIdle();
      EXPECT_EQ(bar(), nullptr);
    }
    EXPECT_EQ(replies_, c.replies);
  }
  // Three cases but two calls, one for each press of Approve.
  EXPECT_EQ(pkexec.callsMade(), "/bin/true\n/bin/true\n") << "Not now asks for no verification";
}

TEST_F(ShellServicesHostTest, shortcuts_open_what_they_name_and_files_only_for_a_selected_project) {
  watched(shellNavProvider);
  std::vector<std::string> opened;
  mountHost({.openFiles = [&](const std::string& project) { opened.push_back("files " + project); },
             .openBrowser = [&] { opened.push_back("browser"); },
             .showLastScreen = [&] { opened.push_back("screen"); }});
  auto requests = container_->read(appShortcutRequestProvider.notifier());
  // Four requests give two entries. With no project selected openFiles is dropped, not held back
  // for later, and openApp runs none of the three callbacks.
  requests->request(AppShortcut::openFiles);
  requests->request(AppShortcut::openApp);
  requests->request(AppShortcut::openBrowser);
  requests->request(AppShortcut::showLastScreen);
  EXPECT_EQ(opened, (std::vector<std::string>{"browser", "screen"}));

  const auto project = store("app", "local", "/w/app");
  run(container_->read(shellNavProvider.notifier())->selectProject(project.id));
  ASSERT_TRUE(pumpUntil([&] { return container_->read(shellNavProvider)->activeProjectId == project.id; }));
  // Two equal requests in a row run the action twice. The list is compared without running the
  // loop in between, so the action has to run within request() itself.
  requests->request(AppShortcut::openFiles);
  requests->request(AppShortcut::openFiles);
  EXPECT_EQ(opened, (std::vector<std::string>{"browser", "screen", "files " + project.id, "files " + project.id}));
}

TEST_F(ShellServicesHostTest, the_host_stores_the_push_texts_and_starts_the_refresh_coordinator) {
  // Without this the last expectation would prove nothing about the host. exists() only asks,
  // while read() could build the coordinator.
  ASSERT_FALSE(container_->exists(sessionRefreshCoordinatorProvider));
  mountHost();
  auto store = container_->read(preferenceStoreProvider);
  std::optional<PushNotificationCopy> copy;
  // The texts are stored in the background, so they are read again until they are there.
  ASSERT_TRUE(runUntil([&] {
    copy = run(storedPushNotificationCopy(store));
    return copy.has_value();
  }));
  EXPECT_EQ(copy->title, "Agent session");
  EXPECT_EQ(copy->body, "Needs your input");
  EXPECT_TRUE(container_->exists(sessionRefreshCoordinatorProvider));
}

}  // namespace
}  // namespace vessa
