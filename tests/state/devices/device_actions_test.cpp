/*
 * Runs several app instances against one test backend and checks what an action on one device does
 * to another. Device A signs B out with a mailed code, or asks B to approve a reveal; the effects
 * are then read from B's own container, session and channels. Work that crosses devices finishes
 * later than the call that began it, so the tests wait with `runUntil`, or on the real clock where
 * signals use a socket. The last test needs a single app and covers the mailed reveal code.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "state/devices/device_logout.h"
#include "state/devices/hidden_reveal_auth.h"
#include "state/routes/hidden_reveal_signal_bus.h"
#include "account_actions_fixture.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

using test::AccountActionsTest;

TEST_F(AccountActionsTest, a_device_signed_out_from_another_loses_its_session_and_its_channels) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  pairUp(a, b);
  const std::string idA = installationId(a);
  const std::string idB = installationId(b);
  auto logout = a.container->read(deviceLogoutProvider.notifier());

  // Choosing the device one is using gets as far as the code step; the refusal comes on
  // confirming, even with the correct code. `cancel` then ends this attempt before another device
  // is chosen.
  run(logout->start(idA, "a"));
  logout->updateCode(mailedCode());
  EXPECT_FALSE(run(logout->confirm()));
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->error, "This device cannot be logged out remotely.");
  logout->cancel();

  // 61 seconds put the start for B beyond the 60-second resend window of the first code. The
  // `resend` further down falls inside the window that B's own start opened.
  moveServerClock(61);
  run(logout->start(idB, "b"));
  ASSERT_EQ(a.container->read(deviceLogoutProvider)->step, DeviceLogoutStep::enterCode);
  run(logout->resend());
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->error, std::nullopt) << "a resend within 60 s sends nothing";
  logout->updateCode("000000");
  EXPECT_FALSE(run(logout->confirm()));
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->error,
            "That code did not work. Request a new one if it expired.");
  // A refused code is cleared from the state, so the next attempt begins with an empty input.
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->code, "");
  logout->updateCode(mailedCode());
  EXPECT_TRUE(run(logout->confirm()));
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->loggedOutInstallationIds, std::set<std::string>{idB})
      << "A's lists drop B at once";

  // A's list changes on confirmation, but B learns of it only when it next calls the server.
  // `pull` makes that call; the sign-out and the closing of the channels follow separately, so
  // each is waited for.
  pull(b);
  ASSERT_TRUE(runUntil([&] { return !b.userId().has_value(); })) << "B's next call signs it out";
  ASSERT_TRUE(runUntil([&] { return b.real->realtime().channels().empty(); })) << "B's channels close";
  EXPECT_TRUE(a.userId().has_value());
}

TEST_F(AccountActionsTest, a_device_asked_to_reveal_approves_once_or_declines) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  pairUp(a, b);
  const std::string idB = installationId(b);
  std::vector<std::string> shownOnB;
  b.watches.push_back(b.container->listen(hiddenRevealAuthProvider, [&](const auto& previous, const auto& next) {
    const auto before = previous ? **previous : std::optional<HiddenRevealIncoming>();
    // Records a request only when its id differs from the one shown before. A repeat that merely
    // renews the shown request adds nothing, so the length of `shownOnB` is the number of distinct
    // prompts.
    if (*next && (!before || before->signal.request_id != (*next)->signal.request_id)) {
      shownOnB.push_back((*next)->signal.request_id);
    }
  }));
  std::size_t heardOnB = 0;
  // Counts every signal on B's bus, repeats included. Comparing it with `shownOnB` shows that a
  // repeat did arrive and was not shown again.
  auto heard = b.container->read(hiddenRevealSignalBusProvider)->signals().listen([&](const auto&) { ++heardOnB; });

  // The signals travel over a real socket while the request's own timers
  // run: the clock follows real time here.
  const auto realTime = [&](const std::function<bool()>& done) {
    return test::runUntilRealTime(loop(), clock(), done, std::chrono::seconds(30));
  };
  auto authA = a.container->read(hiddenRevealAuthProvider.notifier());
  // `start` lets the request run while the test goes on, because it cannot complete until B
  // answers.
  auto asked = authA->requestFrom(HiddenRevealPeer{idB, "b", "linux", true, std::nullopt}).start();
  ASSERT_TRUE(realTime([&] { return heardOnB >= 2; })) << "the request and one repeat";
  ASSERT_EQ(shownOnB.size(), 1U) << "shown once despite the repeat";
  auto authB = b.container->read(hiddenRevealAuthProvider.notifier());
  auto approving = authB->approveIncoming(shownOnB[0]).start();
  ASSERT_TRUE(realTime([&] { return approving.isCompleted() && asked.isCompleted(); }));
  EXPECT_TRUE(approving.value());
  EXPECT_EQ(asked.value(), HiddenRevealOutcome::approved);
  // Index 1 is B, the second app started. The single line shows that one approval ran the check
  // once.
  EXPECT_EQ(pkexecOf(1).callsMade(), "/bin/true\n") << "B's user was verified";

  // A second request gets a new id, so B shows it although it comes from the same device as the
  // approved one.
  auto declined = authA->requestFrom(HiddenRevealPeer{idB, "b", "linux", true, std::nullopt}).start();
  ASSERT_TRUE(realTime([&] { return shownOnB.size() == 2; }));
  spawn(authB->declineIncoming(shownOnB[1]));
  ASSERT_TRUE(realTime([&] { return declined.isCompleted(); }));
  EXPECT_EQ(declined.value(), HiddenRevealOutcome::declined);

  // C was never signed in or paired, so its request ends at once, and B's count of signals must
  // stay where it was.
  auto& c = startApp("c");
  const std::size_t before = heardOnB;
  EXPECT_EQ(run(c.container->read(hiddenRevealAuthProvider.notifier())
                    ->requestFrom(HiddenRevealPeer{idB, "b", "linux", true, std::nullopt})),
            HiddenRevealOutcome::unavailable)
      << "no channel";
  runUntilIdle();
  EXPECT_EQ(heardOnB, before) << "nothing sent";
}

TEST_F(AccountActionsTest, a_mailed_reveal_code_is_limited_to_one_a_minute_and_checked) {
  auto& a = startApp("a");
  auto auth = a.container->read(hiddenRevealAuthProvider.notifier());
  EXPECT_EQ(run(auth->sendEmailCode()), HiddenRevealOutcome::unavailable) << "signed out";
  signIn(a);
  EXPECT_EQ(run(auth->sendEmailCode()), HiddenRevealOutcome::approved);
  const std::string code = mailedCode();
  // Asking again at once is refused by the limit, but the code already mailed stays valid, as the
  // next check shows.
  EXPECT_EQ(run(auth->sendEmailCode()), HiddenRevealOutcome::rateLimited);
  EXPECT_EQ(run(auth->verifyEmailCode(code)), HiddenRevealOutcome::approved);
  EXPECT_EQ(run(auth->verifyEmailCode(code)), HiddenRevealOutcome::rejected) << "a code is spent once";
}

}  // namespace
}  // namespace vessa
