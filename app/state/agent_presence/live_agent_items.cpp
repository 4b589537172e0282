/*
 * Derives what the timeline shows from live observations laid over the transcript. The send pulse
 * yields an optimistic flag, which the presence and activity functions take to show work before
 * the transcript does; a stopped runtime overrides it in the activity only. Prompt menus become
 * question blocks whose ids come from the menu's request, and the same id leads from a block back
 * to its menu. Nothing is kept between calls.
 */
#include "state/agent_presence/live_agent_items.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

std::string millisText(const std::optional<Instant>& at) {
  return at ? std::to_string(at->millisecondsSinceEpoch()) : std::string("-1");
}

// A call without a question list does not count, nor does one whose items all have answers. Null
// blocks are passed over.
bool holdsOpenQuestion(const ChatBlocks& blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](const ChatBlockPtr& block) {
    const auto* call = block ? block->as<ToolCallBlock>() : nullptr;
    if (!call || call->kind != ToolKind::question || call->status != ToolStatus::running || !call->questions) {
      return false;
    }
    return std::any_of(call->questions->begin(), call->questions->end(),
                       [](const QuestionItem& item) { return !item.answer; });
  });
}

}  // namespace

bool isOptimisticThinking(const std::optional<Instant>& sendPulseAt, const std::optional<std::string>& sendPulseSig,
                          std::string_view dataSig, Instant now) {
  if (!sendPulseAt || !sendPulseSig) return false;
  const auto elapsed = now.microsecondsSinceEpoch() - sendPulseAt->microsecondsSinceEpoch();
  // Only a gap larger than the window ends the pulse: 90,000,000 µs still counts, 90,000,001 does
  // not.
  if (elapsed > std::chrono::duration_cast<std::chrono::microseconds>(kOptimisticWorkingWindow).count()) return false;
  return *sendPulseSig == dataSig;
}

AgentPresence timelineAgentPresence(const AgentPresence& watched, bool optimistic,
                                    const std::optional<Instant>& sendPulseAt) {
  // Only idle gives way to the send; any other watched kind is returned as it is.
  if (watched.presenceKind != AgentPresenceKind::idle || !optimistic) return watched;
  AgentPresence working;
  working.presenceKind = AgentPresenceKind::working;
  working.activeSince = sendPulseAt;
  return working;
}

SessionActivity timelineLiveActivity(const SessionActivity& derived, AgentRuntimeStatus runtimeStatus,
                                     bool optimistic, const std::optional<Instant>& sendPulseAt) {
  // Tested before the optimistic case, so a send to a stopped agent still reads as stopped. If the
  // agent is stopped but nothing claims work, the derived activity stands.
  if (runtimeStatus == AgentRuntimeStatus::stopped && (derived.state == SessionActivityState::working || optimistic)) {
    SessionActivity stopped;
    stopped.state = SessionActivityState::completed;
    stopped.at = derived.at;
    stopped.reason = "Stopped";
    stopped.anchorAt = derived.anchorAt;
    stopped.anchorIsReply = derived.anchorIsReply;
    return stopped;
  }
  if (optimistic) {
    SessionActivity working;
    working.state = SessionActivityState::working;
    working.at = sendPulseAt;
    working.anchorAt = sendPulseAt;
    return working;
  }
  return derived;
}

std::string liveActivitySig(const SessionActivity& activity) {
  std::string sig(enumName(activity.state));
  sig += '|';
  // A missing reason and an empty one give the same signature.
  sig += activity.reason.value_or("");
  sig += '|';
  sig += millisText(activity.at);
  sig += '|';
  sig += millisText(activity.anchorAt);
  sig += activity.anchorIsReply ? "|true|" : "|false|";
  sig += activity.replyPreview.value_or("");
  return sig;
}

std::optional<std::string> promptRequestId(const AgentPromptMenu& menu) {
  // The hook's id wins when a menu carries both.
  if (menu.hookRequestId) return menu.hookRequestId;
  return menu.sourceRequestId;
}

bool anyMenuHasOptions(const std::vector<AgentPromptMenu>& menus) {
  return std::any_of(menus.begin(), menus.end(), [](const AgentPromptMenu& menu) { return !menu.options.empty(); });
}

ChatBlocks liveQuestionBlocks(const std::vector<AgentPromptMenu>& menus, const ChatBlocks* transcript,
                              const AppLocalizations& texts) {
  ChatBlocks blocks;
  if (!anyMenuHasOptions(menus)) return blocks;
  // One open question in the transcript holds back the live blocks of all menus, so the same
  // question is not shown twice.
  if (transcript && holdsOpenQuestion(*transcript)) return blocks;
  for (const auto& menu : menus) {
    if (menu.options.empty()) continue;
    const std::string question(trimWhiteSpace(menu.question.value_or("")));
    // A blank question gives the block a general label, while its item below keeps the empty text.
    // The options are not copied; they are reached through menuOfLiveQuestion.
    auto block = std::make_shared<ToolCallBlock>(liveQuestionBlockId(promptRequestId(menu)), std::nullopt,
                                                 std::string(texts.chatAskuserquestion()), ToolKind::question,
                                                 question.empty() ? std::string(texts.chatQuestion()) : question);
    QuestionItem item;
    item.question = question;
    block->questions = std::vector<QuestionItem>{item};
    blocks.push_back(std::move(block));
  }
  return blocks;
}

const AgentPromptMenu* menuOfLiveQuestion(const std::vector<AgentPromptMenu>& menus, std::string_view blockId) {
  // The id must be built exactly as in liveQuestionBlocks, or blocks lose their menus. The first
  // match wins, and the result points into `menus`, so it is valid only while that vector lives
  // unchanged.
  for (const auto& menu : menus) {
    if (!menu.options.empty() && liveQuestionBlockId(promptRequestId(menu)) == blockId) return &menu;
  }
  return nullptr;
}

ChatTurn liveReplyTurn(ChatBlockPtr block) {
  ChatTurn turn;
  turn.replyBlocks.push_back(std::move(block));
  return turn;
}

ChatBlockPtr liveTextReplyBlock(std::string_view itemKey, const std::string& text) {
  auto block = std::make_shared<AssistantTextBlock>(std::string(itemKey), std::nullopt, text);
  block->isLive = true;
  return block;
}

}  // namespace vessa
