#pragma once

// The prompts of a session's send outbox as the timeline shows them, from
// the moment they are sent until the transcript shows them.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/agent_control/send_attempt.h"
#include "domain/chat/chat_models.h"

namespace vessa {

class AppLocalizations;

// A delivered prompt the transcript never shows leaves after this.
inline constexpr auto kDeliveredOutboxShownFor = std::chrono::seconds(90);

// Every attempt but a delivered one created longer ago than that.
std::vector<SendAttempt> liveOutboxAttempts(const std::vector<SendAttempt>& outbox, Instant now);

// The delivered or failed attempts that a user block of `blocks` echoes
// (its own prompt, not one another session sent); queued and sending ones
// are never dropped under their delivery.
std::vector<std::string> echoedOutboxAttemptIds(const std::vector<SendAttempt>& outbox, const ChatBlocks& blocks);

// What an outbox bubble shows of its attempt.
struct OutboxBubbleFace {
  std::string blockId;
  std::string text;
  // A sending attempt's start: its pending row shows from 700 ms after.
  std::optional<Instant> sendingSince;
  // Delivered: pending until the transcript shows it.
  bool pendingAlways = false;
  // Beside the spinner; none leaves the bubble its own "Queuing".
  std::optional<std::string> pendingLabel;
  bool failed = false;
  std::optional<std::string> failureReason;

  bool operator==(const OutboxBubbleFace&) const = default;
};

// `pendingLabel` stands for a delivered attempt ("Connecting to AI…" before
// a transcript exists); any other shows "Sending" while pending.
OutboxBubbleFace outboxBubbleFace(const SendAttempt& attempt, const std::optional<std::string>& pendingLabel,
                                  const AppLocalizations& texts);

// The prompt block the bubble draws, pending as the face and the delayed
// indicator say.
std::shared_ptr<const UserTextBlock> outboxBlock(const OutboxBubbleFace& face, bool indicatorShows);

enum class SendFailureAction { resend, copy, discard };

struct SendFailureMenuAction {
  std::string label;
  SendFailureAction action;
};

struct SendFailureMenu {
  std::string title;
  std::string description;
  // In the order shown, aligned to the end.
  std::vector<SendFailureMenuAction> actions;
};

SendFailureMenu sendFailureMenu(const SendAttempt& attempt, const AppLocalizations& texts);

std::string_view sendFailureActionValue(SendFailureAction action);
std::optional<SendFailureAction> sendFailureActionByValue(std::string_view value);

}  // namespace vessa
