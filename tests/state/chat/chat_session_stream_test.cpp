/*
 * Runs the chat session stream end to end against a private sshd. A test writes a transcript on
 * the host, may put a copy into the local store, and then listens to the session's provider while
 * the loop runs on real time. Shown values collect in frames_ and new errors in errors_, so a test
 * waits for a condition and then judges the last frame, the stored bytes or the host's command
 * log. The host file, and the stored copy if there is one, must be in place before watch().
 * Derived fixtures swap in a host that refuses commands or one with a wrapped tail.
 */
#include "state/chat/chat_session_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "host_transcript_file.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/chat_stream_rounds.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/discovery/host_session_indexes.h"
#include "domain/discovery/session_index.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/app_core/app_visibility.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_raw_follower.h"
#include "state/chat/chat_stream_flags.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/discovery/session_discovery.h"
#include "support/claude_transcript_lines.h"
#include "support/file_helpers.h"
#include "support/log_capture.h"
#include "support/raw_store_writes.h"
#include "support/real_time_run.h"
#include "support/started_processes.h"

namespace vessa {
namespace {

const std::string kHost = "chat-box";
const std::string kSessionId = "0f3c9a1e-77d2-4c11-9e8b-5d0b2c7a9e10";
// The $HOME stays unexpanded here; hostFile() replaces it with the fixture's home when a test
// touches the file directly.
const std::string kSessionPath = "$HOME/.claude/projects/p/" + kSessionId + ".jsonl";

// A Claude turn: a prompt and its reply, each with its own ids.
std::string turn(int n) {
  // Turn 3 gives the rows p3 and r3, both stamped from 1003, with the texts "prompt 3" and "reply
  // 3". Both rows end in a newline, so turns can be joined or appended as whole lines.
  return R"({"type":"user","sessionId":")" + kSessionId + R"(","uuid":"p)" + std::to_string(n) + R"(","timestamp":")" +
         test::claudeTimestamp(1000 + n) +
         R"(","message":{"role":"user","content":"prompt )" + std::to_string(n) + "\"}}\n" +
         R"({"type":"assistant","sessionId":")" + kSessionId + R"(","uuid":"r)" + std::to_string(n) +
         R"(","timestamp":")" +
         test::claudeTimestamp(1000 + n) + R"(","message":{"id":"msg)" + std::to_string(n) +
         R"(","role":"assistant","model":"claude-x","stop_reason":"end_turn","content":[{"type":"text","text":"reply )" +
         std::to_string(n) + "\"}]}}\n";
}
// The second argument is a count, not an end: turns(5000, 3) writes 5000, 5001 and 5002.
std::string turns(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n) text += turn(n);
  return text;
}

// Compares the whole text of a block, so "reply 1" is not found in "reply 10".
bool showsReply(const ChatSessionData& data, int n) {
  const std::string wanted = "reply " + std::to_string(n);
  for (const auto& block : *data.blocks) {
    const auto* text = dynamic_cast<const AssistantTextBlock*>(block.get());
    if (text && text->text == wanted) return true;
  }
  return false;
}

// Judges the last frame alone. No frame yet and a frame without a level both give nullopt.
std::optional<std::string> thinkingLevelOf(const std::vector<ChatSessionData>& frames) {
  return frames.empty() ? std::nullopt : frames.back().thinkingLevel;
}

// A host file that a reader waits on until released: what a command reading
// it does on a host whose disk stopped answering.
class BlockingFile {
 public:
  explicit BlockingFile(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    // Opening a FIFO for reading blocks until a writer opens it, which is what holds the host's
    // command. mkfifo fails if the path already exists, so the file must not have been written
    // before.
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
  }
  // Also covers a test that leaves early on a failed ASSERT, so no host command stays blocked
  // behind it.
  ~BlockingFile() { release(); }
  BlockingFile(const BlockingFile&) = delete;
  BlockingFile& operator=(const BlockingFile&) = delete;

  // Readers waiting now read an empty file; later ones find none.
  void release() {
    if (std::exchange(released_, true)) return;
    // With O_NONBLOCK the open fails at once when no reader is waiting, where a plain open would
    // hang the test. If one is waiting, opening and closing without writing gives it end of file.
    if (const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
    std::filesystem::remove(path_);
  }

 private:
  std::filesystem::path path_;
  bool released_ = false;
};

// The chat of one Claude session on a private sshd, watched as the chat
// screen watches it.
class ChatSessionStreamTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    // Added before the base set-up is called, so that the override is already listed when that
    // code runs.
    runOverrides_.push_back(appVisibleProvider.overrideWithValue(visible_));
    SshdHostsFixture::SetUp();
    // The base may have skipped the test; no host is added then and sshd_ stays null.
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost, hostOptions());
  }
  void TearDown() override {
    // The subscription ends first, so the shutdown below adds no frames or errors. real_ is
    // checked because a skipped set-up may not have created it.
    watch_.close();
    if (real_) real_->flush();
    SshdHostsFixture::TearDown();
  }
  // SetUp() calls this on the finished object, so a derived fixture's version applies and may use
  // members its constructor prepared.
  virtual test::SshdOptions hostOptions() const { return {}; }

