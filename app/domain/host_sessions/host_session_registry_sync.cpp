#include "domain/host_sessions/host_session_registry_sync.h"

#include <algorithm>
#include <vector>

namespace vessa {

std::map<std::string, std::set<AgentKind>> indexedAgentsBySessionId(const SessionIndex& index) {
  std::map<std::string, std::set<AgentKind>> agents;
  for (const auto& [key, entry] : index.entries.items()) agents[entry->ref.id].insert(entry->ref.agent);
  return agents;
}

std::optional<AgentKind> hostMarkAgent(const std::optional<std::string>& storedAgent,
                                       const std::set<AgentKind>& indexedAgents) {
  if (storedAgent) {
    if (const std::optional<AgentKind> named = agentKindByName(*storedAgent)) return named;
  }
  if (indexedAgents.size() == 1) return *indexedAgents.begin();
  return std::nullopt;
}

std::string sessionIndexFingerprint(const SessionIndex& index) {
  std::vector<const std::pair<std::string, SessionIndexEntryPtr>*> sorted;
  sorted.reserve(index.entries.size());
  for (const auto& item : index.entries.items()) sorted.push_back(&item);
  std::ranges::sort(sorted, [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string text;
  const auto field = [&text](const std::string& value) {
    text.push_back('\0');
    text += value;
  };
  for (const auto* item : sorted) {
    if (item != sorted.front()) text.push_back('\x01');
    const AgentSessionRef& ref = item->second->ref;
    text += item->first;
    field(std::to_string(item->second->mtimeMs));
    field(std::to_string(item->second->size));
    field(ref.runtimeId.value_or(""));
    field(ref.title.value_or(""));
    field(ref.model.value_or(""));
    field(ref.filePath);
  }
  return text;
}

}  // namespace vessa
