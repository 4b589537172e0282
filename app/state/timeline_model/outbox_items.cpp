/*
 * Turns the send attempts of an outbox into what the timeline draws for them. Two filters pick
 * attempts, one by age and one by the chat blocks that already echo them. An attempt becomes a
 * face, a plain comparable value, and the block is built from that face. A failed attempt also
 * gets a menu whose actions travel as strings and are read back here. Results depend on the
 * arguments alone.
 */
#include "state/timeline_model/outbox_items.h"

#include "domain/chat/parsing/busy_echo.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_control/send_failure_text.h"
#include "state/timeline/timeline_items.h"

namespace vessa {

std::vector<SendAttempt> liveOutboxAttempts(const std::vector<SendAttempt>& outbox, Instant now) {
  std::vector<SendAttempt> live;
  live.reserve(outbox.size());
  for (const auto& attempt : outbox) {
    // The bound is strict: a delivered attempt exactly 90 s old stays, one of 91 s goes.
    if (attempt.status == SendAttemptStatus::delivered && now - attempt.createdAt > kDeliveredOutboxShownFor) {
      continue;
    }
    live.push_back(attempt);
  }
  return live;
}

std::vector<std::string> echoedOutboxAttemptIds(const std::vector<SendAttempt>& outbox, const ChatBlocks& blocks) {
  std::vector<std::string> echoed;
  for (const auto& attempt : outbox) {
    if (attempt.status != SendAttemptStatus::delivered && attempt.status != SendAttemptStatus::failed) continue;
    for (const auto& block : blocks) {
      const auto* user = block ? block->as<UserTextBlock>() : nullptr;
      if (!user || user->peerOrigin) continue;
      if (busyEchoMatches(user->text, user->createdAt, attempt.createdAt, attempt.text)) {
        echoed.push_back(attempt.id);
        // One echo is enough; going on would list the id again for a second matching block.
        break;
      }
    }
  }
  return echoed;
}

OutboxBubbleFace outboxBubbleFace(const SendAttempt& attempt, const std::optional<std::string>& pendingLabel,
                                  const AppLocalizations& texts) {
  OutboxBubbleFace face;
  face.blockId = outboxItemKey(attempt.id);
  face.text = attempt.text;
  // Set for this status alone, so no other face carries a start to count a delay from.
  if (attempt.status == SendAttemptStatus::sending) face.sendingSince = attempt.startedAt;
  face.pendingAlways = attempt.status == SendAttemptStatus::delivered;
  // A delivered attempt passes a missing label on as none; a failed one gets the sending text like
  // the rest.
  face.pendingLabel =
      attempt.status == SendAttemptStatus::delivered ? pendingLabel : std::string(texts.chatSendingNow());
  if (attempt.status == SendAttemptStatus::failed) {
    face.failed = true;
    face.failureReason = sendFailureText(texts, attempt.failure);
  }
  return face;
}

std::shared_ptr<const UserTextBlock> outboxBlock(const OutboxBubbleFace& face, bool indicatorShows) {
  auto block = std::make_shared<UserTextBlock>(face.blockId, std::nullopt, face.text);
  // A delivered face is pending even with the indicator off; a sending one only while it shows.
  block->pending = face.pendingAlways || indicatorShows;
  return block;
}

SendFailureMenu sendFailureMenu(const SendAttempt& attempt, const AppLocalizations& texts) {
  return {std::string(texts.chatNotSent()),
          sendFailureText(texts, attempt.failure),
          {{std::string(texts.commonDelete()), SendFailureAction::discard},
           {std::string(texts.chatCopyMessageText()), SendFailureAction::copy},
           {std::string(texts.chatResend()), SendFailureAction::resend}}};
}

std::string_view sendFailureActionValue(SendFailureAction action) {
  switch (action) {
    case SendFailureAction::resend: return "resend";
    case SendFailureAction::copy: return "copy";
    case SendFailureAction::discard: return "discard";
  }
  return "discard";
}

std::optional<SendFailureAction> sendFailureActionByValue(std::string_view value) {
  // Asks sendFailureActionValue for each string, so both directions share one table. A new action
  // must join this list too, or its string reads back as none.
  for (auto action : {SendFailureAction::resend, SendFailureAction::copy, SendFailureAction::discard}) {
    if (sendFailureActionValue(action) == value) return action;
  }
  return std::nullopt;
}

}  // namespace vessa