  // Another transcript of the host instead of the Claude session.
  void chatOf(AgentKind agent, std::string path) {
    key_ = ChatSessionKey{agent, std::move(path), kHost};
    // The cache key is derived from key_ and must change with it. Call this before the file, store
    // and watch helpers, which read one or the other.
    cacheKey_ = chatCacheKey(key_.agent, key_.filePath, key_.hostId);
  }
  std::filesystem::path hostFile() const {
    constexpr std::string_view kHome = "$HOME/";
    const std::string_view path = key_.filePath;
    // The slash after $HOME is cut off too: joining a path that starts with a slash would discard
    // the home directory. Paths without the prefix are used as they are.
    return path.starts_with(kHome) ? sshd_->home() / path.substr(kHome.size()) : std::filesystem::path(path);
  }
  test::HostTranscriptFile hostTranscript() const { return test::HostTranscriptFile(hostFile()); }
  void writeHost(const std::string& bytes) { hostTranscript().write(bytes); }
  void appendHost(const std::string& bytes) { hostTranscript().append(bytes); }
  void storeCopy(const std::string& bytes) {
    // The identity is read from the host file, so writeHost() has to come before this.
    ASSERT_TRUE(run(test::storeRawWindow(*store(), cacheKey_, bytes, 0, true, hostIdentity())));
  }
  // Rounds against the host that failed, by their log lines.
  std::size_t failedRounds(const test::LogCapture& logs) const {
    return logs.linesContaining("a round of " + cacheKey_).size();
  }
  // Commands the host has run; every full round runs several.
  std::size_t hostCommands() const {
    // The count runs over the whole log so far. Tests therefore note it first and wait for it to
    // grow by some number.
    const std::string log = sshd_->log();
    std::size_t count = 0;
    for (auto at = log.find("Starting session"); at != std::string::npos; at = log.find("Starting session", at + 1)) {
      ++count;
    }
    return count;
  }
  void followOff() { real_->read(chatStreamFollowEnabledProvider.notifier())->set(false); }
  std::shared_ptr<ChatHistorySegmentsNotifier> history() {
    return real_->read(chatHistorySegmentsProvider(key_).notifier());
  }
  // The identity the host's version probe reports for the file.
  std::string hostIdentity() const {
    struct stat info {};
    EXPECT_EQ(::stat(hostFile().c_str(), &info), 0);
    // Device and inode, as in "2049:77". Rewriting a file in place keeps this value, while putting
    // a new file at the path normally changes it.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }

  void watch() {
    watch_ = real_->listen(
        chatSessionProvider(key_),
        [this](const std::optional<AsyncValue<ChatSessionData>>& previous, const AsyncValue<ChatSessionData>& next) {
          // Being notified again with the same error does not count twice; an error that differs
          // from the previous one does.
          if (next.hasError() && (!previous || previous->error() != next.error())) {
            ++errors_;
            if (onError_) onError_();
          }
          const auto* data = next.valueOrNull();
          // Compares the addresses, not the contents, so a new state that still shares the earlier
          // data object adds no frame. The tests that count frames rely on this.
          if (data && (!previous || previous->valueOrNull() != data)) frames_.push_back(*data);
        },
        true);
  }
  bool waitReal(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }
  // Runs the loop on real time for `span`, whatever happens.
  void runRealFor(std::chrono::milliseconds span) {
    // The condition never holds, so the whole span passes. Tests use this before they claim that
    // something did not happen, which needs time in which it could have.
    test::runUntilRealTime(loop(), clock(), [] { return false; }, span);
  }
  bool checking() { return real_->read(chatCacheCheckingProvider.notifier())->isChecking(cacheKey_); }
  std::shared_ptr<RawTranscriptStore> store() { return real_->read(rawTranscriptStoreProvider); }
  bool storeHolds(const std::string& bytes) { return test::readWholeFile(store()->rawFile(cacheKey_)) == bytes; }
  // Without moving the clock past what the rounds wait for.
  std::shared_ptr<HostConnection> hostConnection() {
    auto connection = real_->read(connectionManagerProvider)->get(kHost);
    // Runs the loop until the manager's answer is there; value() is read only after that.
    EXPECT_TRUE(waitReal([&] { return connection.isCompleted(); }));
    return connection.value();
  }
  std::shared_ptr<ChatRawFollower> follower() { return real_->read(chatRawFollowerProvider(key_)); }
  // The Claude metadata command reads the agent's prompt history.
  std::filesystem::path promptHistory() const { return sshd_->home() / ".claude/history.jsonl"; }

  test::SshdFixture* sshd_ = nullptr;
  ChatSessionKey key_{AgentKind::claude, kSessionPath, kHost};
  std::string cacheKey_ = chatCacheKey(key_.agent, key_.filePath, key_.hostId);
  ProviderSubscription watch_;
  std::vector<ChatSessionData> frames_;
  int errors_ = 0;
  // Called after errors_ has gone up, from inside the listener, so a test can read other state at
  // the moment of the error.
  std::function<void()> onError_;
  std::shared_ptr<ValueNotifier<bool>> visible_ = std::make_shared<ValueNotifier<bool>>(true);
};

TEST_F(ChatSessionStreamTest, a_cached_chat_shows_before_any_connection_and_then_follows_the_growing_transcript) {
  std::string host = turns(0, 3);
  writeHost(host);
  ASSERT_TRUE(run(test::storeRawWindow(*store(), cacheKey_, host, 0, true, hostIdentity())));
  // The host is down before the watch begins, so the first frame can only come from the store.
  sshd_->killHard();

  watch();
  ASSERT_TRUE(waitReal([&] { return !frames_.empty(); }));
  EXPECT_TRUE(showsReply(frames_.front(), 2)) << "the stored copy, shown with the host down";
  EXPECT_FALSE(frames_.front().verified);
  EXPECT_TRUE(checking());

  sshd_->restart();
  ASSERT_TRUE(waitReal([&] { return !checking(); })) << "a round compared the copy with the host";
  const std::size_t shown = frames_.size();
  for (int n = 3; n < 6; ++n) {
    const std::string more = turn(n);
    appendHost(more);
    host += more;
    // Waiting for one turn before appending the next shows that they arrive one by one, not as a
    // batch in a later round.
    ASSERT_TRUE(waitReal([&] { return showsReply(frames_.back(), n); })) << "turn " << n << " shown live";
  }
  EXPECT_GT(frames_.size(), shown);
  EXPECT_EQ(test::readWholeFile(store()->rawFile(cacheKey_)), host) << "the store stays byte-identical";
  EXPECT_EQ(errors_, 0);
}

TEST_F(ChatSessionStreamTest, an_empty_store_shows_the_hosts_tail_and_then_keeps_it) {
  std::string host = turns(0, 4);
  writeHost(host);
  // A model switch the transcript has not shown yet; the chat's model
  // observation confirms it.
  const AgentSessionKey session{.agent = AgentKind::claude, .hostId = kHost, .sessionId = kSessionId};
  auto models = real_->read(pendingModelOverridesProvider.notifier());
  models->record(session, "claude-y", "high");
  watch();
  ASSERT_TRUE(waitReal([&] { return !frames_.empty(); }));
  // This reference holds only until the loop runs again, because a new frame may move the vector's
  // elements.
  const ChatSessionData& first = frames_.front();
  EXPECT_TRUE(showsReply(first, 3));
  EXPECT_TRUE(showsReply(first, 0)) << "a file under 512 KiB is shown whole";
  EXPECT_EQ(first.windowStart, 0);
  EXPECT_FALSE(first.hasMore);
  EXPECT_FALSE(first.verified);
  EXPECT_EQ(first.sessionId, kSessionId);
  EXPECT_FALSE(models->modelFor(session)) << "the switch was confirmed by the chat";

  // The first frame may be shown before the store holds the file, so storing it is waited for
  // separately.
  ASSERT_TRUE(waitReal([&] { return test::readWholeFile(store()->rawFile(cacheKey_)) == host; }))
      << "the follower stores the file";
  const std::string more = turn(4);
  appendHost(more);
  host += more;
  ASSERT_TRUE(waitReal([&] { return showsReply(frames_.back(), 4); }));
  EXPECT_EQ(test::readWholeFile(store()->rawFile(cacheKey_)), host);
  EXPECT_EQ(errors_, 0);
}

TEST_F(ChatSessionStreamTest, an_empty_transcript_gets_its_diagnostic_once_at_the_third_round_until_a_frame) {
  // Without the follower every round is a full one, 3 s apart.
  followOff();
  writeHost("");
  watch();
  const auto diagnostic = [&]() -> std::optional<TranscriptDiagnostic> {
    const auto& all = real_->read(transcriptDiagnosticsProvider.notifier())->state();
    const auto found = all.find(cacheKey_);
    return found == all.end() ? std::nullopt : std::optional(found->second);
  };
  ASSERT_TRUE(waitReal([&] { return diagnostic().has_value(); }));
  EXPECT_TRUE(frames_.empty());
  EXPECT_EQ(diagnostic()->fileExists, true);
  EXPECT_EQ(diagnostic()->size, 0);

  // Later rounds without a frame leave the card as the third round found it.
  std::filesystem::remove(hostFile());
  const std::size_t commands = hostCommands();
  ASSERT_TRUE(waitReal([&] { return hostCommands() >= commands + 8; })) << "two more rounds";
  EXPECT_EQ(diagnostic()->fileExists, true);

  writeHost(turns(0, 2));
  ASSERT_TRUE(waitReal([&] { return !frames_.empty(); }));
  EXPECT_TRUE(showsReply(frames_.back(), 1));
  EXPECT_FALSE(diagnostic()) << "the first frame clears the card";
  EXPECT_EQ(errors_, 0);
}

TEST_F(ChatSessionStreamTest, a_transcript_truncated_or_replaced_on_the_host_starts_its_window_and_history_again) {
  // Past 512 KiB, so the first window already leaves history behind.
  const std::string host = turns(0, 1500);
  writeHost(host);
  storeCopy(host);
  watch();
  ASSERT_TRUE(waitReal([&] { return !frames_.empty(); }));
  // Without segments at this point, the check below that history is empty again would prove
  // nothing.
  ASSERT_FALSE(history()->state().segments.empty());
  ASSERT_TRUE(waitReal([&] { return !checking(); }));

  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    // Both cases run on the same chat, one after the other. Their turn numbers do not overlap, so
    // a reply left over from the file before cannot satisfy the wait.
    int firstTurn;
  };
  const Case cases[] = {
      {"truncated in place", [&](const std::string& bytes) { hostTranscript().write(bytes); }, 5000},
      {"replaced by a new file", [&](const std::string& bytes) { hostTranscript().replace(bytes); }, 6000},
  };
  for (const auto& c : cases) {
    const std::string next = turns(c.firstTurn, 3);
    c.change(next);
    ASSERT_TRUE(waitReal([&] { return showsReply(frames_.back(), c.firstTurn + 2); })) << c.name;
    // Turn 1499 was the last of the first file. Its absence shows that the new content was not
    // joined to the old window.
    EXPECT_FALSE(showsReply(frames_.back(), 1499)) << c.name;
    EXPECT_EQ(frames_.back().windowStart, 0) << c.name;
    EXPECT_TRUE(history()->state().segments.empty()) << c.name;
    ASSERT_TRUE(waitReal([&] { return test::readWholeFile(store()->rawFile(cacheKey_)) == next; })) << c.name;
  }
  EXPECT_EQ(errors_, 0);
}

TEST_F(ChatSessionStreamTest, agent_metadata_is_merged_only_when_it_changes_and_a_restarted_agent_replaces_it) {
  followOff();
  writeHost(turns(0, 2));
  watch();
  // A verified frame marks the point where the copy has been synced, so the frame count taken next
  // should stay still.
  ASSERT_TRUE(waitReal([&] { return !frames_.empty() && frames_.back().verified; })) << "the stream synced the copy";
  const std::size_t settled = frames_.size();
  const std::size_t commands = hostCommands();
  ASSERT_TRUE(waitReal([&] { return hostCommands() >= commands + 8; })) << "two more rounds";
  EXPECT_EQ(frames_.size(), settled) << "the same copy and the same metadata are not shown again";
  EXPECT_EQ(thinkingLevelOf(frames_), std::nullopt);

  // The agent as ps shows it: its session and effort on the command line.
  test::StartedProcesses agents;
  const auto startAgent = [&](const std::string& effort) {
    // The shell takes "claude" and the words after it as $0 and parameters, so ps lists them while
    // it merely sleeps. The colon gives it something to do after the sleep; a shell that replaced
    // itself with its last command would lose this command line.
    return agents.start("/bin/sh", {"-c", "sleep 300; :", "claude", "--session-id", kSessionId, "--effort", effort});
  };
  const pid_t first = startAgent("high");
  ASSERT_TRUE(waitReal([&] { return thinkingLevelOf(frames_) == "high"; }));
  EXPECT_EQ(frames_.back().blocks->size(), frames_[settled - 1].blocks->size()) << "only the metadata changed";

  ::kill(-first, SIGTERM);  // the shell and its sleep
  // The second agent starts only once the first is gone. Otherwise ps could list two processes for
  // one session, and either effort might be read.
  ASSERT_TRUE(agents.exited(first));
  startAgent("low");
  ASSERT_TRUE(waitReal([&] { return thinkingLevelOf(frames_) == "low"; })) << "the new process's effort";
  EXPECT_TRUE(showsReply(frames_.back(), 1));
  EXPECT_EQ(errors_, 0);
}

TEST_F(ChatSessionStreamTest, while_the_application_is_hidden_only_full_rounds_show_what_the_host_appended) {
  std::string host = turns(0, 3);
  writeHost(host);
  storeCopy(host);
  watch();
  ASSERT_TRUE(waitReal([&] { return follower()->following(); }));
  // Shown by a poll round: the next full round is now up to 20 s away.
  host += turn(3);
  appendHost(turn(3));
  ASSERT_TRUE(waitReal([&] { return showsReply(frames_.back(), 3); }));

  visible_->setValue(false);
  host += turn(4);
  appendHost(turn(4));
  // Storing goes on while the application is hidden, so the bytes are there to be shown. That
  // makes the missing reply below a matter of not re-reading.
  ASSERT_TRUE(waitReal([&] { return storeHolds(host); }));
  runRealFor(std::chrono::milliseconds(1500));
  EXPECT_FALSE(showsReply(frames_.back(), 4)) << "stored, but not re-read between full rounds";
  // The next round waits for its metadata, following the transcript meanwhile.
  BlockingFile history(promptHistory());
  // Makes the full round due at once. It shows turn 4 and then stays blocked on its metadata until
  // the release further down.
  clock().advance(kChatFullRoundInterval);
  ASSERT_TRUE(waitReal([&] { return showsReply(frames_.back(), 4); })) << "full rounds keep their schedule";

  host += turn(5);
  appendHost(turn(5));
  ASSERT_TRUE(waitReal([&] { return storeHolds(host); }));
  runRealFor(std::chrono::milliseconds(1500));
  EXPECT_FALSE(showsReply(frames_.back(), 5)) << "the round follows nothing while hidden";
  visible_->setValue(true);
  // Five seconds is well below the interval of up to 20 s between full rounds, so a pass points to
  // the round still waiting and not to the next one.
  EXPECT_TRUE(waitReal([&] { return showsReply(frames_.back(), 5); }, std::chrono::seconds(5)))
      << "seen again, the waiting round shows it";
  history.release();
  EXPECT_EQ(errors_, 0);
}

TEST_F(ChatSessionStreamTest, without_a_link_the_stored_chat_stays_and_the_rounds_wait_for_one) {
  const std::string host = turns(0, 3);
  writeHost(host);
  storeCopy(host);
  watch();
  ASSERT_TRUE(waitReal([&] { return !frames_.empty() && !checking(); }));
  const auto connection = hostConnection();
  sshd_->killHard();
  // The loss must be noticed before the log capture starts, or a round that broke off with the
  // link would be counted as a failure.
  ASSERT_TRUE(waitReal([&] { return connection->currentHandle() == nullptr; }));

  const std::size_t shown = frames_.size();
  test::LogCapture logs;
  runRealFor(std::chrono::seconds(5));
  EXPECT_EQ(frames_.size(), shown) << "the stored copy stays as it was";
  EXPECT_EQ(failedRounds(logs), 0u) << "no round runs without a link";
  EXPECT_EQ(errors_, 0);

  sshd_->restart();
  appendHost(turn(3));
  ASSERT_TRUE(waitReal([&] { return showsReply(frames_.back(), 3); })) << "the rounds go on over the next link";
  EXPECT_EQ(errors_, 0);
}

TEST_F(ChatSessionStreamTest, a_host_command_that_times_out_costs_the_chat_its_link_and_nothing_else) {
  std::string host = turns(0, 3);
  writeHost(host);
  storeCopy(host);
  BlockingFile history(promptHistory());
  watch();
  // Past its version check the first round waits for the metadata.
  ASSERT_TRUE(waitReal([&] { return !frames_.empty() && !checking(); }));
  const auto connection = hostConnection();
  // Kept to tell the replacement from the original, and to ask below whether the original was
  // closed.
  const auto link = connection->currentHandle();
  ASSERT_NE(link, nullptr);

  // Moves time past the command's limit without a real wait. The order matters: released first,
  // the command could still finish in time. Released afterwards, the file is gone and the next
  // metadata command does not block.
  clock().advance(seconds(16));
  history.release();
  ASSERT_TRUE(waitReal(
      [&] {
        const auto now = connection->currentHandle();
        return now && now != link;
      },
      std::chrono::seconds(20)))
      << "the link that did not answer was closed and the host connected again";
  EXPECT_TRUE(link->done().isCompleted());
  EXPECT_EQ(errors_, 0);

  host += turn(3);
  appendHost(turn(3));
  ASSERT_TRUE(waitReal([&] { return showsReply(frames_.back(), 3); })) << "the chat goes on over the new link";
  EXPECT_TRUE(storeHolds(host));
  EXPECT_EQ(errors_, 0);
}

// A host that takes the link but opens no channel: every command fails.
class RefusingHostChatTest : public ChatSessionStreamTest {
 protected:
  test::SshdOptions hostOptions() const override { return {.maxSessions = 0}; }
};

TEST_F(RefusingHostChatTest, an_empty_store_shows_an_error_after_three_failed_rounds_and_recovers_with_the_host) {
  writeHost(turns(0, 3));
  test::LogCapture logs;
  std::size_t failedAtError = 0;
  onError_ = [&] {
    // Read inside the callback, because more rounds may fail before the wait returns. The check
    // for zero keeps the count from the first error when later ones follow.
    if (failedAtError == 0) failedAtError = failedRounds(logs);
  };
  watch();
  ASSERT_TRUE(waitReal([&] { return errors_ > 0; }));
  EXPECT_EQ(failedAtError, 3u);
  EXPECT_TRUE(frames_.empty());

  // An sshd reads its configuration when it starts, so the default options need the restart that
  // follows.
  sshd_->reconfigure({});
  sshd_->restart();
  ASSERT_TRUE(waitReal([&] { return !frames_.empty(); })) << "a new link, and the rounds go through";
  EXPECT_TRUE(showsReply(frames_.back(), 2));
  // Errors may have kept coming until the host recovered. What counts is that none is added once
  // the chat is shown.
  const int errorsWhenShown = errors_;
  ASSERT_TRUE(waitReal([&] { return test::readWholeFile(store()->rawFile(cacheKey_)) == turns(0, 3); }));
  EXPECT_EQ(errors_, errorsWhenShown);
}

TEST_F(RefusingHostChatTest, a_cached_chat_whose_host_refuses_commands_keeps_checking_without_an_error) {
  const std::string host = turns(0, 3);
  writeHost(host);
  storeCopy(host);
  test::LogCapture logs;
  watch();
  ASSERT_TRUE(waitReal([&] { return failedRounds(logs) >= 1; }));
  const auto link = hostConnection()->currentHandle();
  // Four failures are one more than an empty store takes to show its error, so the stored copy is
  // what keeps the error away.
  ASSERT_TRUE(waitReal([&] { return failedRounds(logs) >= 4; }));
  ASSERT_EQ(frames_.size(), 1u) << "the stored copy, not shown again by the failed rounds";
  EXPECT_TRUE(showsReply(frames_.front(), 2));
  EXPECT_TRUE(checking());
  EXPECT_EQ(errors_, 0);
  EXPECT_EQ(hostConnection()->currentHandle(), link) << "a refusal is no reason for a new link";
}

TEST_F(ChatSessionStreamTest, a_pi_chat_parses_with_the_root_its_host_stored_it_under) {
  // Listed sessions have absolute paths.
  chatOf(AgentKind::pi, (sshd_->home() / ".pi/agent/sessions/--w--/0a0a0a0a.jsonl").string());
  const std::string digest(64, 'a');
  const std::string pi =
      R"({"id":"u1","parentId":null,"type":"message","message":{"role":"user","content":[{"type":"image","data":"blob:sha256:)" +
      digest + R"(","mimeType":"image/png"}]}})" "\n";
  writeHost(pi);
  storeCopy(pi);
  // The entry is matched to the chat by its file path, so it repeats key_.filePath. Its root
  // differs from the directory the transcript lies in, and the expected image path thus tells
  // which of the two was used.
  const auto index = decodeSessionIndex(R"({"v":6,"entries":[{"ref":{"agent":"pi","id":"0a0a0a0a","filePath":")" +
                                        key_.filePath + R"(","piConfigRoot":"/srv/listed-pi"},"mtimeMs":1,"size":2}]})");
  run(real_->read(sessionIndexStoreProvider)->write(kHost, "/w", index, {}));
  // A new run: the stored indexes are on disk only.
  endRun();
  startRun();
  // With the host down, the root can come only from the index stored by the run before.
  sshd_->killHard();

  watch();
  ASSERT_TRUE(waitReal([&] { return !frames_.empty(); }));
  ASSERT_EQ(frames_.front().blocks->size(), 1u);
  const auto* prompt = frames_.front().blocks->front()->as<UserTextBlock>();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->imagePaths, std::vector<std::string>{"/srv/listed-pi/blobs/" + digest});
}

