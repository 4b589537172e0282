#include "state/chat/chat_session_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "host_transcript_file.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/raw_cache_manifest.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/chat/chat_stream_flags.h"
#include "state/chat/raw_transcript_store_providers.h"
#include "support/claude_transcript_lines.h"
#include "support/file_helpers.h"
#include "support/raw_store_writes.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

const std::string kHost = "chat-box";
const std::string kSessionId = "0f3c9a1e-77d2-4c11-9e8b-5d0b2c7a9e10";
const std::string kSessionPath = "$HOME/.claude/projects/p/" + kSessionId + ".jsonl";

// A Claude turn: a prompt and its reply, each with its own ids.
std::string turn(int n) {
  return R"({"type":"user","sessionId":")" + kSessionId + R"(","uuid":"p)" + std::to_string(n) + R"(","timestamp":")" +
         test::claudeTimestamp(1000 + n) +
         R"(","message":{"role":"user","content":"prompt )" + std::to_string(n) + "\"}}\n" +
         R"({"type":"assistant","sessionId":")" + kSessionId + R"(","uuid":"r)" + std::to_string(n) +
         R"(","timestamp":")" +
         test::claudeTimestamp(1000 + n) + R"(","message":{"id":"msg)" + std::to_string(n) +
         R"(","role":"assistant","model":"claude-x","stop_reason":"end_turn","content":[{"type":"text","text":"reply )" +
         std::to_string(n) + "\"}]}}\n";
}
std::string turns(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n) text += turn(n);
  return text;
}

bool showsReply(const ChatSessionData& data, int n) {
  const std::string wanted = "reply " + std::to_string(n);
  for (const auto& block : *data.blocks) {
    const auto* text = dynamic_cast<const AssistantTextBlock*>(block.get());
    if (text && text->text == wanted) return true;
  }
  return false;
}

// The chat of one Claude session on a private sshd, watched as the chat
// screen watches it.
class ChatSessionStreamTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
  }
  void TearDown() override {
    watch_.close();
    if (real_) real_->flush();
    SshdHostsFixture::TearDown();
  }

  std::filesystem::path hostFile() const {
    return sshd_->home() / ".claude/projects/p" / (kSessionId + ".jsonl");
  }
  void writeHost(const std::string& bytes) { test::HostTranscriptFile(hostFile()).write(bytes); }
  void appendHost(const std::string& bytes) { test::HostTranscriptFile(hostFile()).append(bytes); }
  // The identity the host's version probe reports for the file.
  std::string hostIdentity() const {
    struct stat info {};
    EXPECT_EQ(::stat(hostFile().c_str(), &info), 0);
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }

  void watch() {
    watch_ = real_->listen(
        chatSessionProvider(key_),
        [this](const std::optional<AsyncValue<ChatSessionData>>& previous, const AsyncValue<ChatSessionData>& next) {
          if (next.hasError()) ++errors_;
          const auto* data = next.valueOrNull();
          if (data && (!previous || previous->valueOrNull() != data)) frames_.push_back(*data);
        },
        true);
  }
  bool waitReal(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }
  bool checking() { return real_->read(chatCacheCheckingProvider.notifier())->isChecking(cacheKey_); }
  std::shared_ptr<RawTranscriptStore> store() { return real_->read(rawTranscriptStoreProvider); }

  test::SshdFixture* sshd_ = nullptr;
  ChatSessionKey key_{AgentKind::claude, kSessionPath, kHost};
  std::string cacheKey_ = chatCacheKey(key_.agent, key_.filePath, key_.hostId);
  ProviderSubscription watch_;
  std::vector<ChatSessionData> frames_;
  int errors_ = 0;
};

TEST_F(ChatSessionStreamTest, a_cached_chat_shows_before_any_connection_and_then_follows_the_growing_transcript) {
  std::string host = turns(0, 3);
  writeHost(host);
  ASSERT_TRUE(run(test::storeRawWindow(*store(), cacheKey_, host, 0, true, hostIdentity())));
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
  const ChatSessionData& first = frames_.front();
  EXPECT_TRUE(showsReply(first, 3));
  EXPECT_TRUE(showsReply(first, 0)) << "a file under 512 KiB is shown whole";
  EXPECT_EQ(first.windowStart, 0);
  EXPECT_FALSE(first.hasMore);
  EXPECT_FALSE(first.verified);
  EXPECT_EQ(first.sessionId, kSessionId);
  EXPECT_FALSE(models->modelFor(session)) << "the switch was confirmed by the chat";

  ASSERT_TRUE(waitReal([&] { return test::readWholeFile(store()->rawFile(cacheKey_)) == host; }))
      << "the follower stores the file";
  const std::string more = turn(4);
  appendHost(more);
  host += more;
  ASSERT_TRUE(waitReal([&] { return showsReply(frames_.back(), 4); }));
  EXPECT_EQ(test::readWholeFile(store()->rawFile(cacheKey_)), host);
  EXPECT_EQ(errors_, 0);
}

}  // namespace
}  // namespace vessa
