/*
 * Reads a host's rate limits through rateLimitsProvider, from account files placed in the fixture
 * host's home. Each account succeeds or fails by itself within one result, while a missing link
 * fails the whole read. Only a completed read reaches the cache.
 */
#include "state/agent_control/rate_limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

using RateLimitsTest = test::SshdHostsFixture;

TEST_F(RateLimitsTest, reads_each_account_of_a_host_and_keeps_the_last_read) {
  auto& box = addHost("box");
  // A rollout as Codex writes it; no Claude sign-in and no Z.ai key here.
  std::filesystem::create_directories(box.home() / ".codex/sessions/2026/12/18");
  std::ofstream(box.home() / ".codex/sessions/2026/12/18/rollout-a.jsonl")
      << R"({"timestamp":"2026-12-18T12:00:00Z","payload":{"type":"token_count","rate_limits":)"
      << R"({"primary":{"used_percent":25,"window_minutes":300,"resets_at":1766066400}}}})" << "\n";
  handleOf("box");

  auto subscription = real_->listen(rateLimitsProvider("box"), [](const auto&, const auto&) {});
  auto limits = await(real_->read(rateLimitsProvider("box").future()));
  EXPECT_EQ(limits.claudeError, "Claude Code sign-in not found on host");
  EXPECT_EQ(limits.zaiError, "Z.ai API key not found on host");
  // The two accounts that are missing carry an error text and no value, and do not stop the third
  // from being read.
  EXPECT_FALSE(limits.claude || limits.zai);
  ASSERT_TRUE(limits.codex);
  ASSERT_TRUE(limits.codex->session);
  EXPECT_EQ(limits.codex->session->usedPercent, 25);
  EXPECT_EQ(limits.codex->session->resetsAt, Instant::fromSecondsSinceEpoch(1766066400, true));
  // The observation time is the rollout line's own timestamp, not the time of the read.
  EXPECT_EQ(limits.codex->observedAt, Instant::parseIso8601("2026-12-18T12:00:00Z"));
  EXPECT_EQ(real_->read(rateLimitsCacheProvider)->lastFor("box"), limits);
}

TEST_F(RateLimitsTest, a_host_without_a_link_fails_and_leaves_the_cache_alone) {
  // A configured host whose server is down and an id with no configuration must end in the same
  // error.
  addHost("stopped").stop();
  for (const char* hostId : {"stopped", "never-configured"}) {
    SCOPED_TRACE(hostId);
    auto subscription = real_->listen(rateLimitsProvider(hostId), [](const auto&, const auto&) {});
    auto reading = real_->read(rateLimitsProvider(hostId).future());
    // Waits for completion instead of awaiting the value, because the error itself is examined
    // below.
    ASSERT_TRUE(runUntil([&] { return reading.isCompleted(); }, minutes(5)));
    ASSERT_TRUE(reading.hasError());
    const std::exception_ptr error = reading.error();
    const auto* notConnected = errorAs<StateError>(error);
    ASSERT_NE(notConnected, nullptr) << describeError(error);
    EXPECT_EQ(notConnected->message(), "Host not connected");
    EXPECT_EQ(real_->read(rateLimitsCacheProvider)->lastFor(hostId), std::nullopt);
  }
}

}  // namespace
}  // namespace vessa
