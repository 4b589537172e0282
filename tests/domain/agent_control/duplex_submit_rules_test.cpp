#include "domain/agent_control/duplex_submit_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/agent_control/agent_pane_tests.h"

namespace vessa {
namespace {

const std::string kText = "Fix the bug in the parser";
const std::string kNeedle = pasteEchoNeedle(kText);

std::string agentPane(const std::string& composer) {
  return "Fake agent ready\n╭──────╮\n│ ❯ " + composer + "\n╰──────╯\n";
}
const std::string kDialog = "Hooks need review\nPress enter to confirm\n";
// In the agent's own screen, where the composer was.
const std::string kBoxedDialog = "╭──────╮\n│ 1 hook needs review │\n│ Press t to trust │\n╰──────╯\n";

DuplexFrame frame(DuplexFrameKind kind, bool pasted, int enters) { return {kind, agentPane(""), pasted, enters}; }

TEST(DuplexSubmitRulesTest, the_answers_follow_the_pane) {
  EXPECT_EQ(duplexPreDecision(agentPane(""), kText), DuplexPreDecision::paste);
  EXPECT_EQ(duplexPreDecision(agentPane(kText), kText), DuplexPreDecision::skip);
  EXPECT_EQ(duplexPreDecision(agentPane("Please " + kText), kText), DuplexPreDecision::paste);
  EXPECT_EQ(duplexPreDecision(kDialog, kText), DuplexPreDecision::abort);
  // A prompt whose delivery was cut off after typing is never submitted
  // together with the next one; text that only contains it is the user's.
  const std::vector<std::string> failed{"Run the tests", kText};
  EXPECT_EQ(duplexPreDecision(agentPane("Run the   tests"), "Rename it", failed), DuplexPreDecision::abort);
  EXPECT_EQ(duplexPreDecision(agentPane(kText), kText, failed), DuplexPreDecision::skip);
  EXPECT_EQ(duplexPreDecision(agentPane(""), "Rename it", failed), DuplexPreDecision::paste);
  EXPECT_EQ(duplexPreDecision(agentPane("Run the tests again"), "Rename it", failed), DuplexPreDecision::paste);
  EXPECT_EQ(duplexCheckpointDecision(agentPane(kText), kNeedle), DuplexCheckpointDecision::retry);
  EXPECT_EQ(duplexCheckpointDecision(agentPane(""), kNeedle), DuplexCheckpointDecision::stop);
  EXPECT_EQ(duplexCheckpointDecision(agentPane(kText) + kDialog, kNeedle), DuplexCheckpointDecision::stop);
}

TEST(DuplexSubmitRulesTest, frames_out_of_turn_break_the_exchange) {
  using Kind = DuplexFrameKind;
  struct Case {
    std::string name;
    std::function<void()> check;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"pre", [] { checkDuplexPre(frame(Kind::pre, false, 0)); }, ""},
      {"pre already pasted", [] { checkDuplexPre(frame(Kind::pre, true, 0)); }, "Invalid duplex PRE frame"},
      {"pre after an Enter", [] { checkDuplexPre(frame(Kind::pre, false, 1)); }, "Invalid duplex PRE frame"},
      {"final first", [] { checkDuplexPre(frame(Kind::final, false, 0)); }, "Invalid duplex PRE frame"},
      {"checkpoint", [] { checkDuplexCheckpoint(frame(Kind::checkpoint, true, 1), true, 0); }, ""},
      {"checkpoint with two Enters", [] { checkDuplexCheckpoint(frame(Kind::checkpoint, true, 2), true, 0); },
       "Invalid duplex CHECKPOINT frame"},
      {"second checkpoint", [] { checkDuplexCheckpoint(frame(Kind::checkpoint, true, 1), true, 1); },
       "Invalid duplex CHECKPOINT frame"},
      {"checkpoint pasted after SKIP", [] { checkDuplexCheckpoint(frame(Kind::checkpoint, true, 1), false, 0); },
       "Invalid duplex CHECKPOINT frame"},
      {"final", [] { checkDuplexFinal(frame(Kind::final, true, 1), true, false); }, ""},
      {"final after RETRY", [] { checkDuplexFinal(frame(Kind::final, true, 2), true, true); }, ""},
      {"two Enters after STOP", [] { checkDuplexFinal(frame(Kind::final, true, 2), true, false); },
       "Invalid duplex FINAL frame"},
      {"one Enter after RETRY", [] { checkDuplexFinal(frame(Kind::final, true, 1), true, true); },
       "Invalid duplex FINAL frame"},
      {"pasted after SKIP", [] { checkDuplexFinal(frame(Kind::final, true, 1), false, false); },
       "Invalid duplex FINAL frame"},
      {"pre again", [] { checkDuplexFinal(frame(Kind::pre, false, 0), false, false); }, "Unexpected duplex frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    try {
      c.check();
    } catch (const FormatError& failure) {
      error = failure.message();
    }
    EXPECT_EQ(error, c.error);
  }
}

TEST(DuplexSubmitRulesTest, the_last_pane_tells_whether_the_agent_took_the_prompt) {
  const InjectDelivered ensured{true, "vc-ensured", true};
  const std::optional<AgentInjectOutcome> delivered = InjectDelivered{true, "vc-1", true};
  struct Case {
    std::string name;
    std::string pane;
    std::optional<AgentInjectOutcome> outcome;
  };
  const Case cases[] = {
      {"composer emptied", agentPane(""), delivered},
      {"prompt still in the composer", agentPane(kText), InjectAgentBusy{}},
      // The Enter may have answered the dialog instead.
      {"dialog over a composer still holding it", agentPane(kText) + kDialog, InjectAgentBusy{}},
      {"dialog hiding the composer", kBoxedDialog, std::nullopt},
      {"resume failed", agentPane("") + "Error: No saved session\n", InjectNotAgentTui{}},
      {"a shell", "$ ls\nfile\n", InjectNotAgentTui{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judgeSubmittedPane(c.pane, AgentKind::claude, kNeedle, ensured, "vc-1"), c.outcome);
  }
}

}  // namespace
}  // namespace vessa
