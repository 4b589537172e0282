#include "services/host_data/host_data_experiment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "database/host_data/account_database.h"
#include "services/host_data/probe_errors.h"
#include "support/failures.h"
#include "support/loop_test.h"
#include "support/probe_api_stand_in.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

const std::string kAccount = "c40e9f7a-5d26-4b1e-9e70-3a6b2c8d1e4f";
const std::string kToken = "probe-token-7f3a";
const std::string kTranscript = "/home/me/.claude/projects/p/chat-a.jsonl";

// What a watch has seen so far.
struct WatchLog {
  std::vector<Json> snapshots;
  std::vector<std::string> errors;
  bool done = false;
  // Declared last, so it is destroyed before the vectors and the flag its callbacks write to.
  StreamSubscription subscription;

  // The callbacks capture `this`, so a log must not be moved or copied while it follows a stream.
  // An error is only recorded; `done` is set separately, which lets tests tell a failed refresh
  // from a stream that ended.
  void follow(const Stream<Json>& stream) {
    subscription = stream.listen([this](const Json& snapshot) { snapshots.push_back(snapshot); },
                                 [this](std::exception_ptr error) { errors.push_back(test::messageOf(error)); },
                                 [this] { done = true; });
  }
};

class HostDataExperimentTest : public test::LoopTest {
 protected:
  // Runs after the test body, when the body's local logs are already gone. A test that closed the
  // experiment without resetting the pointer has close() called a second time here.
  void TearDown() override {
    if (experiment_) run(experiment_->close());
  }

  Json binding(const std::string& filePath, const std::string& sourceId) const {
    return Json{{"host_id", "host-1"}, {"agent", "claude"}, {"file_path", filePath}, {"source_id", sourceId}};
  }
  Json config(Json bindings) const {
    return Json{{"account_id", kAccount},
                {"source_bindings", std::move(bindings)},
                {"token", kToken},
                {"base_url", probe_.baseUrl()}};
  }
  std::filesystem::path configPath() const { return dir_ / kHostDataExperimentConfigFile; }
  // Removing the old entry first matters after the symlink case: the link itself goes, and the new
  // content does not land in its target. The chmod then sets the exact mode, whatever the umask
  // gave the new file.
  void writeConfig(const Json& content, mode_t mode = 0600) {
    std::filesystem::remove(configPath());
    std::ofstream(configPath()) << content.dump();
    ::chmod(configPath().c_str(), mode);
  }
  HostDataExperimentOptions options() const { return HostDataExperimentOptions{dir_.path(), kAccount}; }
  std::string openFailure(const std::string& account = kAccount) {
    return test::messageOf(failureOf(HostDataExperiment::open(account, options())));
  }
  // The reference points into experiment_, so it dangles once that pointer is reset or given
  // another experiment.
  HostDataExperiment& opened() {
    experiment_ = run(HostDataExperiment::open(kAccount, options()));
    return *experiment_;
  }
  // Events reach only a listener whose stream the host already serves.
  void sendEvent(const std::string& name, const std::string& data) {
    // An assertion in a helper returns from the helper only: if no stream opens, the event is not
    // sent and the test body carries on to its own wait.
    ASSERT_TRUE(waitFor([this] { return probe_.openEventStreams() == 1; }));
    probe_.sendEvent(name, data);
  }
  // The row id depends on the source alone. A second append for source-a reuses snap-source-a, and
  // the watch is expected to show the newer title in place of the older one.
  void appendSnapshot(const std::string& sourceId, const std::string& title) {
    probe_.appendBatch(Json::array({probe_.renderRow("snap-" + sourceId, sourceId, Json{{"title", title}})}));
  }
  bool waitFor(const std::function<bool()>& done) {
    return test::runUntilReal(loop(), done, std::chrono::seconds(10));
  }

  // Destruction runs in reverse, so the experiment is released before the probe it talks to and
  // the folder that holds its files.
  test::TempDir dir_;
  test::ProbeApiStandIn probe_{kToken, kAccount};
  std::shared_ptr<HostDataExperiment> experiment_;
};

