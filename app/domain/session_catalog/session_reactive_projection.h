#pragma once

// How sessions and prompt menus are keyed and stored for the reactive
// session lists, and when a refreshed value shows nothing new.

#include <optional>
#include <string>
#include <string_view>

#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"

namespace vessa {

// "omp:<id>" for a flavoured Pi session, the id alone otherwise.
std::string agentSessionStorageId(const AgentSessionKey& key);
// The inverse: only a Pi storage id with a known flavour before its first
// ":" has a flavour; any other text is the whole session id.
AgentSessionKey agentSessionKeyFromStorageId(AgentKind agent, std::string hostId, std::string_view storageId);
// "<host id>/agent:<index key>".
std::string agentSessionTabId(std::string_view hostId, const AgentSessionRef& ref);

// Times are written as UTC, so a row read in another zone means the same.
std::string encodeAgentSessionRef(const AgentSessionRef& ref);
// The same object, for rows that travel inside a larger JSON value.
Json agentSessionRefUtcJson(const AgentSessionRef& ref);
// FormatError for malformed JSON, a value that is not an object, or a ref
// that does not decode.
AgentSessionRef decodeAgentSessionRef(std::string_view text);

// Every shown field alike (the Pi config root is not shown); instants must
// also agree on their zone.
bool sameAgentSessionRefContent(const AgentSessionRef& a, const AgentSessionRef& b);
// Question, hook request and options alike; where the question came from
// and the form's progress do not count.
bool sameAgentPromptMenu(const std::optional<AgentPromptMenu>& a, const std::optional<AgentPromptMenu>& b);
// None for no text or anything malformed.
std::optional<AgentPromptMenu> decodeAgentPromptMenu(const std::optional<std::string>& text);

}  // namespace vessa
