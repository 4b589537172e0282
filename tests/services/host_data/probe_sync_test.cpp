#include "services/host_data/probe_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "database/host_data/account_database.h"
#include "services/host_data/probe_errors.h"
#include "services/host_data/probe_http_client.h"
#include "support/failures.h"
#include "support/loop_test.h"
#include "support/probe_api_stand_in.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

const std::string kAccount = "c40e9f7a-5d26-4b1e-9e70-3a6b2c8d1e4f";
const std::string kToken = "probe-token-7f3a";

class ProbeSyncTest : public test::LoopTest {
 protected:
  void SetUp() override {
    replica_ = std::make_shared<AccountDatabase>(dir_ / "replica.db");
    AccountIdentity identity{R"(["http://127.0.0.1","probe-authority-1"])", kAccount};
    run(replica_->bindIdentity(identity));
  }
  void TearDown() override {
    if (sync_) run(sync_->close());
    run(replica_->close());
  }

  ProbeSync& makeSync(const std::string& token = kToken) {
    ProbeSync::Callbacks callbacks;
    callbacks.status = [this](const std::string& line) { statuses_.push_back(line); };
    callbacks.change = [this] { ++changes_; };
    callbacks.deny = [this](bool revoked) { denials_.push_back(revoked); };
    sync_ = ProbeSync::create(probe_.baseUrl(), replica_, kAccount, token, std::move(callbacks));
    return *sync_;
  }
  // Started, with the event stream connected and its first round done.
  ProbeSync& started() {
    auto& sync = makeSync();
    run(sync.start());
    EXPECT_TRUE(waitFor([this] { return count("SYNC_OK reconnect") == 1; }));
    return sync;
  }

  int count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(statuses_.begin(), statuses_.end(),
                                          [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
  }
  // What arrives over a socket unasked (event stream data) is waited for in
  // real time; timers move only when the test advances the clock.
  bool waitFor(const std::function<bool()>& done) {
    return test::runUntilReal(loop(), done, std::chrono::seconds(10));
  }
  Json summary() { return run(replica_->summary(kAccount)); }
  std::string syncFailure(std::string reason = "resume") { return test::messageOf(failureOf(sync_->sync(reason))); }
  void appendSnapshot(const std::string& id) {
    probe_.appendBatch(Json::array({probe_.renderRow(id, "source-" + id, Json{{"title", id}})}));
  }

  test::TempDir dir_;
  test::ProbeApiStandIn probe_{kToken, kAccount};
  std::shared_ptr<AccountDatabase> replica_;
  std::shared_ptr<ProbeSync> sync_;
  std::vector<std::string> statuses_;
  std::vector<bool> denials_;
  int changes_ = 0;
};

TEST_F(ProbeSyncTest, start_pulls_the_journal_one_batch_per_page_then_follows_hints) {
  appendSnapshot("a");
  appendSnapshot("b");
  started();
  ASSERT_FALSE(statuses_.empty());
  EXPECT_EQ(statuses_.front(),
            "SYNC_OK startup "
            R"({"chat_render_snapshots":2,"projects":0,"ideas":0,"pinned_paths":0,"starred_sessions":0,)"
            R"("navigation_project_states":0,"composer_drafts":0,"pinned_links":0,"browser_navigation_states":0,)"
            R"("new_session_defaults":0,"profiles":0,"epoch":"epoch-1","cursor":"2"})");
  EXPECT_EQ(probe_.requests()[0], "/account/sync?account_id=" + kAccount + "&after=0&limit=1&schema_version=2");
  EXPECT_EQ(probe_.requests()[1], "/account/sync?account_id=" + kAccount + "&after=1&limit=1&schema_version=2");
  EXPECT_EQ(probe_.requests()[2], "/account/events?account_id=" + kAccount + "&after=2&schema_version=2");
  EXPECT_EQ(probe_.requestsTo("/account/events"), 1);
  EXPECT_EQ(count("SSE_CONNECTED"), 1);

  appendSnapshot("c");
  probe_.sendEvent("", R"({"seq":"3"})");
  ASSERT_TRUE(waitFor([this] { return count("SYNC_OK hint") == 1; }));
  EXPECT_EQ(summary()["cursor"], "3");
  EXPECT_EQ(summary()["chat_render_snapshots"], 3);
}

TEST_F(ProbeSyncTest, a_hint_during_a_round_makes_that_round_run_once_more) {
  auto& sync = started();
  appendSnapshot("a");
  probe_.beforeAnswering("/account/sync", [this] { probe_.sendEvent("update", R"({"seq":"1"})"); });
  await(sync.sync("resume"));
  EXPECT_EQ(count("SYNC_OK resume"), 2);
  EXPECT_EQ(count("SYNC_OK hint"), 0);
  EXPECT_EQ(summary()["cursor"], "1");
}

TEST_F(ProbeSyncTest, polls_every_300_seconds_after_a_round) {
  started();
  appendSnapshot("a");
  advance(seconds(299));
  EXPECT_EQ(count("SYNC_OK poll"), 0);
  advance(seconds(1));
  ASSERT_TRUE(waitFor([this] { return count("SYNC_OK poll") == 1; }));
  EXPECT_EQ(summary()["cursor"], "1");
  advance(seconds(300));
  ASSERT_TRUE(waitFor([this] { return count("SYNC_OK poll") == 2; }));
}

TEST_F(ProbeSyncTest, pages_the_sync_cannot_use_fail_the_round_without_denying) {
  auto& sync = started();
  const Json stuck{{"scope", "account"}, {"account_id", kAccount}, {"schema_version", 2}, {"epoch", "epoch-1"},
                   {"batches", Json::array()}, {"has_more", true}, {"next_cursor", "0"}};
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {200, toJsonText(stuck), "Non-progressing page"},
      {403, "forbidden", "Sync HTTP 403"},
      {403, R"({"error":"forbidden"})", "Sync HTTP 403"},
      {500, "{}", "Sync HTTP 500"},
  };
  for (const auto& [status, body, expected] : cases) {
    SCOPED_TRACE(body);
    probe_.answerNext("/account/sync", status, body);
    EXPECT_EQ(syncFailure(), expected);
  }
  EXPECT_TRUE(denials_.empty());
  EXPECT_FALSE(sync.isClosed());
  EXPECT_EQ(summary()["epoch"], "epoch-1");
}

TEST_F(ProbeSyncTest, a_malformed_event_breaks_the_stream_and_it_reconnects_after_5_seconds) {
  started();
  probe_.sendEvent("", "not json");
  ASSERT_TRUE(waitFor([this] { return count("SSE_DISCONNECTED ") == 1; }));
  EXPECT_EQ(statuses_.back(), "SSE_DISCONNECTED format");
  advance(seconds(4));
  EXPECT_EQ(probe_.requestsTo("/account/events"), 1);
  advance(seconds(1));
  ASSERT_TRUE(waitFor([this] { return count("SSE_CONNECTED") == 2; }));
  EXPECT_EQ(probe_.requestsTo("/account/events"), 2);
}

TEST_F(ProbeSyncTest, a_host_cannot_hand_over_more_than_the_caps) {
  started();
  probe_.answerNext("/account/sync", 200, std::string(kMaxProbeBodyBytes + 1, ' '));
  EXPECT_EQ(syncFailure(), "probe answer too large");
  probe_.sendRaw("data: " + std::string(kMaxProbeEventBytes + 1, 'x'));
  ASSERT_TRUE(waitFor([this] { return count("SSE_DISCONNECTED ") == 1; }));
  EXPECT_EQ(statuses_.back(), "SSE_DISCONNECTED probe-io");
}

TEST_F(ProbeSyncTest, an_access_revoked_event_without_data_empties_the_replica_for_good) {
  appendSnapshot("a");
  auto& sync = started();
  ASSERT_EQ(summary()["chat_render_snapshots"], 1);
  probe_.sendEvent("access_revoked", "");
  ASSERT_TRUE(waitFor([this] { return count("ACCESS_REVOKED cache_cleared") == 1; }));
  EXPECT_EQ(denials_, std::vector<bool>{true});
  EXPECT_EQ(summary()["chat_render_snapshots"], 0);
  EXPECT_EQ(summary()["cursor"], "0");
  EXPECT_TRUE(sync.isClosed());
  const auto requests = probe_.requests().size();
  await(sync.sync("resume"));
  advance(seconds(900));
  EXPECT_EQ(probe_.requests().size(), requests);
}

TEST_F(ProbeSyncTest, a_refused_token_keeps_the_replica_and_a_revocation_clears_it) {
  struct Case {
    int status;
    std::string body;
    bool revoked;
    std::string line;
    int rowsAfter;
  };
  const std::vector<Case> cases = {
      {401, R"({"error":"unauthorized"})", false, "UNAUTHORIZED cache_sealed", 1},
      {403, R"({"error":"access_revoked"})", true, "ACCESS_REVOKED cache_cleared", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    probe_.clearDenial();
    probe_.resetJournal("epoch-" + std::to_string(c.status));
    run(replica_->clearScope(kAccount));
    statuses_.clear();
    denials_.clear();
    appendSnapshot("a");
    auto& sync = started();
    probe_.denyWith(c.status, c.body);
    auto error = failureOf(sync.sync("resume"));
    ASSERT_NE(errorAs<ProbeAccessException>(error), nullptr) << test::messageOf(error);
    EXPECT_EQ(errorAs<ProbeAccessException>(error)->revoked(), c.revoked);
    EXPECT_EQ(statuses_.back(), c.line);
    EXPECT_EQ(denials_, std::vector<bool>{c.revoked});
    EXPECT_EQ(summary()["chat_render_snapshots"], c.rowsAfter);
    run(sync.close());
  }
}

TEST_F(ProbeSyncTest, a_wrong_token_fails_start_as_unauthorized) {
  auto& sync = makeSync("another-token");
  auto error = failureOf(sync.start());
  ASSERT_NE(errorAs<ProbeAccessException>(error), nullptr) << test::messageOf(error);
  EXPECT_EQ(test::messageOf(error), "unauthorized");
  EXPECT_EQ(statuses_, std::vector<std::string>{"UNAUTHORIZED cache_sealed"});
  EXPECT_EQ(probe_.requestsTo("/account/events"), 0);
}

}  // namespace
}  // namespace vessa