TEST_F(HostDataExperimentTest, another_account_is_refused_before_the_configuration_is_read) {
  EXPECT_EQ(openFailure("5b1d4c2e-0000-4000-8000-000000000000"),
            "Host data experiment is restricted to the configured account");
  // No configuration was written, so the right account gets as far as the missing file, while the
  // other account above was turned away before that.
  EXPECT_EQ(openFailure(), "Cannot read the host data experiment configuration: No such file or directory");
}

TEST_F(HostDataExperimentTest, only_a_private_configuration_naming_the_account_and_exact_bindings_opens) {
  const auto message = "The host data experiment configuration must be a regular file of this user with mode 0600";
  // 0640 adds read for the group and 0604 read for others; either bit alone is enough for a
  // refusal.
  writeConfig(config(Json::array()), 0640);
  EXPECT_EQ(openFailure(), message);
  writeConfig(config(Json::array()), 0604);
  EXPECT_EQ(openFailure(), message);
  writeConfig(config(Json::array()));
  // The file behind the link has valid content and mode 0600, so the link is the only reason left
  // to refuse it.
  std::filesystem::rename(configPath(), dir_ / "elsewhere.json");
  std::filesystem::create_symlink(dir_ / "elsewhere.json", configPath());
  // Only the start of the message is matched, unlike the exact comparisons around it.
  EXPECT_NE(openFailure().find("Cannot read the host data experiment configuration"), std::string::npos);

  Json otherAccount = config(Json::array());
  otherAccount["account_id"] = "someone-else";
  Json noBindings = config(Json::array());
  noBindings.erase("source_bindings");
  const std::vector<std::pair<Json, std::string>> cases = {
      {otherAccount, "Experiment config account mismatch"},
      {noBindings, "Exact source bindings are required"},
      {config(Json{{"host_id", "h"}}), "Exact source bindings are required"},
      {config(Json::array({binding("", "source-a")})), "Invalid source binding"},
      {config(Json::array({Json("host-1")})), "Invalid source binding"},
  };
  for (const auto& [content, expected] : cases) {
    writeConfig(content);
    EXPECT_EQ(openFailure(), expected) << content.dump();
  }
  // Every refusal above came from the local checks, before a single request reached the probe.
  EXPECT_EQ(probe_.requests().size(), 0u);
}

TEST_F(HostDataExperimentTest, a_watch_needs_exactly_one_binding_of_the_same_chat) {
  // The transcript is bound twice, which makes it ambiguous, while /other.jsonl is bound once. The
  // cases below then miss that one binding by agent, by host or by account.
  writeConfig(config(Json::array({binding(kTranscript, "source-a"), binding(kTranscript, "source-b"),
                                  binding("/other.jsonl", "source-c")})));
  auto& experiment = opened();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{kAccount, "claude", kTranscript, "host-1"}, "No unique exact source binding for this session"},
      {{kAccount, "codex", "/other.jsonl", "host-1"}, "No unique exact source binding for this session"},
      {{kAccount, "claude", "/other.jsonl", "host-2"}, "No unique exact source binding for this session"},
      {{"someone-else", "claude", "/other.jsonl", "host-1"}, "Snapshot account mismatch"},
  };
  for (const auto& [key, expected] : cases) {
    WatchLog watch;
    watch.follow(experiment.watchSnapshot(key[0], key[1], key[2], key[3]));
    ASSERT_TRUE(waitFor([&watch] { return watch.done; }));
    // Comparing the whole list also proves that the stream gave exactly one error before it ended.
    EXPECT_EQ(watch.errors, std::vector<std::string>{expected});
  }
  writeConfig(config(Json::array()));
  run(experiment.close());
  // This assignment replaces the experiment that the `experiment` reference named, so the rest of
  // the test goes through experiment_.
  experiment_ = run(HostDataExperiment::open(kAccount, options()));
  EXPECT_TRUE(experiment_->sourceBindings().empty());
  WatchLog empty;
  empty.follow(experiment_->watchSnapshot(kAccount, "claude", "/other.jsonl", "host-1"));
  ASSERT_TRUE(waitFor([&empty] { return empty.done; }));
  EXPECT_EQ(empty.errors, std::vector<std::string>{"No unique exact source binding for this session"});
}

