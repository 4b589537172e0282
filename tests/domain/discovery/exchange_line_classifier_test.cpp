#include "domain/discovery/exchange_line_classifier.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

Instant at(const char* text) { return Instant::parseIso8601(text)->toLocal(); }

struct LineCase {
  const char* name;
  AgentKind agent;
  std::string line;
  std::optional<ExchangeLineKind> kind;
};

void PrintTo(const LineCase& value, std::ostream* out) { *out << value.name; }

class ExchangeLineClassification : public ::testing::TestWithParam<LineCase> {};

TEST_P(ExchangeLineClassification, kind_of_the_line) {
  const LineCase& c = GetParam();
  const auto classified = classifyExchangeLine(c.agent, c.line, at("2026-01-01T00:00:00Z"));
  ASSERT_EQ(classified.has_value(), c.kind.has_value());
  if (classified) EXPECT_EQ(classified->kind, *c.kind);
}

const std::string kTs = R"("timestamp":"2026-01-02T03:04:05.000Z")";

INSTANTIATE_TEST_SUITE_P(
    Rules, ExchangeLineClassification,
    ::testing::Values(
        LineCase{"claude_end_turn_without_content", AgentKind::claude,
                 R"({"type":"assistant",)" + kTs + R"(,"message":{"role":"assistant","stop_reason":"end_turn"}})",
                 ExchangeLineKind::reply},
        LineCase{"claude_tool_use", AgentKind::claude,
                 R"({"type":"assistant",)" + kTs + R"(,"message":{"role":"assistant","stop_reason":"tool_use"}})",
                 std::nullopt},
        LineCase{"claude_prompt", AgentKind::claude,
                 R"({"type":"user",)" + kTs + R"(,"message":{"role":"user","content":"fix it <system-reminder>"}})",
                 ExchangeLineKind::prompt},
        LineCase{"claude_reminder_first", AgentKind::claude,
                 R"({"type":"user",)" + kTs + R"(,"message":{"role":"user","content":"  <system-reminder>x"}})",
                 std::nullopt},
        LineCase{"claude_image_only", AgentKind::claude,
                 R"({"type":"user",)" + kTs + R"(,"message":{"role":"user","content":[{"type":"image"}]}})",
                 ExchangeLineKind::prompt},
        LineCase{"claude_cross_session", AgentKind::claude,
                 R"({"type":"user",)" + kTs +
                     R"(,"message":{"role":"user","content":"hi <cross-session-message from=x>"}})",
                 std::nullopt},
        LineCase{"claude_sidechain", AgentKind::claude,
                 R"({"type":"user","isSidechain":true,)" + kTs + R"(,"message":{"role":"user","content":"x"}})",
                 std::nullopt},
        LineCase{"claude_meta", AgentKind::claude,
                 R"({"type":"user","isMeta":true,)" + kTs + R"(,"message":{"role":"user","content":"x"}})",
                 std::nullopt},
        LineCase{"claude_queued_prompt", AgentKind::claude,
                 R"({"type":"attachment",)" + kTs +
                     R"(,"attachment":{"type":"queued_command","commandMode":"prompt","prompt":"next"}})",
                 ExchangeLineKind::prompt},
        LineCase{"claude_queued_from_peer", AgentKind::claude,
                 R"({"type":"attachment",)" + kTs +
                     R"(,"attachment":{"type":"queued_command","commandMode":"prompt","prompt":"n",)"
                     R"("origin":{"kind":"peer"}}})",
                 std::nullopt},
        LineCase{"claude_no_time", AgentKind::claude,
                 R"({"type":"assistant","message":{"role":"assistant","stop_reason":"end_turn"}})", std::nullopt},
        LineCase{"codex_commentary", AgentKind::codex,
                 R"({"type":"event_msg",)" + kTs +
                     R"(,"payload":{"type":"agent_message","phase":"commentary","message":"x"}})",
                 std::nullopt},
        LineCase{"codex_final", AgentKind::codex,
                 R"({"type":"event_msg",)" + kTs + R"(,"payload":{"type":"agent_message","message":"x"}})",
                 ExchangeLineKind::reply},
        LineCase{"codex_user_item", AgentKind::codex,
                 R"({"type":"response_item",)" + kTs +
                     R"(,"payload":{"type":"message","role":"user","content":[{"type":"input_image"}]}})",
                 ExchangeLineKind::prompt},
        LineCase{"codex_assistant_image_only", AgentKind::codex,
                 R"({"type":"response_item",)" + kTs +
                     R"(,"payload":{"type":"message","role":"assistant","content":[{"type":"output_image"}]}})",
                 std::nullopt},
        LineCase{"grok_tool_step", AgentKind::grok,
                 R"({"type":"assistant","content":"x","tool_calls":[{"id":"1"}]})", std::nullopt},
        LineCase{"grok_reply_with_fallback_time", AgentKind::grok,
                 R"({"type":"assistant","content":"x","tool_calls":[]})", ExchangeLineKind::reply},
        LineCase{"grok_update_without_time", AgentKind::grok,
                 R"({"params":{"update":{"sessionUpdate":"turn_completed"}}})", std::nullopt},
        LineCase{"grok_prompt", AgentKind::grok, R"({"type":"user","prompt_index":0,"content":"x"})",
                 ExchangeLineKind::prompt},
        LineCase{"pi_reply", AgentKind::pi,
                 R"({"type":"message","timestamp":1767323045000,"message":{"role":"assistant","stopReason":"stop",)"
                 R"("content":[{"type":"text","text":"ok"}]}})",
                 ExchangeLineKind::reply},
        LineCase{"antigravity_prompt", AgentKind::antigravity,
                 R"({"created_at":"2026-01-02T03:04:05Z","source":"USER_EXPLICIT","type":"USER_INPUT"})",
                 ExchangeLineKind::prompt},
        LineCase{"not_json", AgentKind::claude, "{cut", std::nullopt},
        LineCase{"deeply_nested", AgentKind::claude, std::string(100000, '['), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeLineTimes, milliseconds_only_for_pi) {
  const auto pi = classifyExchangeLine(
      AgentKind::pi, R"({"type":"message","timestamp":1767323045000,"message":{"role":"user","content":"x"}})");
  ASSERT_TRUE(pi);
  EXPECT_EQ(pi->at.secondsSinceEpoch(), 1767323045);
  EXPECT_FALSE(pi->at.isUtc());
  const auto claude = classifyExchangeLine(
      AgentKind::claude, R"({"type":"user","timestamp":1767323045,"message":{"role":"user","content":"x"}})");
  EXPECT_EQ(claude->at.secondsSinceEpoch(), 1767323045);
  // A number no instant can hold is no time at all.
  EXPECT_EQ(classifyExchangeLine(AgentKind::claude,
                                 R"({"type":"user","timestamp":1e300,"message":{"role":"user","content":"x"}})"),
            std::nullopt);
}

TEST(ExchangeLineTimes, latest_of_each_kind_strictly_later) {
  const std::string text =
      R"({"type":"user","timestamp":"2026-01-02T03:00:00Z","message":{"role":"user","content":"a"}})"
      "\n"
      R"({"type":"assistant","timestamp":"2026-01-02T03:01:00Z","message":{"role":"assistant","stop_reason":"end_turn"}})"
      "\n"
      R"({"type":"user","timestamp":"2026-01-02T02:00:00Z","message":{"role":"user","content":"older"}})"
      "\nnot json\n";
  const ExchangeSignals signals = classifyExchangeLines(AgentKind::claude, text);
  EXPECT_EQ(signals.lastPromptAt, at("2026-01-02T03:00:00Z"));
  EXPECT_EQ(signals.lastReplyAt, at("2026-01-02T03:01:00Z"));
  EXPECT_EQ(classifyExchangeLines(AgentKind::claude, ""), ExchangeSignals{});
}

}  // namespace
}  // namespace vessa
