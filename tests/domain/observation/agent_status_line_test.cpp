/*
 * Feeds captured pane text to parseAgentStatusLine and compares the whole resulting
 * AgentStatusLine, so a field that should stay empty is checked as strictly as one that should be
 * filled. The table rows cover the footers of several agents, with small builders filling in the
 * fields that a group of rows shares. A separate test covers how far up the pane a footer may
 * stand.
 */
#include "domain/observation/agent_status_line.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

struct FooterCase {
  const char* name;
  std::string pane;
  std::optional<AgentStatusLine> expected;
};

// gtest finds this overload by argument-dependent lookup and prints the row's name instead of its
// raw bytes when a case fails.
void PrintTo(const FooterCase& value, std::ostream* out) { *out << value.name; }

class AgentFooter : public ::testing::TestWithParam<FooterCase> {};

TEST_P(AgentFooter, reads_each_agents_footer) { EXPECT_EQ(parseAgentStatusLine(GetParam().pane), GetParam().expected); }

// Effort and model are fixed here, so each grok row must show grok-4 with high effort. The effort
// is expected in lower case even where the footer writes "High".
AgentStatusLine grok(std::optional<std::string> mode, bool asks, std::optional<std::int64_t> used,
                     std::optional<std::int64_t> window) {
  return {asks, used, window, std::nullopt, "high", "grok-4", std::move(mode), AgentKind::grok};
}

AgentStatusLine claude(std::optional<std::string> model, std::optional<std::string> effort, std::string mode) {
  return {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(effort), std::move(model),
          std::move(mode), AgentKind::claude};
}

// Token counts are scaled by thousands and millions: "12.5K / 256K" gives 12500 and 256000, and
// "1.2M" gives 1200000. Only always-approve turns `asks` off; a grok footer naming no mode gives
// "default". The codex row without a path yields no status at all. In the antigravity row the
// effort joins the model name and its own field stays empty.
INSTANTIATE_TEST_SUITE_P(
    Panes, AgentFooter,
    ::testing::Values(
        FooterCase{"blank_pane", "  \n\n   ", std::nullopt},
        FooterCase{"grok_always_approve", "> \n grok-4 (High) · always-approve · 12.5K / 256K (5%) · ctrl+o transcript",
                   grok("bypassPermissions", false, 12500, 256000)},
        FooterCase{"grok_plan", "grok-4 (high) · Plan · 1K / 2K (50%) · ctrl+o transcript", grok("plan", true, 1000, 2000)},
        FooterCase{"grok_auto", "grok-4 (high) · auto · ctrl+o transcript", grok("auto", true, std::nullopt, std::nullopt)},
        FooterCase{"grok_without_mode", "grok-4 (high) · 1.2M / 2M (60%) · ctrl+o transcript", grok("default", true, 1200000, 2000000)},
        FooterCase{"codex_footer", "› Ask Codex\n\n  gpt-5-codex high · ~/src/app",
                   AgentStatusLine{std::nullopt, std::nullopt, std::nullopt, "~/src/app", "high", "gpt-5-codex",
                                   std::nullopt, AgentKind::codex}},
        FooterCase{"codex_footer_without_path", "  gpt-5 high · 42% context left", std::nullopt},
        FooterCase{"claude_hud_without_arrows", "> \n  ? for shortcuts\n[Opus 4.1 ◔ HIGH] main",
                   claude("Opus 4.1", "high", "default")},
        FooterCase{"claude_hud_accept_edits", "> \n  ⏵⏵ accept edits on (shift+tab to cycle)\n[Opus 4.1 ◔ HIGH]",
                   claude("Opus 4.1", "high", "acceptEdits")},
        FooterCase{"claude_shortcuts_only", "> \n  ? for shortcuts", claude(std::nullopt, std::nullopt, "default")},
        FooterCase{"antigravity_plan", "> \n? for shortcuts  plan · Gemini 3 Pro · high",
                   AgentStatusLine{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   "Gemini 3 Pro (High)", "plan", AgentKind::antigravity}}));

// The footer would parse by itself, but 29 filler lines push it to the top of the pane, beyond the
// part that is read.
TEST(AgentFooterWindow, only_the_last_twelve_lines_count) {
  std::string pane = "grok-4 (high) · 1K / 2K (50%)\n";
  for (int i = 0; i < 29; ++i) pane += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(parseAgentStatusLine(pane), std::nullopt);
}

}  // namespace
}  // namespace vessa
