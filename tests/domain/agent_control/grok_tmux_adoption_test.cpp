#include "domain/agent_control/grok_tmux_adoption.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(GrokTmuxAdoption, the_first_line_after_the_marker_decides) {
  const std::pair<const char*, GrokTmuxAdoptionResult> cases[] = {
      {"ADOPTED:vc-1\n###VC_GROK_TMUX_ADOPT_OK\n", GrokTmuxAdoptionResult::adopted},
      {"\n###VC_GROK_TMUX_ADOPT_OK\n  ALREADY \n", GrokTmuxAdoptionResult::already},
      {"NONE\n###VC_GROK_TMUX_ADOPT_OK", GrokTmuxAdoptionResult::none},
      {"AMBIGUOUS\nADOPTED:x\n###VC_GROK_TMUX_ADOPT_OK", GrokTmuxAdoptionResult::ambiguous},
      {"warning\nADOPTED:x\n###VC_GROK_TMUX_ADOPT_OK", GrokTmuxAdoptionResult::invalid},
      {"###VC_GROK_TMUX_ADOPT_OK\n", GrokTmuxAdoptionResult::invalid},
      {"ADOPTED:vc-1\n", GrokTmuxAdoptionResult::invalid},
  };
  for (const auto& [output, result] : cases) EXPECT_EQ(parseGrokTmuxAdoptionResult(output), result) << output;
}

}  // namespace
}  // namespace vessa
