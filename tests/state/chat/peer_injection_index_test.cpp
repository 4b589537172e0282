#include "state/chat/peer_injection_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "core/text/json.h"
#include "state/chat/chat_combined_session.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_session_stream.h"
#include "support/intercepting_link.h"
#include "support/tmux_fixture.h"

namespace vessa {
namespace {

const std::string kHost = "build-box";
const std::string kSessionId = "c0ffee00-0000-4000-8000-000000000001";
const std::string kTmux = "vc-c0ffee00";

std::string injectionLine(const std::string& text, const std::string& target = kTmux) {
  const Json line{{"type", "assistant"},
                  {"sessionId", "sender-1"},
                  {"cwd", "/work/sender"},
                  {"timestamp", "2026-01-01T00:00:00Z"},
                  {"message",
                   {{"content",
                     Json::array({{{"type", "tool_use"},
                                   {"name", "Bash"},
                                   {"input", {{"command", "tmux send-keys -t " + target + " '" + text + "' Enter"}}}}})}}}};
  return toJsonText(line) + "\n";
}

std::vector<std::string> textsOf(const PeerInjectionIndexPtr& index) {
  std::vector<std::string> texts;
  if (index) {
    for (const auto& record : index->records) texts.push_back(record.text);
  }
  return texts;
}

// A host on a private sshd whose sender transcripts the test writes; another
// session of it typed into this chat's tmux session.
class PeerInjectionIndexTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    runOverrides_.push_back(
        chatSessionProvider.overrideWith([chat = chat_](Ref, const ChatSessionKey&) { return chat.stream(); }));
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost, hostOptions());
    std::filesystem::create_directories(senderTranscript().parent_path());
  }
  void TearDown() override {
    watch_.close();
    if (link_) link_->close();
    SshdHostsFixture::TearDown();
  }

  virtual test::SshdOptions hostOptions() { return {}; }

  std::filesystem::path senderTranscript() const { return sshd_->home() / ".claude/projects/-w/sender.jsonl"; }
  void sendFromPeer(const std::string& text, const std::string& target = kTmux) {
    std::ofstream(senderTranscript(), std::ios::app) << injectionLine(text, target);
  }

  // The host's link, counting the scans that reach it.
  std::shared_ptr<test::InterceptingHandle> countingLink() {
    link_ = std::make_shared<test::InterceptingHandle>(handleOf(kHost));
    link_->beforeRun = [this](const std::string& command) {
      if (command.find("PEERINJ") != std::string::npos) scans_++;
    };
    return link_;
  }
  Future<PeerInjectionIndexPtr> fetch(const std::string& tmuxName = kTmux) {
    return fetchPeerInjectionIndex(probes(), link_, kHost, tmuxName, std::nullopt);
  }
  std::shared_ptr<PeerInjectionProbes> probes() { return real_->read(peerInjectionProbesProvider); }

  void watch(const ChatSessionKey& key) {
    watch_ = real_->listen(
        peerInjectionIndexProvider(key),
        [this](const auto&, const AsyncValue<PeerInjectionIndex>& next) {
          if (next.hasError()) errors_++;
          if (next.hasValue() && next.sharedValue() != shown_) seen_.push_back(*next.sharedValue());
          shown_ = next.sharedValue();
        },
        true);
  }
  static ChatSessionData chat(std::string sessionId = "") {
    ChatSessionData data;
    data.sessionId = std::move(sessionId);
    return data;
  }

  StreamController<ChatSessionData> chat_ = StreamController<ChatSessionData>::broadcast();
  test::SshdFixture* sshd_ = nullptr;
  std::shared_ptr<test::InterceptingHandle> link_;
  int scans_ = 0;
  ProviderSubscription watch_;
  std::vector<PeerInjectionIndex> seen_;
  std::shared_ptr<const PeerInjectionIndex> shown_;
  int errors_ = 0;
};

TEST_F(PeerInjectionIndexTest, scans_a_host_at_most_once_in_9_s_and_shares_a_running_scan) {
  sendFromPeer("please rebase");
  countingLink();
  auto first = fetch();
  auto joined = fetch();
  const PeerInjectionIndexPtr found = await(first);
  EXPECT_EQ(await(joined), found);
  EXPECT_EQ(textsOf(found), (std::vector<std::string>{"please rebase"}));
  EXPECT_EQ(found->records[0].sessionId, "sender-1");
  EXPECT_EQ(scans_, 1);

  sendFromPeer("and push");
  advance(seconds(8));
  EXPECT_EQ(await(fetch()), found) << "within 9 s of the last scan's start";
  EXPECT_EQ(scans_, 1);
  const PeerInjectionIndexPtr other = await(fetch("vc-othername"));
  ASSERT_NE(other, nullptr) << "another tmux session has its own window";
  EXPECT_TRUE(other->records.empty());
  EXPECT_EQ(scans_, 2);

  advance(seconds(1));
  EXPECT_EQ(textsOf(await(fetch())), (std::vector<std::string>{"please rebase", "and push"}));
  EXPECT_EQ(scans_, 3);
}