// Grok chat history rows of about 1 KiB: a prompt, a read of a file named
// relative to the session's directory, an answer.
std::string grokTurn(int n) {
  const std::string k = std::to_string(n);
  return R"({"type":"user","prompt_index":)" + k + R"(,"content":"prompt )" + k + "\"}\n" +
         R"({"type":"assistant","tool_calls":[{"id":"c)" + k +
         R"(","name":"read_file","arguments":{"target_file":"src/f)" + k + R"(.c"}}]})" "\n" +
         R"({"type":"assistant","content":"answer )" + k + " " + std::string(900, 'a') + "\"}\n";
}

TEST_F(ChatSessionStreamTest, frozen_grok_history_resolves_paths_in_the_directory_its_summary_names) {
  chatOf(AgentKind::grok, "$HOME/.grok/sessions/p/g1/chat_history.jsonl");
  std::string host;
  // The answers alone carry 800 times 900 bytes of padding, or 720000, which is more than a 512
  // KiB window of 524288. Older turns must therefore end up in history.
  for (int n = 0; n < 800; ++n) host += grokTurn(n);
  writeHost(host);
  std::ofstream(hostFile().parent_path() / "summary.json") << R"({"info":{"id":"g1","cwd":"/w/proj"}})";
  watch();
  // The directory has to be known before history is formed, since the paths in its segments are
  // checked against it. The append below then gives the stream a reason to move its window.
  ASSERT_TRUE(waitReal([&] { return !frames_.empty() && frames_.back().cwd == "/w/proj"; })) << "the summary is known";
  ASSERT_TRUE(waitReal([&] { return test::readWholeFile(store()->rawFile(cacheKey_)) == host; }));
  appendHost(grokTurn(800));
  ASSERT_TRUE(waitReal([&] { return !history()->state().segments.empty(); }));

  std::vector<std::string> files;
  for (const auto& segment : history()->state().segments) {
    for (const auto& block : *segment.blocks) {
      if (const auto* tool = block->as<ToolCallBlock>(); tool && tool->filePath) files.push_back(*tool->filePath);
    }
  }
  // Without this, a history that holds no tool calls would pass the loop below unchecked.
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) EXPECT_TRUE(file.starts_with("/w/proj/src/f")) << file;
}

