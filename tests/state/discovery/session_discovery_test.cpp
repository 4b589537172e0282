/*
 * Runs session discovery against a private sshd and checks what it publishes and what it leaves on
 * disk. Transcripts are written as files into the fake agent home, the key and host row go in
 * through container_, and the refresh and the reads of its result go through real_. A refresh
 * returns the sessions it found, while their activity is read from the live activity provider. The
 * second test stops the sshd first and expects an error and an empty activity map.
 */
#include "state/discovery/session_discovery.h"

#include <gtest/gtest.h>

#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/discovery/host_session_indexes.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/discovery/live_session_activity.h"
#include "support/claude_transcript_lines.h"
#include "support/host_script_harness.h"
#include "support/sshd_fixture.h"
#include "../connection/connection_fixture.h"

namespace vessa {
namespace {

using test::claudePromptLine;
using test::claudeReplyLine;

constexpr long long kStart = 1767225600;  // the virtual wall clock's start
const std::string kProject = "/srv/app";
const std::string kDone = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kBusy = "0a1b2c3d-0000-4000-8000-00000000000b";

// A saved host served by a private sshd whose home is a fake agent home,
// reached through the container's real connection registry.
class SessionDiscoveryTest : public test::ConnectionFixture {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from here, before the base is set up, and TearDown still runs. That is
    // why TearDown tests real_ and container_ before using them.
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    ConnectionFixture::SetUp();
    sshd_ = std::make_unique<test::SshdFixture>(test::SshdOptions{.sessionHome = host_.home()});
    real_.emplace(realConnectorOverrides());
    machines_.add({});
    users_.add(AuthUser{"user-1"});
    HostConfig host = sshd_->hostConfig();
    // The refreshes, the stored key and the activity keys all name the host by this id, so it is
    // set before the key and the row are written.
    host.id = "build-box";
    run(container_->read(keyStoreProvider)->write(host.id, sshd_->privateKey()));
    run(container_->read(databaseProvider)->upsertSshHost(host));
  }
  void TearDown() override {
    if (real_) {
      // Connections are closed while the sshd is still running; the server goes only after the
      // container that talks to it.
      real_->read(connectionManagerProvider)->disposeAll();
      real_.reset();
    }
    sshd_.reset();
    if (container_) ConnectionFixture::TearDown();
  }

  void write(const std::string& id, const std::string& content, long long mtime) {
    // The directory name is derived from kProject, the same path that refresh() asks about. A
    // transcript written anywhere else would not belong to the project being refreshed.
    host_.writeFile(std::filesystem::path(".claude/projects") / claudeProjectDirName(kProject) / (id + ".jsonl"),
                    content, mtime);
  }
  SessionDiscoveryResult refresh() {
    auto discovery = real_->read(sessionDiscoveryProvider);
    return run(discovery->refresh(ProjectSessionsRefresh{.hostId = "build-box", .projectPath = kProject}));
  }
  const SessionActivity* liveActivity(const std::string& id) {
    const auto live = real_->read(liveSessionActivityProvider);
    const auto found = live->find(AgentSessionKey{.agent = AgentKind::claude, .hostId = "build-box", .sessionId = id});
    // The pointer reaches into the published map, so fetch it again after a refresh instead of
    // keeping the old one.
    return found == live->end() ? nullptr : &found->second;
  }

  test::TempDir root_;
  test::FakeAgentHost host_{root_.path()};
  std::unique_ptr<test::SshdFixture> sshd_;
  std::optional<ProviderContainer> real_;
};

TEST_F(SessionDiscoveryTest, a_refresh_over_the_hosts_connection_publishes_activity_and_stores_the_index) {
  // The mtime given is the time of the last line. This transcript ends in a reply, 840 s before
  // the start, and counts as completed; the other ends in a prompt nobody has answered and counts
  // as working.
  write(kDone, claudePromptLine("Ship the release", kStart - 900) + claudeReplyLine("Shipped", kStart - 840), kStart - 840);
  write(kBusy, claudePromptLine("Build it", kStart - 60), kStart - 60);
  int changes = 0;
  auto subscription = real_->listen(liveSessionActivityProvider, [&](const auto&, const auto&) { ++changes; });

  const SessionDiscoveryResult result = refresh();
  ASSERT_EQ(result.sessions.size(), 2u);
  EXPECT_EQ(changes, 1) << "one change for the whole round";
  const SessionActivity* done = liveActivity(kDone);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->state, SessionActivityState::completed);
  EXPECT_EQ(done->replyPreview, "Shipped");
  const SessionActivity* busy = liveActivity(kBusy);
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->state, SessionActivityState::working);
  EXPECT_EQ(busy->at, Instant::fromSecondsSinceEpoch(kStart - 60, true).toLocal());

  // The index lands in the container's one raw transcript store, on disk.
  EXPECT_EQ(real_->read(rawTranscriptStoreProvider)->cachedRawEpoch(hostSessionCacheKey("build-box")), 1);
  // A separate store object over the same directory has to find the index in the files, which
  // shows that it was written and not just held in memory.
  SessionIndexStore reread(std::make_shared<RawTranscriptStore>(directory_ / "support" / "agent_raw"));
  const SessionIndexPtr stored = run(reread.read("build-box", kProject, {}));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->entries.size(), 2u);

  // The session finished: the next round moves the published activity on.
  write(kBusy, claudePromptLine("Build it", kStart - 60) + claudeReplyLine("Built", kStart + 20), kStart + 20);
  // The reply is stamped 20 s after the start, so 30 s puts the clock past it before the next
  // round.
  advance(seconds(30));
  refresh();
  busy = liveActivity(kBusy);
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->state, SessionActivityState::completed);
  EXPECT_EQ(busy->replyPreview, "Built");
}

TEST_F(SessionDiscoveryTest, a_host_that_cannot_be_reached_publishes_nothing) {
  sshd_->stop();
  auto discovery = real_->read(sessionDiscoveryProvider);
  // Started and polled, not passed to run(), because the failure is the expected result and its
  // error is examined below.
  auto refreshing = discovery->refresh(ProjectSessionsRefresh{.hostId = "build-box", .projectPath = kProject}).start();
  ASSERT_TRUE(runUntil([&] { return refreshing.isCompleted(); }, minutes(5)));
  ASSERT_TRUE(refreshing.hasError());
  const std::exception_ptr error = refreshing.error();
  const auto* notConnected = errorAs<StateError>(error);
  ASSERT_NE(notConnected, nullptr) << describeError(error);
  EXPECT_EQ(notConnected->message(), "Host not connected");
  EXPECT_TRUE(real_->read(liveSessionActivityProvider)->empty());
}

}  // namespace
}  // namespace vessa
