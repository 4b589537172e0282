#pragma once

// Delivering a question card's answer to the agent: cursor keys into its
// tmux pane for a terminal menu, an answer file for a hook approval.

#include <functional>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "state/tool_cards/question_card_model.h"

namespace vessa {

class ProviderContainer;

// Runs `send`; tells `onUserAnswer` the menu only once `send` gave true.
// Never fails: a failed delivery is dropped, as the menu stays on screen to
// be answered again.
Task<void> runPromptAnswer(std::function<Task<bool>()> send, AgentPromptMenu menu,
                           std::function<void(const AgentPromptMenu&)> onUserAnswer);

struct PromptAnswerTarget {
  std::string hostId;
  AgentSessionRef session;
  // The menu the card shows and the request it was matched by.
  AgentPromptMenu menu;
  std::optional<std::string> requestId;
};

// Sends `answer` (keys or a hook answer; a composer focus sends nothing and
// gives false) only while the agent's prompt queue still shows the card's
// menu. `container` must outlive the call.
Task<bool> sendPromptAnswer(ProviderContainer& container, PromptAnswerTarget target, PromptTapAnswer answer);

}  // namespace vessa
