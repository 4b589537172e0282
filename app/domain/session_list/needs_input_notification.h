#pragma once

// The needs-input notification of a session that waits at a question: the
// id it is raised and withdrawn under on every device, and the payload a tap
// hands back to open the session.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

// "needs-input:" + machine id + ":" + the runtime id, else the session id.
std::string needsInputNotificationId(std::string_view machineId, const AgentSessionRef& session);

// A JSON object of exactly "hostId", "projectId" and "sessionId".
std::string encodeNeedsInputPayload(std::string_view hostId, std::string_view projectId, std::string_view sessionId);

struct NeedsInputTarget {
  std::string hostId;
  // None when absent or empty.
  std::optional<std::string> projectId;
  std::string sessionId;

  bool operator==(const NeedsInputTarget&) const = default;
};

// None unless an object whose "hostId" and "sessionId" are non-empty texts.
std::optional<NeedsInputTarget> decodeNeedsInputPayload(std::string_view text);

// What a needs-input push message's data asks of this device.
struct NeedsInputPushAction {
  enum class Kind { show, cancel };
  Kind kind = Kind::show;
  std::string tag;
  // The payload to show; empty for a cancel.
  std::string payload;

  bool operator==(const NeedsInputPushAction&) const = default;
};

// None unless "hostId" and "sessionId" are non-empty texts: the JSON of both,
// with "projectId" only when it is a non-empty text.
std::optional<std::string> needsInputPushPayload(const Json& data);

// None for data to drop: no non-empty "sessionId", neither a non-empty "tag"
// nor a "hostId" to build one from, a "needs_input" without a payload, or
// another "type".
std::optional<NeedsInputPushAction> needsInputPushAction(const Json& data);

// The first session known under the key: its runtime id (else its id), or its id.
const AgentSessionRef* sessionForPromptKey(const std::vector<AgentSessionRef>& sessions, std::string_view key);

}  // namespace vessa
