#include "state/chat/live_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "host_transcript_file.h"
#include "state/app_core/app_visibility.h"
#include "state/chat/chat_session_stream.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "support/claude_transcript_lines.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

const std::string kHost = "live-box";
const std::string kSessionId = "5d0b2c7a-9e10-4c11-8a77-0f3c9a1e77d2";
const std::string kSessionPath = "$HOME/.claude/projects/p/" + kSessionId + ".jsonl";

std::string promptLine(const std::string& promptId, const std::string& text, int n) {
  return R"({"type":"user","sessionId":")" + kSessionId + R"(","promptId":")" + promptId + R"(","uuid":"u)" +
         std::to_string(n) + R"(","timestamp":")" + test::claudeTimestamp(1000 + n) +
         R"(","message":{"role":"user","content":")" + text + "\"}}\n";
}

std::string replyLine(const std::string& text, int n) {
  return R"({"type":"assistant","sessionId":")" + kSessionId + R"(","uuid":"r)" + std::to_string(n) +
         R"(","timestamp":")" + test::claudeTimestamp(1000 + n) + R"(","message":{"id":"msg)" + std::to_string(n) +
         R"(","role":"assistant","model":"claude-x","stop_reason":"end_turn","content":[{"type":"text","text":")" +
         text + "\"}]}}\n";
}

std::string spoolLine(const std::string& promptId, const std::string& messageId, int index, const std::string& delta) {
  return R"({"session_id":")" + kSessionId + R"(","prompt_id":")" + promptId + R"(","turn_id":"t1","message_id":")" +
         messageId + R"(","index":)" + std::to_string(index) + R"(,"final":false,"delta":")" + delta + "\"}\n";
}

std::vector<std::string> textsOf(const std::vector<LiveTextMessage>& messages) {
  std::vector<std::string> texts;
  for (const auto& message : messages) texts.push_back(message.text);
  return texts;
}

// A Claude session on a private sshd whose HOME holds both its transcript and
// the spool a host-side writer streams the reply into.
class LiveTextTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    runOverrides_.push_back(appVisibleProvider.overrideWithValue(visible_));
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
    // A test that ends before the database finished its start-up steps would
    // destroy it under them.
    await(container_->read(databaseProvider)->ready());
  }
  void TearDown() override {
    watch_.close();
    if (real_) real_->flush();
    SshdHostsFixture::TearDown();
  }

  test::HostTranscriptFile transcript() const {
    return test::HostTranscriptFile(sshd_->home() / ".claude/projects/p" / (kSessionId + ".jsonl"));
  }
  test::HostTranscriptFile spool() const {
    return test::HostTranscriptFile(sshd_->home() / ".vessalink/stream" / ("claude-" + kSessionId + ".jsonl"));
  }
  std::string spoolCacheKey() const { return chatCacheKey(AgentKind::claude, *claudeLiveTextSpoolPath(key_), kHost); }

  template <class P>
  void watch(const P& provider, std::function<void(const std::vector<LiveTextMessage>&)> onValue) {
    watch_ = real_->listen(
        provider,
        [onValue](const auto&, const auto& next) {
          if constexpr (requires { next.valueOrNull(); }) {
            if (const auto* value = next.valueOrNull()) onValue(*value);
          } else {
            onValue(*next);
          }
        },
        true);
  }
  void watchLiveText() {
    watch(liveTextProvider(key_), [this](const auto& value) { shown_.push_back(textsOf(value)); });
  }
  bool showing(const std::vector<std::string>& texts) { return !shown_.empty() && shown_.back() == texts; }
  bool waitReal(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }
  std::shared_ptr<RawTranscriptStore> store() { return real_->read(rawTranscriptStoreProvider); }

  test::SshdFixture* sshd_ = nullptr;
  ChatSessionKey key_{AgentKind::claude, kSessionPath, kHost};
  ProviderSubscription watch_;
  std::vector<std::vector<std::string>> shown_;
  std::shared_ptr<ValueNotifier<bool>> visible_ = std::make_shared<ValueNotifier<bool>>(true);
};

TEST_F(LiveTextTest, shows_the_streamed_reply_of_the_last_prompt_until_the_transcript_holds_it) {
  transcript().write(promptLine("p0", "earlier", 1) + replyLine("Done before", 2) + promptLine("p1", "go on", 3));
  watchLiveText();
  ASSERT_TRUE(waitReal([&] { return showing({}); }));

  spool().write(spoolLine("p0", "m0", 0, "Done before") + spoolLine("p1", "m1", 0, "Hel"));
  ASSERT_TRUE(waitReal([&] { return showing({"Hel"}); })) << "only the last prompt's message";
  spool().append(spoolLine("p1", "m1", 1, "lo there") + spoolLine("p1", "m2", 0, "Second"));
  ASSERT_TRUE(waitReal([&] { return showing({"Hello there", "Second"}); }));
  EXPECT_TRUE(store()->pins().contains(spoolCacheKey())) << "the follower pins the mirror while watched";

  transcript().append(replyLine("Hello there, all of it", 4));
  ASSERT_TRUE(waitReal([&] { return showing({"Second"}); })) << "the transcript caught up with the first message";
  transcript().append(replyLine("Second", 5));
  ASSERT_TRUE(waitReal([&] { return showing({}); }));

  watch_.close();
  real_->flush();
  EXPECT_FALSE(store()->pins().contains(spoolCacheKey())) << "the follower went with the last watcher";
}

