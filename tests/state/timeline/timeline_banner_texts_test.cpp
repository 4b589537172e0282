#include "state/timeline/timeline_banner_texts.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/timeline/delayed_send_indicator_model.h"
#include "state/timeline/transcript_diagnostic_card_model.h"
#include "support/loop_test.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

TEST(ChatCacheStatus, shows_no_banner_once_verified_and_says_offline_while_the_host_is_away) {
  struct Row {
    const char* name;
    bool checkRunning;
    bool verified;
    std::optional<ConnPhase> phase;
    ChatCacheStatus expected;
  };
  const Row rows[] = {
      {"no check running", false, false, ConnPhase::connected, ChatCacheStatus::verified},
      {"verified while offline", true, true, ConnPhase::gaveUp, ChatCacheStatus::verified},
      {"reconnecting", true, false, ConnPhase::reconnecting, ChatCacheStatus::offlineCached},
      {"gave up", true, false, ConnPhase::gaveUp, ChatCacheStatus::offlineCached},
      {"blocked by policy", true, false, ConnPhase::policyBlocked, ChatCacheStatus::offlineCached},
      {"connecting", true, false, ConnPhase::connecting, ChatCacheStatus::checking},
      {"phase unknown", true, false, std::nullopt, ChatCacheStatus::checking},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(chatCacheStatusFor(row.checkRunning, row.verified, row.phase), row.expected);
  }
  EXPECT_EQ(chatCacheStatusText(*test::english, ChatCacheStatus::verified), std::nullopt);
  EXPECT_EQ(chatCacheStatusText(*test::english, ChatCacheStatus::offlineCached), "Offline · showing cached copy");
  EXPECT_EQ(chatCacheStatusText(*test::english, ChatCacheStatus::checking), "Checking updates…");
  EXPECT_EQ(centeredHintFace(*test::english, CenteredHintSituation::noMessages),
            (CenteredHintFace{"No messages yet. Type one below.", false}));
  EXPECT_TRUE(centeredHintFace(*test::english, CenteredHintSituation::chatFailed).offersRetry);
}

std::vector<std::string> textsOf(const std::vector<DiagnosticCardLine>& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  return texts;
}

TEST(TranscriptDiagnosticCard, says_what_the_host_found_of_the_file_and_the_agent) {
  const std::string title = "Session data is unavailable";
  const std::string hint = "The agent may still be running. Open Terminal to see it.";
  TranscriptDiagnostic missing{.complete = true, .path = "/home/u/.claude/p/s.jsonl", .directoryExists = false,
                               .fileExists = false};
  TranscriptDiagnostic large{.complete = true, .fileExists = true, .fileReadable = true, .size = 1234567};
  TranscriptDiagnostic unknownSize = large;
  unknownSize.size.reset();
  TranscriptDiagnostic unreadable{.complete = false, .directoryExists = true, .directorySearchable = false,
                                  .fileExists = true, .fileReadable = false};
  TranscriptDiagnostic empty{.complete = true, .fileExists = true, .fileReadable = true, .size = 0, .user = "u"};
  TranscriptDiagnostic exited{.complete = true, .path = "/a.jsonl", .boundTranscriptPath = "/b.jsonl",
                              .paneCommand = "-zsh"};
  struct Row {
    const char* name;
    TranscriptDiagnostic diagnostic;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"missing file and folder", missing,
       {title, hint, "Expected file:", "/home/u/.claude/p/s.jsonl", "Not found", "Its folder does not exist"}},
      {"size with digit grouping", large, {title, hint, "1,234,567 bytes"}},
      {"readable of unknown size has no file line", unknownSize, {title, hint}},
      {"unreadable by an unknown user", unreadable,
       {title, hint, "The check did not finish.", "Found, but not readable by ?", "Its folder cannot be opened"}},
      {"empty", empty, {title, hint, "Found, but empty"}},
      {"login shell counts as exited; paths differ", exited,
       {title, hint, "Expected file:", "/a.jsonl", "Agent reports:", "/b.jsonl",
        "The agent process is no longer running in this session. Open the terminal to restart it.",
        "These do not match. Reconnecting to the reported file."}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(textsOf(transcriptDiagnosticLines(row.diagnostic, *test::english)), row.expected);
  }
  const auto lines = transcriptDiagnosticLines(exited, *test::english);
  EXPECT_EQ(lines[3].style, DiagnosticLineStyle::path);
  EXPECT_EQ(lines[5].style, DiagnosticLineStyle::path);
  EXPECT_EQ(lines[6].style, DiagnosticLineStyle::emphasis);
}

class DelayedSendIndicatorTest : public test::LoopTest {
 protected:
  Instant ago(Duration by) { return clock().now() - by; }
  int changes_ = 0;
  DelayedSendIndicatorModel model_{[this] { ++changes_; }};
};

TEST_F(DelayedSendIndicatorTest, shows_a_send_only_once_it_has_lasted_700_ms) {
  model_.setStart(ago(milliseconds(650)));
  EXPECT_FALSE(model_.visible());
  advance(milliseconds(49));
  EXPECT_FALSE(model_.visible());
  advance(milliseconds(1));
  EXPECT_TRUE(model_.visible());
  EXPECT_EQ(changes_, 1);

  model_.setStart(ago(seconds(1)));
  EXPECT_TRUE(model_.visible());

  model_.setStart(std::nullopt);
  advance(seconds(5));
  EXPECT_FALSE(model_.visible());
  EXPECT_EQ(changes_, 1);
}

TEST_F(DelayedSendIndicatorTest, a_new_start_cancels_the_running_timer) {
  model_.setStart(ago(milliseconds(600)));
  advance(milliseconds(50));
  model_.setStart(ago(milliseconds(0)));
  advance(milliseconds(100));
  EXPECT_FALSE(model_.visible());
  advance(milliseconds(600));
  EXPECT_TRUE(model_.visible());
  EXPECT_EQ(changes_, 1);
}

}  // namespace
}  // namespace vessa