// A Claude line the parser shows nothing for, about 1 KiB.
std::string silentLine() {
  return R"({"type":"file-history-snapshot","messageId":"m","pad":")" + std::string(960, 'x') + "\"}\n";
}
// Rounds up to whole lines. A line has 1018 bytes, so asking for 1048576 gives 1031 lines, or
// 1049558 bytes.
std::string silentBytes(std::int64_t atLeast) {
  std::string bytes;
  while (static_cast<std::int64_t>(bytes.size()) < atLeast) bytes += silentLine();
  return bytes;
}

// A host whose tail notes every transcript tail it prints, and holds range
// reads while $HOME/hold-range-reads exists, as a slow disk would.
class TailWatchingHostChatTest : public ChatSessionStreamTest {
 protected:
  TailWatchingHostChatTest() {
    const auto tail = tools_ / "tail";
    // The wrapper calls the real program by its full path, since the bare name would find the
    // wrapper again through the host's search path.
    const std::string realTail = std::filesystem::exists("/usr/bin/tail") ? "/usr/bin/tail" : "/bin/tail";
    // A second argument that starts with a plus sign marks a range read, which leaves a marker and
    // then sleeps in steps of 0.1 s while the hold file exists. Any other value, such as 524288,
    // is noted as a tail size. Both end in the real tail with the arguments unchanged.
    std::ofstream(tail) << "#!/bin/sh\n"
                           "case \"$2\" in\n"
                           "  +*) : > \"$HOME/range-held\"\n"
                           "      while [ -e \"$HOME/hold-range-reads\" ]; do sleep 0.1; done ;;\n"
                           "  *) echo \"$2\" >> \"$HOME/tails-printed\" ;;\n"
                           "esac\n"
                           "exec " + realTail + " \"$@\"\n";
    std::filesystem::permissions(tail, std::filesystem::perms::owner_all);
  }
  // The tools directory comes first, so the wrapper is found before the system's own tail.
  test::SshdOptions hostOptions() const override { return {.path = tools_.path().string() + ":/usr/bin:/bin"}; }

