#pragma once

// Small values the session list is projected into; their equality decides
// whether a refresh wakes the views.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/session_catalog/agent_session_runtime_snapshot.h"
#include "domain/session_catalog/catalog_session_list_entry.h"

namespace vessa {

struct CatalogSessionCardData {
  AgentSessionRef ref;
  AgentSessionRuntimeSnapshot runtime;

  // Shown content only (sameAgentSessionRefContent) and the same runtime.
  bool operator==(const CatalogSessionCardData& other) const;
  std::size_t hash() const;
};

struct CatalogSessionRuntimeTerminals {
  std::map<AgentSessionKey, std::string> terminalsBySession;

  std::optional<std::string> operator[](const AgentSessionKey& key) const;
  bool operator==(const CatalogSessionRuntimeTerminals&) const = default;
  std::size_t hash() const;
};

// The ordered layout of one project's session list. Maps are keyed in
// order, so equal maps also hash alike.
struct ProjectCatalogSessionStructure {
  bool rowsLoaded = false;
  bool tmuxLoaded = false;
  std::vector<CatalogSessionListEntry> entries;
  std::map<std::string, AgentSessionKey> tmuxKeysByName;
  std::map<std::string, AgentSessionKey> keysByIndexKey;

  bool operator==(const ProjectCatalogSessionStructure& other) const;
  std::size_t hash() const;
};

// The same flags, maps equal as maps and the entries equal in order.
bool sameOrderedCatalogSessionLayout(const ProjectCatalogSessionStructure& a, const ProjectCatalogSessionStructure& b);

}  // namespace vessa