TEST_F(HostDataExperimentTest, a_watch_emits_after_every_sync_and_reports_failures_as_events) {
  writeConfig(config(Json::array({binding(kTranscript, "source-a")})));
  auto& experiment = opened();
  WatchLog watch;
  watch.follow(experiment.watchSnapshot(kAccount, "claude", kTranscript, "host-1"));
  // The journal is still empty, so the first refresh finds no snapshot for the source. That is an
  // error event, and the same watch goes on to deliver snapshots.
  ASSERT_TRUE(waitFor([&watch] { return !watch.errors.empty(); }));
  EXPECT_EQ(watch.errors.front(), "Expected one Host render snapshot for bound source");

  appendSnapshot("source-a", "first");
  run(experiment.requestSync());
  ASSERT_TRUE(waitFor([&watch] { return !watch.snapshots.empty(); }));
  EXPECT_EQ(watch.snapshots.back(), (Json{{"title", "first"}}));

  appendSnapshot("source-a", "second");
  // No requestSync here: the event alone has to bring the second row in.
  sendEvent("", R"({"seq":"2"})");
  ASSERT_TRUE(waitFor([&watch] { return watch.snapshots.back() == Json{{"title", "second"}}; }));

  // The list already holds the error from the empty journal, so the wait looks for growth and not
  // for a first entry.
  const auto errorsBefore = watch.errors.size();
  probe_.answerNext("/account/sync", 500, "{}");
  // The caller of requestSync gets the HTTP status, while the watch and syncError() get a general
  // text.
  EXPECT_EQ(test::messageOf(failureOf(experiment.requestSync())), "Sync HTTP 500");
  ASSERT_TRUE(waitFor([&] { return watch.errors.size() > errorsBefore; }));
  EXPECT_EQ(watch.errors.back(), "Host synchronization unavailable");
  EXPECT_EQ(experiment.syncError(), "Host synchronization unavailable");

  // Nothing was appended since the last snapshot, so growth here shows that a successful sync
  // emits even when the data is unchanged. It also clears syncError().
  const auto snapshotsBefore = watch.snapshots.size();
  run(experiment.requestSync());
  ASSERT_TRUE(waitFor([&] { return watch.snapshots.size() > snapshotsBefore; }));
  EXPECT_EQ(experiment.syncError(), std::nullopt);
  EXPECT_FALSE(watch.done);
}

TEST_F(HostDataExperimentTest, a_denial_fails_every_refresh_and_request_with_the_access_error) {
  writeConfig(config(Json::array({binding(kTranscript, "source-a")})));
  appendSnapshot("source-a", "first");
  auto& experiment = opened();
  WatchLog watch;
  watch.follow(experiment.watchSnapshot(kAccount, "claude", kTranscript, "host-1"));
  ASSERT_TRUE(waitFor([&watch] { return !watch.snapshots.empty(); }));
  sendEvent("access_revoked", "");
  ASSERT_TRUE(waitFor([&watch] { return !watch.errors.empty(); }));
  EXPECT_EQ(watch.errors.back(), "Host account access revoked");
  // Counted after the denial has reached the watch. The equal count below shows that requestSync
  // then fails without asking the host again.
  const auto requests = probe_.requests().size();
  EXPECT_EQ(test::messageOf(failureOf(experiment.requestSync())), "Host account access revoked");
  EXPECT_EQ(probe_.requests().size(), requests);
}