  // The byte counts of the tails printed, in order.
  std::vector<std::int64_t> tailsPrinted() const {
    std::vector<std::int64_t> counts;
    // Before the first tail there is no such file; the stream then fails to open and the list
    // stays empty.
    std::ifstream lines(sshd_->home() / "tails-printed");
    for (std::string line; std::getline(lines, line);) counts.push_back(std::stoll(line));
    return counts;
  }
  void holdRangeReads() { std::ofstream(sshd_->home() / "hold-range-reads"); }
  void releaseRangeReads() { std::filesystem::remove(sshd_->home() / "hold-range-reads"); }
  // The marker is left by a range read and not removed, so it tells that one has begun. It means a
  // read is waiting only while the hold file exists as well.
  bool rangeReadHeld() const { return std::filesystem::exists(sshd_->home() / "range-held"); }

  test::TempDir tools_;
};

TEST_F(TailWatchingHostChatTest, a_tail_with_nothing_to_show_is_widened_from_the_host_until_it_shows_a_block) {
  followOff();
  // The prompt is followed by at least 1310720 silent bytes, so tails of 524288 and 1048576 miss
  // it and 2097152 reaches it. With at least 1048576 more in front, the file is larger than the
  // last tail and the window still starts above zero.
  const std::string host =
      silentBytes(1048576) + test::claudePromptLine("the only prompt", 1000) + silentBytes(1048576 + 262144);
  writeHost(host);
  watch();
  ASSERT_TRUE(waitReal([&] { return !frames_.empty(); }));
  const ChatSessionData& first = frames_.front();
  EXPECT_FALSE(first.verified) << "shown from the host's tail, before the store has it";
  ASSERT_EQ(first.blocks->size(), 1u);
  EXPECT_EQ(first.windowStart, static_cast<std::int64_t>(host.size()) - 2097152);
  EXPECT_TRUE(first.hasMore);
  EXPECT_EQ(tailsPrinted(), (std::vector<std::int64_t>{524288, 1048576, 2097152}));
}

