/*
 * Sends the answer to a tapped question card and reports a delivered one to the chat.
 * sendPromptAnswer checks the live prompt queue again, then picks keys or a hook answer by the
 * variant's type. runPromptAnswer takes any send task and turns its exceptions into log entries.
 */
#include "state/tool_cards/prompt_answer.h"

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "state/agent_control/agent_text_injection.h"
#include "state/agent_control/hook_approval.h"
#include "state/observation/agent_prompt_queue.h"

namespace vessa {

Task<void> runPromptAnswer(std::function<Task<bool>()> send, AgentPromptMenu menu,
                           std::function<void(const AgentPromptMenu&)> onUserAnswer) {
  bool delivered = false;
  try {
    delivered = co_await send();
  } catch (const std::exception& error) {
    logFailure("question card", "delivering an answer (dropped; the menu can be answered again)", error.what());
  }
  // False covers both a refused send and a thrown one. An empty callback is accepted and simply
  // skipped.
  if (!delivered || !onUserAnswer) co_return;
  // A separate try, so a throwing callback is not logged as a failed delivery: the answer has
  // already gone out.
  try {
    onUserAnswer(menu);
  } catch (const std::exception& error) {
    logFailure("question card", "telling the chat of a delivered answer (it sees the menu go on its next poll)",
               error.what());
  }
}

Task<bool> sendPromptAnswer(ProviderContainer& container, PromptAnswerTarget target, PromptTapAnswer answer) {
  if (std::holds_alternative<FocusComposer>(answer)) co_return false;
  // The agent may have moved on since the card was drawn: an answer meant for
  // one menu must not land in whatever the pane shows now.
  const auto queue = container.read(agentPromptQueueProvider(questionLiveKey(target.hostId, target.session)));
  // Stands in for a queue that has no value yet; no menu matches in it, so nothing is sent.
  const std::vector<AgentPromptMenu> none;
  const auto* shown = queue.valueOrNull();
  if (!menuStillShown(shown ? *shown : none, target.requestId, target.menu)) co_return false;
  if (const auto* keys = std::get_if<SendMenuKeys>(&answer)) {
    if (!onlyMenuKeys(keys->keys)) co_return false;
    co_return co_await injectAgentKeys(container, target.hostId, keys->keys, target.session);
  }
  const auto& hook = std::get<AnswerHook>(answer);
  co_return co_await answerHookApproval(container, hook.allow, target.hostId, hook.requestId);
}

}  // namespace vessa
