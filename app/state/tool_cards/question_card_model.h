#pragma once

// What a question card shows and sends, apart from drawing: whether it
// answers the agent's live menu or lists the questions, its texts, and the
// answer a tap on an option gives.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_live_key.h"
#include "domain/observation/agent_prompt_detect.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

// The chat's session on the card's host; the terminal is the runtime's when
// the session has one.
AgentLiveKey questionLiveKey(const std::string& hostId, const AgentSessionRef& session);

// The hook request a live question block stands for ("live-question:" and
// the id); none for any other block.
std::optional<std::string> liveQuestionRequestId(std::string_view blockId);

// The card watches the agent's prompt queue only while the call runs, a
// question is unanswered and the chat has a session.
bool questionCardWatchesMenus(const std::vector<QuestionItem>& questions, bool running, bool hasSession);

// The menu to answer: the queue's first, or the one carrying `requestId`;
// none when it has no options, so the card lists the questions instead.
std::optional<AgentPromptMenu> questionCardMenu(const std::vector<AgentPromptMenu>& queue,
                                                const std::optional<std::string>& requestId);

// "Question 2 of 3" while a form of two or more tabs has one left to answer.
std::optional<std::string> questionProgressText(const AgentPromptMenu& menu, const AppLocalizations& l10n);

struct InteractiveQuestionFace {
  // The first question's header when not blank.
  std::optional<std::string> header;
  std::optional<std::string> progress;
  // Empty: no question line.
  std::string question;
};
InteractiveQuestionFace interactiveQuestionFace(const std::vector<QuestionItem>& questions,
                                                const AgentPromptMenu& menu, const AppLocalizations& l10n);

KitIcon promptOptionGlyph(AgentPromptOptionRole role);

// What a tap on an option sends.
struct SendMenuKeys {
  std::vector<std::string> keys;
  bool operator==(const SendMenuKeys&) const = default;
};
struct AnswerHook {
  bool allow = false;
  std::string requestId;
  bool operator==(const AnswerHook&) const = default;
};
// Nothing is sent: the user types the answer in the chat's composer.
struct FocusComposer {
  bool operator==(const FocusComposer&) const = default;
};
using PromptTapAnswer = std::variant<SendMenuKeys, AnswerHook, FocusComposer>;

PromptTapAnswer promptTapAnswer(const AgentPromptMenu& menu, const AgentPromptOption& option);

// Keys reach the pane only while the menu the card drew is still the one the
// agent shows, and only as cursor moves and Enter.
bool menuStillShown(const std::vector<AgentPromptMenu>& queueNow, const std::optional<std::string>& requestId,
                    const AgentPromptMenu& shown);
bool onlyMenuKeys(const std::vector<std::string>& keys);

// Whether the transcript's answer (labels joined with ", ") names the option.
bool questionOptionChosen(const QuestionItem& question, const QuestionOption& option);

}  // namespace vessa
