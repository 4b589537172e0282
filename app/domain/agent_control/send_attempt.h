#pragma once

// One prompt on its way to an agent session, and the pure steps of a
// session's ordered list of them. Lists are shared immutable values: a step
// that changes nothing hands back the very list it was given, so a caller
// can tell "no change" by identity.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

enum class SendAttemptStatus { queued, sending, delivered, failed };

// Why an attempt was not delivered, in the order the chat explains them.
enum class SendFailureKind { unreachable, hostChannelsBusy, agentBusy, notAgentTui, needsBridgeConfirm, bridgeDeclined };

std::string_view enumName(SendAttemptStatus value);
std::string_view enumName(SendFailureKind value);
std::optional<SendAttemptStatus> sendAttemptStatusByName(std::string_view name);
std::optional<SendFailureKind> sendFailureKindByName(std::string_view name);

// What copyWith may change besides the status; unset fields are kept.
struct SendAttemptChange {
  std::optional<SendFailureKind> failure;
  std::optional<Instant> startedAt;
  std::optional<Instant> deliveredAt;
  std::optional<std::int64_t> tries;
  // Drops the failure even when `failure` is given.
  bool clearFailure = false;
  bool clearStartedAt = false;
};

struct SendAttempt {
  std::string id;
  // The prompt exactly as sent.
  std::string text;
  Instant createdAt = Instant::fromMicrosecondsSinceEpoch(0);
  SendAttemptStatus status = SendAttemptStatus::queued;
  std::optional<SendFailureKind> failure;
  // When the latest delivery try began.
  std::optional<Instant> startedAt;
  std::optional<Instant> deliveredAt;
  // Delivery tries begun.
  std::int64_t tries = 0;

  // `id`, `text` and `createdAt` never change.
  SendAttempt copyWith(SendAttemptStatus nextStatus, const SendAttemptChange& change = {}) const;

  // Times as UTC text; absent optionals leave their key out.
  Json toJson() const;
  // A stored attempt from before a restart: never delivered automatically,
  // so it always comes back failed (an unknown failure reads as
  // unreachable) with its tries and without its times. None when the id is
  // missing or empty, the text is not text or `createdAt` does not parse.
  static std::optional<SendAttempt> fromJson(const Json& json);

  bool operator==(const SendAttempt&) const = default;
};

// Never null.
using SendAttemptList = std::shared_ptr<const std::vector<SendAttempt>>;
SendAttemptList emptySendList();

// Applies `change` to the attempt with `id`; the given list when none has it.
SendAttemptList updateSend(const SendAttemptList& list, std::string_view id,
                           const std::function<SendAttempt(const SendAttempt&)>& change);
// None while any attempt is sending, so a session delivers one at a time;
// else the first queued one in list order.
std::optional<SendAttempt> nextQueuedSend(const SendAttemptList& list);
// Sending from `at`, without a failure, one more try.
SendAttemptList markSendStarted(const SendAttemptList& list, std::string_view id, Instant at);
// Failed with `kind`; the start time goes, the tries stay.
SendAttemptList markSendFailed(const SendAttemptList& list, std::string_view id, SendFailureKind kind);
SendAttemptList markSendDelivered(const SendAttemptList& list, std::string_view id, Instant at);
// Only a failed attempt is queued again, without failure or start time.
SendAttemptList retrySend(const SendAttemptList& list, std::string_view id);
SendAttemptList dropSend(const SendAttemptList& list, std::string_view id);
// What survives a restart: every attempt not yet delivered.
std::vector<SendAttempt> persistableSends(const SendAttemptList& list);

// The JSON array a session's stored row holds.
std::string encodeOutboxAttempts(const std::vector<SendAttempt>& attempts);
// The attempts of a stored row that decode, each judged alone; none when the
// text is not a JSON array.
std::optional<std::vector<SendAttempt>> decodeOutboxAttempts(std::string_view attemptsJson);

}  // namespace vessa
