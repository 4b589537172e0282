/*
 * Follows the transport state of a session list over a real sshd, from the first loading value to
 * a settled or failed round. One test lets the host answer; the other stops sshd and compares a
 * run with nothing stored to one with a stored index.
 */
#include "state/session_list/session_list_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "services/discovery/session_index_store.h"
#include "state/discovery/session_discovery.h"
#include "state/session_refresh/session_refresh_status.h"
#include "../agent_sessions/agent_sessions_fixture.h"

namespace vessa {
namespace {

// The transport of the fixture's project over a real sshd, as the list
// views would watch it.
class SessionListTransportTest : public test::AgentSessionsFixture {
 protected:
  // Starts a new record of the values shown. The closing true asks for the value at hand straight
  // away, which the first test needs, since it reads the front entry without waiting.
  void follow() {
    shownTransports_.clear();
    transportWatch_ = real_->listen(
        sessionListTransportProvider(key()),
        [this](const auto&, const std::shared_ptr<const SessionListTransport>& next) {
          shownTransports_.push_back(*next);
        },
        true);
  }
  SessionListTransport transport() { return *real_->read(sessionListTransportProvider(key())); }
  void TearDown() override {
    // The callback writes into this fixture, so it is closed before the base takes the run down.
    transportWatch_.close();
    test::AgentSessionsFixture::TearDown();
  }

  ProviderSubscription transportWatch_;
  std::vector<SessionListTransport> shownTransports_;
};

TEST_F(SessionListTransportTest, a_reachable_host_shows_its_link_and_a_settled_round) {
  writeFinishedClaude("0a1b2c3d-0000-4000-8000-0000000000b1", "Ship it", kStart - 600);
  follow();
  ASSERT_FALSE(shownTransports_.empty());
  EXPECT_TRUE(shownTransports_.front().initialLoading) << "nothing to show before the first list";
  // A success time alone does not mean the round is over; an attempt or a check may still be
  // running.
  ASSERT_TRUE(untilReal([&] {
    const auto now = transport();
    return now.refresh.lastSuccessAtMs && !now.refresh.attemptId && !now.checking;
  }));
  const SessionListTransport settled = transport();
  EXPECT_EQ(settled.connPhase, ConnPhase::connected);
  EXPECT_FALSE(settled.initialLoading || settled.stale || settled.failure);
  EXPECT_FALSE(settled.refresh.lastFailure);
}

TEST_F(SessionListTransportTest, a_host_that_never_connects_fails_the_listing_or_marks_a_stored_list_stale) {
  sshd_->stop();
  struct Case {
    const char* name;
    bool stored;
    // With nothing stored the listing itself fails. With an index stored there is still a list to
    // show, so it is marked stale and the cause appears only in refresh.lastFailure.
    std::optional<SessionListTransportFailure> failure;
    bool stale;
  };
  const Case cases[] = {
      {"nothing stored", false, SessionListTransportFailure::hostNotConnected, false},
      {"an index stored", true, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartRun();
    if (c.stored) {
      auto index = std::make_shared<SessionIndex>();
      SessionIndexEntry entry =
          test::indexEntryAt(AgentKind::claude, "0a1b2c3d-0000-4000-8000-0000000000b2", kStart * 1000);
      index->entries.put(entry.ref.indexKey(), std::make_shared<const SessionIndexEntry>(entry));
      // Written before follow(), so the stored list is there when the transport is first watched.
      run(real_->read(sessionIndexStoreProvider)->write(kHost, kProject, index, {}));
    }
    follow();
    ASSERT_TRUE(runUntil(
        [&] {
          const auto now = transport();
          return now.refresh.lastFailure && !now.refresh.attemptId && (now.failure || now.stale);
        },
        minutes(5)));
    const SessionListTransport failed = transport();
    EXPECT_EQ(failed.failure, c.failure);
    EXPECT_EQ(failed.stale, c.stale);
    EXPECT_FALSE(failed.initialLoading);
    EXPECT_EQ(failed.refresh.lastFailure, SessionListTransportFailure::hostNotConnected);
    EXPECT_NE(failed.connPhase, ConnPhase::connected);
    // The watch belongs to the current run, so it is closed before the next case restarts.
    transportWatch_.close();
  }
}

}  // namespace
}  // namespace vessa