TEST_F(HostDataExperimentTest, a_revocation_during_open_empties_the_replica_the_last_open_bound) {
  writeConfig(config(Json::array({binding(kTranscript, "source-a")})));
  appendSnapshot("source-a", "first");
  opened();
  run(experiment_->close());
  // Dropping the closed experiment leaves TearDown nothing to close, as the next open is meant to
  // fail.
  experiment_.reset();
  probe_.denyWith(403, R"({"error":"access_revoked"})");
  auto error = failureOf(HostDataExperiment::open(kAccount, options()));
  ASSERT_NE(errorAs<ProbeAccessException>(error), nullptr) << test::messageOf(error);
  EXPECT_TRUE(errorAs<ProbeAccessException>(error)->revoked());
  // The failed open returns no object to ask for its file, so the replica is found by its
  // extension. Exactly one is expected, which also shows that the denied open made no second
  // database.
  std::vector<std::filesystem::path> replicas;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / kHostDataExperimentDirectory)) {
    if (entry.path().extension() == ".db") replicas.push_back(entry.path());
  }
  ASSERT_EQ(replicas.size(), 1u);
  AccountDatabase replica(replicas.front());
  EXPECT_EQ(run(replica.renderSnapshotPayloads(kAccount, "source-a")).size(), 0u);
  run(replica.close());
}

TEST_F(HostDataExperimentTest, closing_ends_every_watch_without_an_error) {
  writeConfig(config(Json::array({binding(kTranscript, "source-a"), binding("/b.jsonl", "source-b")})));
  appendSnapshot("source-a", "first");
  appendSnapshot("source-b", "other");
  auto& experiment = opened();
  WatchLog first;
  WatchLog second;
  first.follow(experiment.watchSnapshot(kAccount, "claude", kTranscript, "host-1"));
  second.follow(experiment.watchSnapshot(kAccount, "claude", "/b.jsonl", "host-1"));
  ASSERT_TRUE(waitFor([&] { return !first.snapshots.empty() && !second.snapshots.empty(); }));
  // Both watches share one experiment, yet each gets only the snapshot of its own bound source.
  EXPECT_EQ(second.snapshots.front(), (Json{{"title", "other"}}));
  run(experiment.close());
  ASSERT_TRUE(waitFor([&] { return first.done && second.done; }));
  EXPECT_TRUE(first.errors.empty());
  EXPECT_TRUE(second.errors.empty());
  EXPECT_EQ(test::messageOf(failureOf(experiment.requestSync())), "Host data experiment closed");
  // A watch begun after the close still answers: it reports one error and ends, so a listener is
  // not left waiting.
  WatchLog late;
  late.follow(experiment.watchSnapshot(kAccount, "claude", kTranscript, "host-1"));
  ASSERT_TRUE(waitFor([&] { return late.done; }));
  EXPECT_EQ(late.errors, std::vector<std::string>{"Host data experiment closed"});
}

TEST_F(HostDataExperimentTest, a_host_behind_a_pinned_ssh_tunnel_serves_its_chats) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::SshdFixture sshd;
  // Drops the first four characters, so a text of the form MD5:ab:cd leaves ab:cd for
  // host_key_md5.
  std::string pin = sshd.hostKeyFingerprint("md5").substr(4);
  Json content = config(Json::array({binding(kTranscript, "source-a")}));
  content.erase("base_url");
  content["ssh"] = Json{{"host", sshd.host()},
                        {"port", sshd.port()},
                        {"username", sshd.user()},
                        {"private_key_pem", sshd.privateKey()},
                        {"host_key_md5", pin}};
  content["api_port"] = probe_.port();
  writeConfig(content);
  appendSnapshot("source-a", "first");
  auto& experiment = opened();
  WatchLog watch;
  watch.follow(experiment.watchSnapshot(kAccount, "claude", kTranscript, "host-1"));
  ASSERT_TRUE(waitFor([&watch] { return !watch.snapshots.empty(); }));
  EXPECT_EQ(watch.snapshots.back(), (Json{{"title", "first"}}));
  appendSnapshot("source-a", "second");
  // The event stream has to pass through the tunnel too, not just single requests.
  sendEvent("", R"({"seq":"2"})");
  ASSERT_TRUE(waitFor([&watch] { return watch.snapshots.back() == Json{{"title", "second"}}; }));
  // The sshd is local to this body and is destroyed before TearDown runs, so the experiment is
  // closed here while its tunnel still has a server.
  run(experiment.close());
  experiment_.reset();
}

}  // namespace
}  // namespace vessa
