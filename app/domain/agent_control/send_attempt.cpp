#include "domain/agent_control/send_attempt.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/base/errors.h"

namespace vessa {
namespace {

constexpr std::array<std::string_view, 4> kStatusNames = {"queued", "sending", "delivered", "failed"};
constexpr std::array<std::string_view, 6> kFailureNames = {"unreachable", "hostChannelsBusy",   "agentBusy",
                                                           "notAgentTui", "needsBridgeConfirm", "bridgeDeclined"};

template <class Enum, std::size_t N>
std::optional<Enum> byName(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

std::optional<Instant> storedTime(const Json& json, std::string_view key) {
  auto found = json.find(key);
  if (found == json.end() || !found->is_string()) return std::nullopt;
  auto parsed = Instant::parseIso8601(found->get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return parsed->toLocal();
}

std::int64_t storedTries(const Json& json) {
  auto found = json.find("tries");
  if (found == json.end() || !found->is_number_integer()) return 0;
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return 0;
  }
  return found->get<std::int64_t>();
}

SendAttemptList withAttempts(std::vector<SendAttempt> attempts) {
  return std::make_shared<const std::vector<SendAttempt>>(std::move(attempts));
}

}  // namespace

std::string_view enumName(SendAttemptStatus value) { return kStatusNames[static_cast<std::size_t>(value)]; }
std::string_view enumName(SendFailureKind value) { return kFailureNames[static_cast<std::size_t>(value)]; }
std::optional<SendAttemptStatus> sendAttemptStatusByName(std::string_view name) {
  return byName<SendAttemptStatus>(kStatusNames, name);
}
std::optional<SendFailureKind> sendFailureKindByName(std::string_view name) {
  return byName<SendFailureKind>(kFailureNames, name);
}

SendAttempt SendAttempt::copyWith(SendAttemptStatus nextStatus, const SendAttemptChange& change) const {
  SendAttempt next = *this;
  next.status = nextStatus;
  if (change.failure) next.failure = change.failure;
  if (change.clearFailure) next.failure.reset();
  if (change.startedAt) next.startedAt = change.startedAt;
  if (change.clearStartedAt) next.startedAt.reset();
  if (change.deliveredAt) next.deliveredAt = change.deliveredAt;
  if (change.tries) next.tries = *change.tries;
  return next;
}

Json SendAttempt::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["text"] = text;
  json["createdAt"] = createdAt.toUtc().toIso8601();
  json["status"] = std::string(enumName(status));
  if (failure) json["failure"] = std::string(enumName(*failure));
  if (startedAt) json["startedAt"] = startedAt->toUtc().toIso8601();
  if (deliveredAt) json["deliveredAt"] = deliveredAt->toUtc().toIso8601();
  json["tries"] = tries;
  return json;
}

std::optional<SendAttempt> SendAttempt::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto id = json.find("id");
  auto text = json.find("text");
  if (id == json.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  if (text == json.end() || !text->is_string()) return std::nullopt;
  auto createdAt = storedTime(json, "createdAt");
  if (!createdAt) return std::nullopt;
  SendAttempt attempt;
  attempt.id = id->get<std::string>();
  attempt.text = text->get<std::string>();
  attempt.createdAt = *createdAt;
  attempt.status = SendAttemptStatus::failed;
  auto failure = json.find("failure");
  if (failure != json.end() && failure->is_string()) {
    attempt.failure = sendFailureKindByName(failure->get_ref<const std::string&>());
  }
  if (!attempt.failure) attempt.failure = SendFailureKind::unreachable;
  attempt.tries = storedTries(json);
  return attempt;
}

SendAttemptList emptySendList() {
  static const SendAttemptList empty = withAttempts({});
  return empty;
}

SendAttemptList updateSend(const SendAttemptList& list, std::string_view id,
                           const std::function<SendAttempt(const SendAttempt&)>& change) {
  auto found = std::find_if(list->begin(), list->end(), [&](const SendAttempt& a) { return a.id == id; });
  if (found == list->end()) return list;
  auto attempts = *list;
  attempts[static_cast<std::size_t>(found - list->begin())] = change(*found);
  return withAttempts(std::move(attempts));
}

std::optional<SendAttempt> nextQueuedSend(const SendAttemptList& list) {
  const auto& attempts = *list;
  if (std::any_of(attempts.begin(), attempts.end(),
                  [](const SendAttempt& a) { return a.status == SendAttemptStatus::sending; })) {
    return std::nullopt;
  }
  auto queued = std::find_if(attempts.begin(), attempts.end(),
                             [](const SendAttempt& a) { return a.status == SendAttemptStatus::queued; });
  if (queued == attempts.end()) return std::nullopt;
  return *queued;
}

SendAttemptList markSendStarted(const SendAttemptList& list, std::string_view id, Instant at) {
  return updateSend(list, id, [&](const SendAttempt& a) {
    return a.copyWith(SendAttemptStatus::sending, {.startedAt = at, .tries = a.tries + 1, .clearFailure = true});
  });
}

SendAttemptList markSendFailed(const SendAttemptList& list, std::string_view id, SendFailureKind kind) {
  return updateSend(list, id, [&](const SendAttempt& a) {
    return a.copyWith(SendAttemptStatus::failed, {.failure = kind, .clearStartedAt = true});
  });
}

SendAttemptList markSendDelivered(const SendAttemptList& list, std::string_view id, Instant at) {
  return updateSend(list, id, [&](const SendAttempt& a) {
    return a.copyWith(SendAttemptStatus::delivered, {.deliveredAt = at, .clearFailure = true});
  });
}

SendAttemptList retrySend(const SendAttemptList& list, std::string_view id) {
  auto found = std::find_if(list->begin(), list->end(), [&](const SendAttempt& a) { return a.id == id; });
  if (found == list->end() || found->status != SendAttemptStatus::failed) return list;
  return updateSend(list, id, [](const SendAttempt& a) {
    return a.copyWith(SendAttemptStatus::queued, {.clearFailure = true, .clearStartedAt = true});
  });
}

SendAttemptList dropSend(const SendAttemptList& list, std::string_view id) {
  std::vector<SendAttempt> kept;
  kept.reserve(list->size());
  std::copy_if(list->begin(), list->end(), std::back_inserter(kept), [&](const SendAttempt& a) { return a.id != id; });
  if (kept.size() == list->size()) return list;
  return withAttempts(std::move(kept));
}

std::vector<SendAttempt> persistableSends(const SendAttemptList& list) {
  std::vector<SendAttempt> kept;
  std::copy_if(list->begin(), list->end(), std::back_inserter(kept),
               [](const SendAttempt& a) { return a.status != SendAttemptStatus::delivered; });
  return kept;
}

std::string encodeOutboxAttempts(const std::vector<SendAttempt>& attempts) {
  Json array = Json::array();
  for (const auto& attempt : attempts) array.push_back(attempt.toJson());
  return toJsonText(array);
}

std::optional<std::vector<SendAttempt>> decodeOutboxAttempts(std::string_view attemptsJson) {
  Json parsed;
  try {
    parsed = parseJson(attemptsJson);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!parsed.is_array()) return std::nullopt;
  std::vector<SendAttempt> attempts;
  for (const auto& element : parsed) {
    if (auto attempt = SendAttempt::fromJson(element)) attempts.push_back(std::move(*attempt));
  }
  return attempts;
}

}  // namespace vessa