TEST_F(TailWatchingHostChatTest, no_tail_is_fetched_again_while_the_follower_brings_the_same_file) {
  const std::string host = turns(0, 4);
  writeHost(host);
  // Set before the watch, so the follower's first range read is caught. The first frame then has
  // to come from a printed tail.
  holdRangeReads();
  watch();
  ASSERT_TRUE(waitReal([&] { return !frames_.empty() && rangeReadHeld() && follower()->syncing(); }));
  ASSERT_EQ(tailsPrinted().size(), 1u);
  const std::size_t commands = hostCommands();
  ASSERT_TRUE(waitReal([&] { return hostCommands() >= commands + 4; })) << "two more rounds";
  EXPECT_EQ(tailsPrinted().size(), 1u) << "the follower is already bringing those bytes";

  releaseRangeReads();
  // Once released, the held read completes the store, so the skipped tails cost the chat no
  // content.
  ASSERT_TRUE(waitReal([&] { return storeHolds(host); }));
  EXPECT_TRUE(showsReply(frames_.back(), 3));
  EXPECT_EQ(errors_, 0);
}

TEST(ChatSessionRetryTest, a_failure_of_the_second_data_route_stands_and_others_are_retried) {
  // An empty result means the failure stands. The second route's error is final on the first try,
  // while a lost link is retried at count 0 and given up by count 10; the cases leave open where
  // between the two the limit lies.
  struct Case {
    const char* name;
    std::exception_ptr error;
    int retryCount;
    bool retried;
  };
  const Case cases[] = {
      {"second route", std::make_exception_ptr(PostgresChatError("Chat route unavailable")), 0, false},
      {"host link", std::make_exception_ptr(SshSocketError("Connection reset by peer")), 0, true},
      {"host link, retried enough", std::make_exception_ptr(SshSocketError("Connection reset by peer")), 10, false},
  };
  for (const auto& c : cases) EXPECT_EQ(chatSessionRetry(c.retryCount, c.error).has_value(), c.retried) << c.name;
}

}  // namespace
}  // namespace vessa
