#include "domain/session_catalog/catalog_session_view_values.h"

#include <functional>

#include "core/text/hashing.h"
#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa {

namespace {

std::size_t hashOf(const std::optional<std::string>& text) { return text ? std::hash<std::string>()(*text) : 0; }
std::size_t hashOf(const std::optional<Instant>& at) {
  return at ? std::hash<std::int64_t>()(at->microsecondsSinceEpoch()) ^ (at->isUtc() ? 1 : 0) : 0;
}

std::size_t hashOf(const std::map<std::string, AgentSessionKey>& map) {
  std::size_t seed = map.size();
  for (const auto& [name, key] : map) {
    hashCombine(seed, std::hash<std::string>()(name));
    hashCombine(seed, key.hash());
  }
  return seed;
}

}  // namespace

bool CatalogSessionCardData::operator==(const CatalogSessionCardData& other) const {
  return sameAgentSessionRefContent(ref, other.ref) && runtime == other.runtime;
}

std::size_t CatalogSessionCardData::hash() const {
  std::size_t seed = static_cast<std::size_t>(ref.agent);
  for (const std::size_t part :
       {std::hash<std::string>()(ref.id), hashOf(ref.runtimeId), std::hash<std::string>()(ref.filePath), hashOf(ref.title),
        hashOf(ref.updatedAt), static_cast<std::size_t>(ref.activityState), hashOf(ref.activityAt),
        hashOf(ref.activityReason), hashOf(ref.activityAnchorAt), static_cast<std::size_t>(ref.activityAnchorIsReply),
        hashOf(ref.replyPreview), static_cast<std::size_t>(ref.spawnedByAgent),
        static_cast<std::size_t>(ref.backgroundLive), static_cast<std::size_t>(ref.runningTaskCount), hashOf(ref.model),
        runtime.hash()}) {
    hashCombine(seed, part);
  }
  return seed;
}

std::optional<std::string> CatalogSessionRuntimeTerminals::operator[](const AgentSessionKey& key) const {
  const auto found = terminalsBySession.find(key);
  if (found == terminalsBySession.end()) return std::nullopt;
  return found->second;
}

std::size_t CatalogSessionRuntimeTerminals::hash() const {
  std::size_t seed = terminalsBySession.size();
  for (const auto& [key, terminal] : terminalsBySession) {
    hashCombine(seed, key.hash());
    hashCombine(seed, std::hash<std::string>()(terminal));
  }
  return seed;
}

bool sameOrderedCatalogSessionLayout(const ProjectCatalogSessionStructure& a, const ProjectCatalogSessionStructure& b) {
  return a.rowsLoaded == b.rowsLoaded && a.tmuxLoaded == b.tmuxLoaded && a.entries == b.entries &&
         a.tmuxKeysByName == b.tmuxKeysByName && a.keysByIndexKey == b.keysByIndexKey;
}

bool ProjectCatalogSessionStructure::operator==(const ProjectCatalogSessionStructure& other) const {
  return sameOrderedCatalogSessionLayout(*this, other);
}

std::size_t ProjectCatalogSessionStructure::hash() const {
  std::size_t seed = (rowsLoaded ? 1u : 0u) | (tmuxLoaded ? 2u : 0u);
  for (const CatalogSessionListEntry& entry : entries) hashCombine(seed, entry.hash());
  hashCombine(seed, hashOf(tmuxKeysByName));
  hashCombine(seed, hashOf(keysByIndexKey));
  return seed;
}

}  // namespace vessa
