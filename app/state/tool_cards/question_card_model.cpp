/*
 * Decides what a question card shows and what a tap on it sends, as plain functions without state.
 * questionCardMenu picks the live menu from the agent's queue, the face and glyph functions
 * describe it, and promptTapAnswer turns a tapped option into an answer. menuStillShown repeats
 * the same pick just before sending, so the card and the sender agree on which menu counts.
 */
#include "state/tool_cards/question_card_model.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "state/agent_control/agent_tui.h"
#include "domain/host_output/marker_output.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

constexpr std::string_view kLiveQuestionPrefix = "live-question:";

}  // namespace

AgentLiveKey questionLiveKey(const std::string& hostId, const AgentSessionRef& session) {
  return AgentLiveKey{agentSessionKeyOf(hostId, session), session.runtimeId.value_or(session.id)};
}

std::optional<std::string> liveQuestionRequestId(std::string_view blockId) {
  if (!blockId.starts_with(kLiveQuestionPrefix)) return std::nullopt;
  return std::string(blockId.substr(kLiveQuestionPrefix.size()));
}

bool questionCardWatchesMenus(const std::vector<QuestionItem>& questions, bool running, bool hasSession) {
  // An empty question list has nothing unanswered, so such a card does not watch.
  const bool unanswered = std::ranges::any_of(questions, [](const QuestionItem& q) { return !q.answer; });
  return running && unanswered && hasSession;
}

std::optional<AgentPromptMenu> questionCardMenu(const std::vector<AgentPromptMenu>& queue,
                                                const std::optional<std::string>& requestId) {
  const AgentPromptMenu* menu = nullptr;
  if (!requestId) {
    if (!queue.empty()) menu = &queue.front();
  } else {
    // requestId is set here, so a menu without a hook request id cannot match.
    auto found = std::ranges::find_if(queue, [&](const AgentPromptMenu& m) { return m.hookRequestId == requestId; });
    if (found != queue.end()) menu = &*found;
  }
  if (!menu || menu->options.empty()) return std::nullopt;
  return *menu;
}

std::optional<std::string> questionProgressText(const AgentPromptMenu& menu, const AppLocalizations& l10n) {
  if (!menu.progress) return std::nullopt;
  const std::size_t tabs = menu.progress->labels.size();
  const std::size_t current = menu.progress->currentIndex();
  // An index at or past the label count means no tab is current. With three labels and index 1 the
  // text gets 2 and 3.
  if (tabs < 2 || current >= tabs) return std::nullopt;
  return l10n.chatQuestionProgress(static_cast<std::int64_t>(current + 1), static_cast<std::int64_t>(tabs));
}

InteractiveQuestionFace interactiveQuestionFace(const std::vector<QuestionItem>& questions,
                                                const AgentPromptMenu& menu, const AppLocalizations& l10n) {
  InteractiveQuestionFace face;
  if (!questions.empty() && questions.front().header && !isBlank(*questions.front().header)) {
    face.header = questions.front().header;
  }
  face.progress = questionProgressText(menu, l10n);
  // The live menu's wording wins over the transcript's, whose first question only fills in when
  // the menu has none.
  if (menu.question && !isBlank(*menu.question)) {
    face.question = std::string(trimWhiteSpace(*menu.question));
  } else if (!questions.empty()) {
    face.question = questions.front().question;
  }
  return face;
}

KitIcon promptOptionGlyph(AgentPromptOptionRole role) {
  switch (role) {
    case AgentPromptOptionRole::typeText:
      return KitIcon::keyboard;
    case AgentPromptOptionRole::chat:
      return KitIcon::chatBubbleOutline;
    case AgentPromptOptionRole::normal:
      break;
  }
  return KitIcon::radioButtonUnchecked;
}

PromptTapAnswer promptTapAnswer(const AgentPromptMenu& menu, const AgentPromptOption& option) {
  // Tested before the hook case, so a type-your-own option opens the composer instead of answering
  // the hook.
  if (promptOptionRole(option.label) == AgentPromptOptionRole::typeText) return FocusComposer{};
  // For a hook the first option allows and every other one denies.
  if (menu.hookRequestId) return AnswerHook{option.index == 0, *menu.hookRequestId};
  // A negative index would wrap to a huge size_t, so it becomes the first option.
  const std::size_t target = option.index < 0 ? 0 : static_cast<std::size_t>(option.index);
  return SendMenuKeys{keysToSelect(menu.selectedIndex(), target)};
}

bool menuStillShown(const std::vector<AgentPromptMenu>& queueNow, const std::optional<std::string>& requestId,
                    const AgentPromptMenu& shown) {
  // Compares an optional with a value: a menu that has gone or lost its options is unequal, as is
  // one whose contents changed.
  return questionCardMenu(queueNow, requestId) == shown;
}

bool onlyMenuKeys(const std::vector<std::string>& keys) {
  // An empty list passes, since there is no foreign key in it.
  return std::ranges::all_of(keys, [](const std::string& key) { return key == "Up" || key == "Down" || key == "Enter"; });
}

bool questionOptionChosen(const QuestionItem& question, const QuestionOption& option) {
  if (!question.answer) return false;
  // A label with the separator in it cannot be told apart from two answers.
  if (option.label.find(", ") != std::string::npos) return false;
  // Whole parts are compared: the answer "Red, Blue" names "Red" and "Blue" but not "Re".
  return std::ranges::any_of(splitText(*question.answer, ", "),
                             [&](std::string_view part) { return part == option.label; });
}

}  // namespace vessa
