/*
 * Decides when the record of an answered question menu can go, by comparing a text fingerprint of
 * the current menu with the one in the record. `answeredSuppressionsToClear` looks up each ref's
 * entry and returns the keys whose menu is gone or different; it removes nothing itself.
 */
#include "domain/session_list/answered_prompt_suppression.h"

#include "core/text/json.h"
#include "domain/session_list/session_runtime_signals.h"

namespace vessa {

namespace {

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::string agentPromptFingerprint(const AgentPromptMenu& menu) {
  Json parts = Json::array({optionalText(menu.hookRequestId), optionalText(menu.question)});
  for (const AgentPromptOption& option : menu.options) {
    // Each option is its own array, so label and description can't run together, and a missing
    // description (null) differs from an empty one.
    parts.push_back(Json::array({option.label, optionalText(option.description)}));
  }
  return toJsonText(parts);
}

bool answeredPromptSuppressionMatches(const std::optional<AnsweredPromptSuppression>& entry,
                                      const std::optional<AgentPromptMenu>& menu) {
  return entry && menu && entry->fingerprint == agentPromptFingerprint(*menu);
}

std::vector<AgentSessionKey> answeredSuppressionsToClear(const AnsweredPromptSuppressions& entries,
                                                         const std::vector<AgentSessionRef>& refs,
                                                         const SessionRuntimeProbe& probe,
                                                         std::string_view hostId) {
  std::vector<AgentSessionKey> stale;
  // An incomplete probe may lack menus that are still open, and a lacking menu would read as
  // answered.
  if (!probe.known) return stale;
  for (const AgentSessionRef& ref : refs) {
    AgentSessionKey key{ref.agent, std::string(hostId), ref.piFlavor, ref.id};
    const auto entry = entries.find(key);
    if (entry == entries.end()) continue;
    if (!answeredPromptSuppressionMatches(entry->second, runtimeMenuOf(probe.prompts, ref))) {
      stale.push_back(std::move(key));
    }
  }
  return stale;
}

}  // namespace vessa
