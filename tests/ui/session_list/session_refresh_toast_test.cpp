#include "ui/session_list/session_refresh_toast.h"

#include <gtest/gtest.h>

#include "state/session_refresh/session_refresh_status.h"
#include "view_window.h"
#include "../../state/agent_sessions/agent_sessions_fixture.h"

namespace vessa {
namespace {

// The toast of the fixture's project on a real sshd host, once its first
// round settled; the test fails rounds through the real status notifier.
class SessionRefreshToastTest : public test::AgentSessionsFixture {
 protected:
  void SetUp() override {
    if (!test::GtkTest::displayReady()) GTEST_SKIP() << "no display";
    AgentSessionsFixture::SetUp();
    if (IsSkipped()) return;
    window_.emplace(*real_, [this] { runUntilIdle(); });
    auto toast = std::make_unique<ui::SessionRefreshToast>(window_->context(), key());
    toast_ = toast.get();
    window_->show(std::move(toast));
    ASSERT_TRUE(untilReal([&] {
      const auto now = *real_->read(sessionListTransportProvider(key()));
      return now.connPhase == ConnPhase::connected && !now.refresh.attemptId && now.refresh.lastSuccessAtMs;
    }));
  }
  void TearDown() override {
    window_.reset();
    AgentSessionsFixture::TearDown();
  }
  void failARound() {
    auto statuses = real_->read(sessionRefreshStatusProvider.notifier());
    auto token = statuses->begin(key(), SessionRefreshPhase::refreshing);
    ASSERT_TRUE(token.has_value());
    statuses->fail(token, SessionListTransportFailure::timeout);
    statuses->end(token);
  }

  std::optional<test::ViewWindow> window_;
  ui::SessionRefreshToast* toast_ = nullptr;
};

TEST_F(SessionRefreshToastTest, a_failed_round_fades_in_the_notice_that_tab_reaches_and_retry_fades_it_out) {
  EXPECT_FALSE(toast_->shape().drawn);
  failARound();
  ASSERT_TRUE(window_->pumpUntil([&] { return toast_->shape().applies; }));
  // Frames come in real time while the loop's clock stands still, so each
  // one draws the same step.
  advance(milliseconds(90));
  ASSERT_TRUE(window_->pumpUntil([&] { return toast_->shownOpacity() > 0; }));
  EXPECT_GT(toast_->shownOpacity(), 0.5) << "ease-out: past half way at half time";
  EXPECT_LT(toast_->shownOpacity(), 1.0);
  advance(milliseconds(100));
  ASSERT_TRUE(window_->pumpUntil([&] { return toast_->shownOpacity() == 1.0; }));
  EXPECT_TRUE(window_->drawsGolden("session_refresh_toast.png"));

  ASSERT_TRUE(window_->tabReaches(toast_->retryButton()));
  EXPECT_EQ(toast_->retryButton().get_accessible()->get_name(), "Retry");
  window_->press(GDK_KEY_Return);
  ASSERT_TRUE(window_->pumpUntil([&] { return !toast_->shape().applies; }));
  // Fading out: the text stays, the button is out of reach.
  EXPECT_EQ(toast_->shape().drawn, RefreshToastNotice::failed);
  EXPECT_EQ(toast_->text().get_text(), "Refresh failed");
  EXPECT_FALSE(toast_->retryButton().get_can_focus());
  ASSERT_TRUE(untilReal([&] { return status().lastSuccessManual && !status().attemptId; }));
  advance(milliseconds(200));
  ASSERT_TRUE(window_->pumpUntil([&] { return toast_->shownOpacity() == 0.0; }));
}

}  // namespace
}  // namespace vessa
