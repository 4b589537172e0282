#pragma once

// A prompt typed while the agent shows a menu answers that menu through its
// free-answer option (the one whose label asks to type something).

#include <optional>
#include <string>
#include <vector>

#include "domain/observation/agent_prompt_detect.h"

namespace vessa {

// The tmux keys that move the menu's cursor from its selected option (the
// first, when none is marked) onto the free-answer option and open it; none
// when the menu has no such option.
std::optional<std::vector<std::string>> menuAnswerKeys(const AgentPromptMenu& menu);

}  // namespace vessa