TEST_F(PeerInjectionIndexTest, a_failed_scan_gives_the_last_good_index_and_starts_the_window_too) {
  sendFromPeer("please rebase");
  countingLink();
  const PeerInjectionIndexPtr good = await(fetch());
  ASSERT_EQ(textsOf(good).size(), 1u);

  // A scan cut short, then one the host never answers: both leave the
  // earlier index standing.
  link_->afterRun = [](const std::string&, std::string output) { return output.substr(0, output.size() / 2); };
  advance(kPeerInjectionProbeWindow);
  EXPECT_EQ(await(fetch()), good);
  link_->afterRun = nullptr;
  link_->holdRun = [](const std::string& command) { return command.find("PEERINJ") != std::string::npos; };
  advance(kPeerInjectionProbeWindow);
  const MonoTime asked = clock().monotonicNow();
  EXPECT_EQ(await(fetch()), good);
  EXPECT_GE(clock().monotonicNow() - asked, kPeerInjectionScanLimit);
  EXPECT_EQ(probes()->lastGood({kHost, kTmux}), good);

  // A name the command refuses never reaches the host, and counts as a scan.
  const int before = scans_;
  EXPECT_EQ(await(fetch("vc-1:0")), nullptr);
  EXPECT_EQ(await(fetch("vc-1:0")), nullptr);
  EXPECT_EQ(scans_, before);
}

TEST_F(PeerInjectionIndexTest, the_chat_gets_the_remembered_index_then_the_scanned_one) {
  sendFromPeer("please rebase");
  const ChatSessionKey key{AgentKind::claude, "/h/.claude/projects/-w/" + kSessionId + ".jsonl", kHost};
  watch(key);
  chat_.add(chat());
  ASSERT_TRUE(runUntil([&] { return seen_.size() == 1; }, minutes(2)));
  EXPECT_EQ(seen_[0].records.at(0).tmuxName, kTmux) << "the id from the file name";

  // A chat update within 9 s shows the remembered index without a scan.
  sendFromPeer("and push");
  chat_.add(chat());
  runUntilIdle();
  ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0; }, seconds(5)));
  runUntilIdle();
  EXPECT_EQ(seen_.size(), 1u);

  advance(kPeerInjectionProbeWindow);
  chat_.add(chat());
  ASSERT_TRUE(runUntil([&] { return seen_.size() == 2; }, minutes(2)));
  EXPECT_EQ(seen_[1].records.size(), 2u);
  EXPECT_EQ(errors_, 0);
}

TEST_F(PeerInjectionIndexTest, nothing_is_shown_without_an_id_or_without_a_first_record) {
  sendFromPeer("for someone else", "vc-elsewhere");
  const ChatSessionKey grok{AgentKind::grok, "/h/.grok/sessions/p/g/chat_history.jsonl", kHost};
  watch(grok);
  chat_.add(chat());
  advance(seconds(30));
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(probes()->lastGood({kHost, kTmux}), nullptr);

  watch_.close();
  watch({AgentKind::grok, grok.filePath, kHost});
  chat_.add(chat(kSessionId));
  ASSERT_TRUE(runUntil([&] { return probes()->lastGood({kHost, kTmux}) != nullptr; }, minutes(2)));
  runUntilIdle();
  EXPECT_TRUE(probes()->lastGood({kHost, kTmux})->records.empty());
  EXPECT_TRUE(seen_.empty()) << "an empty first index is not shown";
  EXPECT_EQ(errors_, 0);
}

// The chat's agent runs in its tmux session on the host, where the peer's
// command really typed the prompt.
class PeerPromptInTmuxTest : public PeerInjectionIndexTest {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<test::TmuxFixture>();
    runOverrides_.push_back(chatPostgresEnabledProvider.overrideWithValue(std::make_shared<const bool>(false)));
    PeerInjectionIndexTest::SetUp();
  }
  test::SshdOptions hostOptions() override {
    return {.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()};
  }

  std::unique_ptr<test::TmuxFixture> tmux_;
};

TEST_F(PeerPromptInTmuxTest, a_prompt_a_peer_typed_into_the_chats_tmux_session_shows_its_sender) {
  tmux_->newSession(kTmux, "cat");
  tmux_->tmuxOrThrow({"send-keys", "-t", kTmux, "please rebase", "Enter"});
  sendFromPeer("please rebase");
  ASSERT_TRUE(tmux_->waitForPane(kTmux, [](const std::string& text) { return text.find("please rebase") != std::string::npos; }));

  const ChatSessionKey key{AgentKind::claude, (sshd_->home() / ".claude/projects/-r" / (kSessionId + ".jsonl")).string(),
                           kHost};
  ChatSessionData received;
  received.headOffset = 0;
  received.blocks = makeChatBlockList({std::make_shared<UserTextBlock>("u1", std::nullopt, "please rebase")});
  auto combined = real_->listen(chatCombinedSessionProvider(key), [](const auto&, const auto&) {}, true);
  chat_.add(received);
  const auto marked = [&]() -> const UserTextBlock* {
    const auto value = *real_->read(chatCombinedSessionProvider(key));
    if (!value.hasValue()) return nullptr;
    const auto* prompt = value.requireValue().data->blocks->front()->as<UserTextBlock>();
    return prompt && prompt->peerOrigin ? prompt : nullptr;
  };
  ASSERT_TRUE(runUntil([&] { return marked() != nullptr; }, minutes(2)));
  EXPECT_EQ(marked()->peerOrigin->senderSessionId, "sender-1");
  EXPECT_EQ(marked()->peerOrigin->senderCwd, "/work/sender");
  EXPECT_EQ(marked()->peerOrigin->channel, PeerMessageChannel::tmux);
}

}  // namespace
}  // namespace vessa
