#pragma once

// What an agent is doing in a session, derived from its parsed chat and
// corrected with the prompt and reply instants found in transcript tails.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"

namespace vessa {

enum class SessionActivityState { working, completed, error };

std::string_view enumName(SessionActivityState value);
std::optional<SessionActivityState> sessionActivityStateByName(std::string_view name);
// "SessionActivityState.working".
std::string enumText(SessionActivityState value);

struct SessionActivity {
  SessionActivityState state = SessionActivityState::completed;
  // When the deciding chat block was written.
  std::optional<Instant> at;
  // English reason; turned into catalogue text only when shown.
  std::optional<std::string> reason;
  // The latest exchange of a working session.
  std::optional<Instant> anchorAt;
  bool anchorIsReply = false;
  std::optional<std::string> replyPreview;

  bool operator==(const SessionActivity&) const = default;
};

// An instant and whether it is a reply.
struct ExchangeAnchor {
  Instant at;
  bool isReply = false;
  bool operator==(const ExchangeAnchor&) const = default;
};

// The latest prompt and the latest reply instant.
struct ExchangeSignals {
  std::optional<Instant> lastPromptAt;
  std::optional<Instant> lastReplyAt;
  bool operator==(const ExchangeSignals&) const = default;
};

SessionActivity deriveSessionActivity(const ChatSessionData& chat);
ExchangeSignals sessionExchangeSignals(const ChatSessionData& chat);
// Moves a working activity's anchor to a later exchange; others unchanged.
SessionActivity mergeSessionActivityExchangeSignals(const SessionActivity& activity,
                                                    std::optional<Instant> lastPromptAt,
                                                    std::optional<Instant> lastReplyAt);
// Fills an activity the chat could not decide from the tail's exchanges.
SessionActivity resolveUnclassifiedTailExchange(const SessionActivity& activity,
                                                std::optional<Instant> lastPromptAt,
                                                std::optional<Instant> lastReplyAt);
// The later exchange; equal instants go to the reply.
std::optional<ExchangeAnchor> exchangeAnchorOf(std::optional<Instant> lastPromptAt,
                                               std::optional<Instant> lastReplyAt);
// The second only when its time is strictly later (or the first has none).
const SessionActivity& latestSessionActivity(const SessionActivity& first, const SessionActivity& second);
// A reply as one line of at most 200 UTF-16 units plus "…"; none when empty.
std::optional<std::string> flattenReplyPreview(std::string_view reply);

}  // namespace vessa
