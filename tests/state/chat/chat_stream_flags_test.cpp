/*
 * Tests the providers that hold a chat's cache-checking flags, its transcript diagnostics and its
 * follow switch. The plain tests write through a notifier and read back through the provider of a
 * container of their own, with a counter on the change events where silent writes matter. The
 * probe tests run publishTranscriptDiagnostic over an SSH handle and read its result from the same
 * container, under the key they passed in.
 */
#include "state/chat/chat_stream_flags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/providers/provider_container.h"
#include "domain/chat/chat_session_key.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

// Counts the notifications a provider's watchers would get.
template <class P>
class ChangeCounter {
 public:
  // The callback holds this, so a counter has to stay at the address where it was built.
  ChangeCounter(ProviderContainer& container, const P& provider)
      : subscription_(container.listen(provider, [this](const auto&, const auto&) { ++changes_; })) {}
  int changes() const { return changes_; }

 private:
  // Declared before the subscription, so the count exists before a callback can run and outlives
  // the subscription on destruction.
  int changes_ = 0;
  ProviderSubscription subscription_;
};

TEST(ChatStreamFlagsTest, setting_the_checking_flag_to_what_it_reads_notifies_nobody) {
  ProviderContainer container;
  auto checking = container.read(chatCacheCheckingProvider.notifier());
  ChangeCounter counter(container, chatCacheCheckingProvider);

  checking->set("h|claude|/a.jsonl", false);
  EXPECT_EQ(counter.changes(), 0) << "a missing key already reads as false";
  checking->set("h|claude|/a.jsonl", true);
  // Repeating true is silent, so the three writes make one change.
  checking->set("h|claude|/a.jsonl", true);
  EXPECT_EQ(counter.changes(), 1);
  EXPECT_TRUE(checking->isChecking("h|claude|/a.jsonl"));
  EXPECT_FALSE(checking->isChecking("h|claude|/b.jsonl"));
}

TEST(ChatStreamFlagsTest, clearing_a_diagnostic_notifies_only_when_one_was_there) {
  ProviderContainer container;
  auto diagnostics = container.read(transcriptDiagnosticsProvider.notifier());
  ChangeCounter counter(container, transcriptDiagnosticsProvider);

  diagnostics->clear("k");
  EXPECT_EQ(counter.changes(), 0);
  diagnostics->set("k", TranscriptDiagnostic{.complete = true});
  diagnostics->set("other", TranscriptDiagnostic{});
  diagnostics->clear("k");
  // One change each for the two sets and for the clear that removed k; the clear on the empty map
  // added none.
  EXPECT_EQ(counter.changes(), 3);
  EXPECT_FALSE(container.read(transcriptDiagnosticsProvider)->contains("k"));
  EXPECT_TRUE(container.read(transcriptDiagnosticsProvider)->contains("other"));
}

TEST(ChatStreamFlagsTest, following_is_on_until_switched_off) {
  ProviderContainer container;
  EXPECT_TRUE(*container.read(chatStreamFollowEnabledProvider));
  container.read(chatStreamFollowEnabledProvider.notifier())->set(false);
  EXPECT_FALSE(*container.read(chatStreamFollowEnabledProvider));
}

class TranscriptDiagnosticProbeTest : public test::SshdSessionTest {
 protected:
  // Returns the map by value, so later writes to the provider don't reach what a test holds.
  TranscriptDiagnostics probe(const ChatSessionKey& key) {
    run(publishTranscriptDiagnostic("key", handle_, key, diagnostics_));
    return *container_.read(transcriptDiagnosticsProvider);
  }

  // Must come before diagnostics_, which is initialized from it.
  ProviderContainer container_;
  std::shared_ptr<TranscriptDiagnosticsNotifier> diagnostics_ =
      container_.read(transcriptDiagnosticsProvider.notifier());
};

TEST_F(TranscriptDiagnosticProbeTest, reports_the_transcript_file_as_the_host_sees_it) {
  const auto transcript = sshd_->home() / "project" / "0f3c-session.jsonl";
  std::filesystem::create_directories(transcript.parent_path());
  std::ofstream(transcript) << "{\"type\":\"user\"}\n";

  const auto found = probe({.agent = AgentKind::claude, .filePath = "$HOME/project/0f3c-session.jsonl", .hostId = "h"});
  ASSERT_TRUE(found.contains("key"));
  const auto& diagnostic = found.at("key");
  EXPECT_TRUE(diagnostic.complete);
  EXPECT_EQ(diagnostic.path, transcript.string()) << "the host expands $HOME";
  EXPECT_EQ(diagnostic.directoryExists, true);
  EXPECT_EQ(diagnostic.fileExists, true);
  EXPECT_EQ(diagnostic.fileReadable, true);
  // The 15 characters of the JSON object and its newline.
  EXPECT_EQ(diagnostic.size, 16);
  EXPECT_EQ(diagnostic.user, sshd_->user());
  EXPECT_FALSE(diagnostic.boundTranscriptPath) << "no tmux session is bound to this id";
}

TEST_F(TranscriptDiagnosticProbeTest, reports_a_missing_directory) {
  const auto found = probe({.agent = AgentKind::codex, .filePath = "$HOME/gone/rollout.jsonl", .hostId = "h"});
  const auto& diagnostic = found.at("key");
  // Finding nothing is still a full answer: complete is true and the false fields carry the
  // result.
  EXPECT_TRUE(diagnostic.complete);
  EXPECT_EQ(diagnostic.directoryExists, false);
  EXPECT_EQ(diagnostic.fileExists, false);
  EXPECT_FALSE(diagnostic.paneCommand) << "only Claude sessions ask tmux";
}

TEST_F(TranscriptDiagnosticProbeTest, a_failed_probe_keeps_what_was_published) {
  diagnostics_->set("key", TranscriptDiagnostic{.complete = true, .user = "earlier"});
  // Closed before the probe starts, so the entry set above has to survive a probe that gets no
  // answer from the host.
  handle_->close();
  const auto found = probe({.agent = AgentKind::claude, .filePath = "$HOME/a.jsonl", .hostId = "h"});
  EXPECT_EQ(found.at("key").user, "earlier");
}

}  // namespace
}  // namespace vessa
