#include "domain/discovery_grok/grok_session_meta.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

Instant localAt(const char* iso) { return Instant::parseIso8601(iso)->toLocal(); }

TEST(GrokSessionMeta, reads_summary_last_turn_and_signals) {
  const std::string summary =
      R"({"info":{"cwd":"/p/app"},"current_model_id":" grok-4 ","reasoning_effort":"high","sandbox_profile":"",)"
      R"("created_at":"2026-03-01T10:00:00Z","updated_at":"2026-03-01T11:00:00Z","head_branch":"main",)"
      R"("git_root_dir":"/p"})";
  const std::string text = summary + "\n###GROK_TURN\n" +
                           R"({"type":"turn_started","ts":"2026-03-01T10:30:00Z","yolo_mode":false})" "\r\n" +
                           R"({"type":"turn_started","ts":"2026-03-01T10:40:00Z","yolo_mode":true})" "\r" +
                           R"({"type":"turn_started","ts":"2026-03-01T10:50:00Z","yolo_mode":"yes"})" "\n" +
                           "###GROK_SIGNALS\n" + R"({"contextTokensUsed":1234.9,"contextWindowTokens":0})" "\n";
  GrokSessionMeta expected;
  expected.cwd = "/p/app";
  expected.model = "grok-4";
  expected.thinkingLevel = "high";
  expected.createdAt = localAt("2026-03-01T10:00:00Z");
  expected.updatedAt = localAt("2026-03-01T11:00:00Z");
  expected.gitBranch = "main";
  expected.yoloMode = true;
  expected.turnAt = localAt("2026-03-01T10:40:00Z");
  expected.contextTokens = 1234;
  EXPECT_EQ(parseGrokSessionMeta(text), expected);
}

TEST(GrokSessionMeta, a_broken_part_leaves_the_others) {
  struct Case {
    const char* name;
    std::string text;
    GrokSessionMeta expected;
  };
  const std::vector<Case> cases = {
      {"summary only", R"({"current_model_id":"m","head_branch":"dev","git_root_dir":"/elsewhere","info":{"cwd":"/p"}})",
       {.cwd = "/p", .model = "m"}},
      {"broken summary",
       "{not json\n###GROK_TURN\n{\"yolo_mode\":false,\"ts\":\"bad\"}\n###GROK_SIGNALS\n{\"contextTokensUsed\":-3}",
       {.yoloMode = false}},
      {"turn lines without yolo mode", "{}\n###GROK_TURN\n{\"type\":\"turn_started\",\"ts\":\"2026-03-01T10:30:00Z\"}\n",
       {}},
      {"broken signals", "{}\n###GROK_SIGNALS\n{\"contextTokensUsed\":", {}},
      {"signals before the turn", "{}\n###GROK_SIGNALS\n{\"contextWindowTokens\":200000}\n###GROK_TURN\n{}",
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseGrokSessionMeta(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace vessa
