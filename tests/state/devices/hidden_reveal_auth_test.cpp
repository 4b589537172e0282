#include "state/devices/hidden_reveal_auth.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/event_loop.h"
#include "support/loop_test.h"
#include "support/pkexec_stand_in.h"

namespace vessa {
namespace {

// The polkit check through a stand-in pkexec; the answers the other device
// would get are recorded, as the signalling has no channel yet.
class HiddenRevealAuthTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{hiddenRevealReplyProvider.overrideWith([this](Ref) {
      return std::make_shared<const HiddenRevealReply>([this](std::string id, bool approve) -> Task<bool> {
        replies_.emplace_back(std::move(id), approve);
        co_return true;
      });
    })});
    keep_ = container_->listen(hiddenRevealAuthProvider, [](const auto&, const auto&) {});
  }
  void TearDown() override {
    keep_ = {};
    container_.reset();
  }
  std::shared_ptr<HiddenRevealAuth> auth() { return container_->read(hiddenRevealAuthProvider.notifier()); }
  std::optional<HiddenRevealIncoming> pending() { return *container_->read(hiddenRevealAuthProvider); }
  HiddenRevealIncoming request(std::string id, Duration validFor = seconds(60)) {
    return {std::move(id), std::string("Phone"),
            loop().clock().now() + std::chrono::duration_cast<std::chrono::microseconds>(validFor)};
  }

  std::optional<ProviderContainer> container_;
  ProviderSubscription keep_;
  std::vector<std::pair<std::string, bool>> replies_;
};

TEST_F(HiddenRevealAuthTest, a_verified_user_approves_once_and_the_same_request_is_not_taken_again) {
  test::PkexecStandIn pkexec(0);
  auth()->receive(request("r1"));
  EXPECT_TRUE(run(auth()->approveIncoming("r1")));
  EXPECT_EQ(pkexec.callsMade(), "/bin/true\n");
  EXPECT_EQ(replies_, (std::vector<std::pair<std::string, bool>>{{"r1", true}}));
  EXPECT_EQ(pending(), std::nullopt);
  auth()->receive(request("r1"));
  EXPECT_EQ(pending(), std::nullopt) << "an answered request delivered again";
}

TEST_F(HiddenRevealAuthTest, nothing_is_approved_without_a_verified_user_a_live_request_or_a_delivered_answer) {
  test::PkexecStandIn pkexec(126);
  auth()->receive(request("dismissed"));
  EXPECT_FALSE(run(auth()->approveIncoming("dismissed")));
  EXPECT_TRUE(replies_.empty());
  EXPECT_EQ(pending()->requestId, "dismissed") << "the user may try again";

  pkexec.answer(0);
  auth()->receive(request("late", seconds(5)));
  advance(seconds(6));
  EXPECT_FALSE(run(auth()->approveIncoming("late")));
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_EQ(pkexec.callsMade(), "/bin/true\n") << "an expired request asks nobody";

  auth()->receive(request("newer"));
  EXPECT_FALSE(run(auth()->approveIncoming("older"))) << "the dialog's request was replaced";
  EXPECT_EQ(pending()->requestId, "newer");
  EXPECT_TRUE(replies_.empty());
}

TEST_F(HiddenRevealAuthTest, without_a_channel_to_the_other_device_approving_says_no) {
  keep_ = {};
  container_.emplace(std::vector<ProviderOverride>{});
  keep_ = container_->listen(hiddenRevealAuthProvider, [](const auto&, const auto&) {});
  test::PkexecStandIn pkexec(0);
  auth()->receive(request("r1"));
  EXPECT_FALSE(run(auth()->approveIncoming("r1")));
}

TEST_F(HiddenRevealAuthTest, declining_answers_the_request_seen_and_leaves_a_newer_one_pending) {
  auth()->receive(request("first"));
  auth()->receive(request("second"));
  run(auth()->declineIncoming("first"));
  EXPECT_EQ(pending()->requestId, "second");
  run(auth()->declineIncoming("second"));
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_EQ(replies_, (std::vector<std::pair<std::string, bool>>{{"first", false}, {"second", false}}));
}

}  // namespace
}  // namespace vessa
