/*
 * Checks when a failed session refresh is announced by a toast, how the text stays while the toast
 * fades, and what a retry does. The plain tests feed SessionListTransport values to
 * refreshFailureNoticeApplies and foldRefreshToast. The model tests watch the fixture's project on
 * a real host and put the failure in by hand through the status notifier. They wait for settled()
 * first, so that the listing's own first round can't overwrite that failure.
 */
#include "state/session_list/session_refresh_toast.h"

#include <gtest/gtest.h>

#include <vector>

#include "state/session_refresh/session_refresh_status.h"
#include "../agent_sessions/agent_sessions_fixture.h"

namespace vessa {
namespace {

using Failure = SessionListTransportFailure;

// Connected, the last attempt over and failed with a time-out.
SessionListTransport failedWhileConnected() {
  // The remaining fields keep their defaults, so a case that changes one field differs from a
  // state with a notice in that point alone.
  SessionListTransport transport;
  transport.connPhase = ConnPhase::connected;
  transport.refresh.lastFailure = Failure::timeout;
  return transport;
}

TEST(SessionRefreshToastNotice, applies_to_a_finished_failed_round_on_a_connected_host_only) {
  struct Case {
    const char* what;
    std::function<void(SessionListTransport&)> change;
    bool applies;
  };
  // Two failures count: t.failure of the listing and t.refresh.lastFailure of the last round.
  // hostNotConnected or closedTransport in either one keeps the notice away even with connPhase
  // connected, while a time-out or other error of the listing leaves it standing.
  const Case cases[] = {
      {"a time-out while connected", [](auto&) {}, true},
      {"the listing's own other error", [](auto& t) { t.failure = Failure::other; }, true},
      {"the listing failed with a time-out", [](auto& t) { t.failure = Failure::timeout; }, true},
      {"host not connected", [](auto& t) { t.failure = Failure::hostNotConnected; }, false},
      {"closed transport", [](auto& t) { t.failure = Failure::closedTransport; }, false},
      {"the round failed before the host was reached, now connected",
       [](auto& t) { t.refresh.lastFailure = Failure::hostNotConnected; }, false},
      {"the round's transport closed, now connected",
       [](auto& t) { t.refresh.lastFailure = Failure::closedTransport; }, false},
      {"gave up", [](auto& t) { t.connPhase = ConnPhase::gaveUp; }, false},
      {"policy blocked", [](auto& t) { t.connPhase = ConnPhase::policyBlocked; }, false},
      {"reconnecting", [](auto& t) { t.connPhase = ConnPhase::reconnecting; }, false},
      {"no connection", [](auto& t) { t.connPhase.reset(); }, false},
      {"a new attempt connects", [](auto& t) { t.refresh.phase = SessionRefreshPhase::connecting; }, false},
      {"a new attempt refreshes", [](auto& t) { t.refresh.phase = SessionRefreshPhase::refreshing; }, false},
      {"cleared by a success", [](auto& t) { t.refresh.lastFailure.reset(); }, false},
  };
  for (const auto& c : cases) {
    auto transport = failedWhileConnected();
    c.change(transport);
    EXPECT_EQ(refreshFailureNoticeApplies(transport), c.applies) << c.what;
  }
}

TEST(SessionRefreshToastNotice, a_notice_that_goes_away_keeps_its_text_for_the_fade) {
  // Carried from call to call: the fold stores the notice here while it applies and draws it from
  // here once it no longer does.
  std::optional<RefreshToastNotice> lastShown;
  SessionListTransport quiet;
  quiet.connPhase = ConnPhase::connected;
  // Nothing was shown before, so there is nothing to fade and the shape is empty.
  EXPECT_EQ(foldRefreshToast(lastShown, quiet), RefreshToastShape{});

  const RefreshToastShape shown{.applies = true, .drawn = RefreshToastNotice::failed};
  const RefreshToastShape fading{.applies = false, .drawn = RefreshToastNotice::failed};
  EXPECT_EQ(foldRefreshToast(lastShown, failedWhileConnected()), shown);
  // The failure is still set here. The new attempt alone takes the notice away.
  auto retrying = failedWhileConnected();
  retrying.refresh.phase = SessionRefreshPhase::connecting;
  EXPECT_EQ(foldRefreshToast(lastShown, retrying), fading);
  EXPECT_EQ(foldRefreshToast(lastShown, quiet), fading) << "still fading after the failure cleared";
  EXPECT_EQ(foldRefreshToast(lastShown, failedWhileConnected()), shown);
}

// The toast of the fixture's project on a real sshd host, whose refresh
// status the test moves as a failing round would.
class SessionRefreshToastModelTest : public test::AgentSessionsFixture {
 protected:
  void failARound(const ProjectKey& project) {
    auto statuses = real_->read(sessionRefreshStatusProvider.notifier());
    auto token = statuses->begin(project, SessionRefreshPhase::refreshing);
    ASSERT_TRUE(token.has_value());
    // fail() comes first and needs the token of the running attempt. end() then closes the
    // attempt, without which the notice would be held back as during any refresh.
    statuses->fail(token, Failure::timeout);
    statuses->end(token);
  }
  bool settled() {
    // Connected, no attempt or check under way, and at least one round has succeeded.
    const auto now = *real_->read(sessionListTransportProvider(key()));
    return now.connPhase == ConnPhase::connected && !now.refresh.attemptId && now.refresh.lastSuccessAtMs && !now.checking;
  }
};

TEST_F(SessionRefreshToastModelTest, retry_starts_a_manual_refresh_that_fades_the_notice) {
  int changes = 0;
  SessionRefreshToastModel toast(*real_, key(), [&] { ++changes; });
  ASSERT_TRUE(untilReal([&] { return settled(); }));
  EXPECT_EQ(toast.shape(), RefreshToastShape{});
  EXPECT_FALSE(toast.retry()) << "nothing to retry";

  failARound(key());
  ASSERT_TRUE(untilReal([&] { return toast.shape().applies; }));
  EXPECT_EQ(toast.shape().drawn, RefreshToastNotice::failed);
  std::vector<RefreshToastShape> seen;
  SessionRefreshToastModel watcher(*real_, key(), [&] { seen.push_back(watcher.shape()); });
  // Drops whatever was reported while the watcher was set up, so seen.front() is the first change
  // after the retry.
  seen.clear();
  ASSERT_TRUE(toast.retry());
  // lastSuccessManual tells the retry's round from an automatic one that might also have
  // succeeded.
  ASSERT_TRUE(untilReal([&] { return status().lastSuccessManual && !status().attemptId; }));
  EXPECT_FALSE(status().lastFailure);
  // Lets the last status change reach both models before their shapes are read.
  runUntilIdle();
  // The success has cleared the failure, yet the text is still drawn for the fade.
  EXPECT_EQ(toast.shape(), (RefreshToastShape{.applies = false, .drawn = RefreshToastNotice::failed}));
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen.front().applies) << "the notice fades as the new attempt begins";
  EXPECT_FALSE(toast.retry()) << "a fading notice takes no taps";
  EXPECT_GT(changes, 0);
}

TEST_F(SessionRefreshToastModelTest, another_project_forgets_the_notice_and_a_failed_one_shows_at_once) {
  // Keeps the project's listing while the toast looks elsewhere.
  auto kept = real_->listen(sessionListTransportProvider(key()), [](const auto&, const auto&) {}, true);
  ASSERT_TRUE(untilReal([&] { return settled(); }));
  SessionRefreshToastModel toast(*real_, key(), nullptr);
  failARound(key());
  ASSERT_TRUE(untilReal([&] { return toast.shape().applies; }));
  // A change of project drops the remembered notice at once, unlike a failure that clears, which
  // leaves its text behind.
  toast.setProject({kHost, "/srv/other"});
  EXPECT_EQ(toast.shape(), RefreshToastShape{}) << "the previous project's notice is not faded out here";
  // No waiting here: setProject reads the current status, and the subscription above has kept the
  // failure in it.
  toast.setProject(key());
  EXPECT_EQ(toast.shape(), (RefreshToastShape{.applies = true, .drawn = RefreshToastNotice::failed}));
}

}  // namespace
}  // namespace vessa