TEST_F(LiveTextTest, only_lines_wholly_within_the_last_two_mebibytes_of_the_spool_count) {
  std::string lines = spoolLine("p1", "early", 0, "E");
  const std::string filler(1000, 'x');
  for (int n = 0; lines.size() < kLiveTextReadWindowBytes + 4096; ++n) {
    lines += spoolLine("p1", "f" + std::to_string(n), 0, filler);
  }
  lines += spoolLine("p1", "late", 0, "L");
  spool().write(lines);

  std::vector<std::vector<LiveTextMessage>> seen;
  watch(liveTextRawProvider(key_), [&](const auto& value) { seen.push_back(value); });
  ASSERT_TRUE(waitReal([&] { return !seen.empty() && !seen.back().empty() && seen.back().back().messageId == "late"; }));
  for (const auto& message : seen.back()) {
    EXPECT_NE(message.messageId, "early");
    EXPECT_FALSE(message.text.empty());
  }
  EXPECT_LT(seen.back().size() * filler.size(), kLiveTextReadWindowBytes);
}

TEST_F(LiveTextTest, a_line_still_being_written_gives_no_new_messages) {
  spool().write(spoolLine("p1", "m1", 0, "Hel"));
  std::vector<std::vector<LiveTextMessage>> seen;
  watch(liveTextRawProvider(key_), [&](const auto& value) { seen.push_back(value); });
  ASSERT_TRUE(waitReal([&] { return !seen.empty() && !seen.back().empty(); }));

  const std::string line = spoolLine("p1", "m1", 1, "lo");
  const std::string half = line.substr(0, line.size() / 2);
  spool().append(half);
  // The mirror must hold the half line before the rest comes, or the change
  // would never be seen on its own.
  bool mirrored = false;
  for (int i = 0; i < 300 && !mirrored; ++i) {
    mirrored = run(store()->readCachedRawTail(spoolCacheKey(), 4096)).ends_with(half);
    if (!mirrored) test::runUntilRealTime(loop(), clock(), [] { return false; }, std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(mirrored);
  runUntilIdle();
  spool().append(line.substr(half.size()));
  ASSERT_TRUE(waitReal([&] { return !seen.empty() && !seen.back().empty() && seen.back().back().text == "Hello"; }));
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "emission " << i;
}

TEST_F(LiveTextTest, a_session_without_a_spool_is_empty_at_once_without_asking_the_host) {
  for (const ChatSessionKey& key : {
           ChatSessionKey{AgentKind::codex, "$HOME/.codex/sessions/rollout-1.jsonl", kHost},
           ChatSessionKey{AgentKind::claude, "$HOME/.claude/projects/p/" + kSessionId + "/subagents/agent-a1.jsonl",
                          kHost},
           ChatSessionKey{AgentKind::claude, "$HOME/.claude/projects/p/odd name.jsonl", kHost},
       }) {
    SCOPED_TRACE(key.filePath);
    std::optional<std::vector<LiveTextMessage>> value;
    watch(liveTextRawProvider(key), [&](const auto& next) { value = next; });
    ASSERT_TRUE(runUntil([&] { return value.has_value(); }));
    EXPECT_TRUE(value->empty());
    watch_.close();
  }
  EXPECT_EQ(sshd_->sessionsStarted(), 0u);
  EXPECT_EQ(real_->read(connectionManagerProvider)->peek(kHost), nullptr);
}

TEST_F(LiveTextTest, nothing_is_shown_while_the_chat_has_no_value_yet) {
  endRun();
  runOverrides_.push_back(chatSessionProvider.overrideWith(
      [](Ref, const ChatSessionKey&) { return StreamController<ChatSessionData>().stream(); }));
  startRun();
  transcript().write(promptLine("p1", "go on", 1));
  spool().write(spoolLine("p1", "m1", 0, "Streaming"));
  std::vector<std::vector<std::string>> raw;
  const auto rawWatch = real_->listen(
      liveTextRawProvider(key_),
      [&](const auto&, const auto& next) {
        if (const auto* value = next.valueOrNull()) raw.push_back(textsOf(*value));
      },
      true);
  watchLiveText();
  ASSERT_TRUE(waitReal([&] { return !raw.empty() && raw.back() == std::vector<std::string>{"Streaming"}; }));
  runUntilIdle();
  ASSERT_FALSE(shown_.empty());
  EXPECT_TRUE(shown_.back().empty()) << "shown before the chat said which prompt is the last";
}

}  // namespace
}  // namespace vessa
