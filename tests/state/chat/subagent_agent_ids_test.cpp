/*
 * Checks that the map from tool use id to sub-agent id follows the meta files that a host reached
 * over ssh keeps beside a transcript. The tests write those files into the sshd fixture's home,
 * watch the provider and collect the distinct values in `seen_`. The first value is always empty;
 * later ones need a poll of the host, which waits while the application is hidden.
 */
#include "state/chat/subagent_agent_ids.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "state/app_core/app_visibility.h"

namespace vessa {
namespace {

const std::string kHost = "build-box";

// A Claude session on a private sshd whose sub-agent meta files the test
// writes, watched as a chat's sub-agent cards watch it.
class SubagentAgentIdsTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    runOverrides_.push_back(appVisibleProvider.overrideWithValue(visible_));
    SshdHostsFixture::SetUp();
    // A skip in the base SetUp() returns only from that function, so this one has to stop by
    // itself before it adds a host.
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
    std::filesystem::create_directories(subagents());
  }
  void TearDown() override {
    // The subscription belongs to the base fixture's container, so it is closed before the base
    // takes its things down.
    watch_.close();
    SshdHostsFixture::TearDown();
  }

  std::filesystem::path transcript() const { return sshd_->home() / "p" / "s.jsonl"; }
  std::filesystem::path subagents() const { return sshd_->home() / "p" / "s" / "subagents"; }
  // The agent id stands only in the file name and the tool use id only in the content:
  // writeMeta("a1", "toolu_1") writes agent-a1.meta.json and should yield the entry toolu_1 -> a1.
  void writeMeta(const std::string& agentId, const std::string& toolUseId) {
    std::ofstream(subagents() / ("agent-" + agentId + ".meta.json")) << R"({"toolUseId": ")" + toolUseId + R"("})";
  }

  void watch(const TranscriptKey& key) {
    watch_ = real_->listen(
        subagentAgentIdsProvider(key),
        [this](const auto&, const AsyncValue<SubagentMeta>& next) {
          if (next.hasError()) errors_++;
          // This compares pointers, so a value that was emitted again as a new object counts even
          // when its content is equal. That is what lets the size of `seen_` prove that quiet
          // rounds emit nothing.
          if (next.hasValue() && next.sharedValue() != last_) seen_.push_back(*next.sharedValue());
          last_ = next.sharedValue();
        },
        true);
  }

  // Polls run to their end, host commands included, while the virtual clock
  // moves from timer to timer; a poll that waits for visibility has none.
  void letTimePass(Duration span) {
    const MonoTime until = clock().monotonicNow() + span;
    ASSERT_TRUE(runUntil(
        [&] {
          // The second condition ends the wait early when no host command is running and no timer
          // is set, because nothing would then move the virtual clock to `until`.
          return clock().monotonicNow() >= until || (loop().externalWork() == 0 && !clock().nextDue());
        },
        span + seconds(10)));
  }

  std::shared_ptr<ValueNotifier<bool>> visible_ = std::make_shared<ValueNotifier<bool>>(true);
  test::SshdFixture* sshd_ = nullptr;
  ProviderSubscription watch_;
  std::vector<SubagentMeta> seen_;
  std::shared_ptr<const SubagentMeta> last_;
  int errors_ = 0;
};

TEST_F(SubagentAgentIdsTest, starts_empty_and_emits_only_when_the_host_files_change) {
  writeMeta("a1", "toolu_1");
  watch({.filePath = transcript().string(), .hostId = kHost});
  // The two minutes are only an upper bound; the wait ends with the second value, the first one
  // read from the host.
  ASSERT_TRUE(runUntil([&] { return seen_.size() == 2; }, minutes(2)));
  EXPECT_EQ(seen_[0], SubagentMeta{});
  EXPECT_EQ(seen_[1].ids, (std::map<std::string, std::string>{{"toolu_1", "a1"}}));

  // Several rounds that find the same files emit nothing.
  letTimePass(seconds(20));
  EXPECT_EQ(seen_.size(), 2u);

  writeMeta("a2", "toolu_2");
  ASSERT_TRUE(runUntil([&] { return seen_.size() == 3; }, minutes(2)));
  EXPECT_EQ(seen_[2].ids, (std::map<std::string, std::string>{{"toolu_1", "a1"}, {"toolu_2", "a2"}}));
  EXPECT_EQ(errors_, 0);
}

TEST_F(SubagentAgentIdsTest, a_host_that_cannot_be_reached_keeps_the_empty_value_without_an_error) {
  watch({.filePath = transcript().string(), .hostId = "never-configured"});
  letTimePass(seconds(30));
  // The one value is the empty starting value, so the failed attempts neither replaced it nor
  // surfaced as errors.
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0], SubagentMeta{});
  EXPECT_EQ(errors_, 0);
}

TEST_F(SubagentAgentIdsTest, asks_the_host_nothing_while_the_application_is_hidden) {
  writeMeta("a1", "toolu_1");
  visible_->setValue(false);
  watch({.filePath = transcript().string(), .hostId = kHost});
  letTimePass(seconds(30));
  EXPECT_EQ(seen_.size(), 1u);

  // Nothing but the visibility changes here, so the second value shows that becoming visible is
  // enough to resume polling.
  visible_->setValue(true);
  ASSERT_TRUE(runUntil([&] { return seen_.size() == 2; }, minutes(2)));
}

}  // namespace
}  // namespace vessa
