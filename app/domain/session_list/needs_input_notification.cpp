/*
 * Builds the id and the JSON payload of a needs-input notification, reads the payload back, and
 * turns the data of a push message into a show or a cancel. The id made from a session and the tag
 * made from push data follow one format, so that a cancel finds the notification it withdraws;
 * change the two together. Missing or empty required fields give none.
 */
#include "domain/session_list/needs_input_notification.h"

#include <algorithm>

#include "core/text/json.h"
#include "domain/discovery/agent_session_discovery.h"

namespace vessa {

std::string needsInputNotificationId(std::string_view machineId, const AgentSessionRef& session) {
  // With machine "m1", id "a" and runtime id "r" the result is "needs-input:m1:r"; without a
  // runtime id it is "needs-input:m1:a".
  const std::string& sessionPart = session.runtimeId ? *session.runtimeId : session.id;
  std::string id = "needs-input:";
  id.append(machineId).append(":").append(sessionPart);
  return id;
}

std::string encodeNeedsInputPayload(std::string_view hostId, std::string_view projectId, std::string_view sessionId) {
  return toJsonText(Json{{"hostId", hostId}, {"projectId", projectId}, {"sessionId", sessionId}});
}

std::optional<NeedsInputTarget> decodeNeedsInputPayload(std::string_view text) {
  const auto json = tryJson(text);
  if (!json) return std::nullopt;
  auto hostId = nonEmptyTextAt(*json, "hostId");
  auto sessionId = nonEmptyTextAt(*json, "sessionId");
  if (!hostId || !sessionId) return std::nullopt;
  // An empty projectId written by encodeNeedsInputPayload comes back as none, not as an empty
  // text.
  return NeedsInputTarget{std::move(*hostId), nonEmptyTextAt(*json, "projectId"), std::move(*sessionId)};
}

std::optional<std::string> needsInputPushPayload(const Json& data) {
  const auto hostId = nonEmptyTextAt(data, "hostId");
  const auto sessionId = nonEmptyTextAt(data, "sessionId");
  if (!hostId || !sessionId) return std::nullopt;
  // Built anew from the checked fields, so other keys of the push data stay out of the payload.
  Json payload{{"hostId", *hostId}, {"sessionId", *sessionId}};
  if (auto projectId = nonEmptyTextAt(data, "projectId")) payload["projectId"] = std::move(*projectId);
  return toJsonText(payload);
}

std::optional<NeedsInputPushAction> needsInputPushAction(const Json& data) {
  const auto sessionId = nonEmptyTextAt(data, "sessionId");
  if (!sessionId) return std::nullopt;
  // A given tag is used as it is, so a cancel that carries one needs no "hostId"; a show still
  // does, for its payload.
  std::optional<std::string> tag = nonEmptyTextAt(data, "tag");
  if (!tag) {
    const auto hostId = nonEmptyTextAt(data, "hostId");
    if (!hostId) return std::nullopt;
    tag = "needs-input:" + *hostId + ":" + *sessionId;
  }
  const auto type = nonEmptyTextAt(data, "type");
  // An absent type equals neither text and ends in none.
  if (type == "needs_input") {
    auto payload = needsInputPushPayload(data);
    if (!payload) return std::nullopt;
    return NeedsInputPushAction{.kind = NeedsInputPushAction::Kind::show, .tag = std::move(*tag),
                                .payload = std::move(*payload)};
  }
  if (type == "needs_input_resolved") {
    return NeedsInputPushAction{.kind = NeedsInputPushAction::Kind::cancel, .tag = std::move(*tag)};
  }
  return std::nullopt;
}

const AgentSessionRef* sessionForPromptKey(const std::vector<AgentSessionRef>& sessions, std::string_view key) {
  const auto found = std::ranges::find_if(sessions, [&](const AgentSessionRef& session) {
    // List order decides, not the kind of match: an earlier session matching by id wins over a
    // later one matching by runtime id. The returned pointer points into `sessions` and lasts as
    // long as that element does.
    return session.id == key || session.runtimeId.value_or(session.id) == key;
  });
  return found == sessions.end() ? nullptr : &*found;
}

}  // namespace vessa
