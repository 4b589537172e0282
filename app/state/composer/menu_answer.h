#pragma once

// Answering the agent's menu from the composer: the cursor keys onto its
// free-answer option, a moment for the agent to open its text entry, then
// the text typed and submitted. Never through the send outbox: no attempt,
// no retry, no takeover question.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;

enum class MenuAnswerResult {
  // Nothing was sent: the user has to pick an option in the card.
  noFreeAnswer,
  delivered,
  // The agent did not take it (busy, not at its prompt, held elsewhere).
  notReached,
  hostChannelsBusy,
  notConnected,
  // A host error on the way.
  failed,
  // The composer went away part way; what was sent stays sent.
  abandoned,
};

struct MenuAnswerRequest {
  std::string hostId;
  std::optional<std::string> projectPath;
  AgentSessionRef session;
  // The composed text, attachment paths included.
  std::string text;
  AgentPromptMenu menu;
};

// The agent opens its text entry within this after the keys.
inline constexpr auto kMenuAnswerTextDelay = std::chrono::milliseconds(300);

// `mounted` tells whether the composer is still on screen; it is asked
// after each wait. A delivered answer hides the answered menu and pulses
// the session; clearing the composer is the caller's. `container` must
// outlive the call.
Task<MenuAnswerResult> sendMenuAnswer(ProviderContainer& container, MenuAnswerRequest request,
                                      std::function<bool()> mounted);

struct MenuAnswerNotice {
  bool warning = true;
  std::string text;

  bool operator==(const MenuAnswerNotice&) const = default;
};

// The snack bar a result shows; none for a delivered or abandoned answer.
std::optional<MenuAnswerNotice> menuAnswerNotice(const AppLocalizations& texts, MenuAnswerResult result);

}  // namespace vessa
