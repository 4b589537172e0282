#include "domain/session_catalog/catalog_session_ref_decoder.h"

#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa {

AgentSessionRef CatalogSessionRefDecoder::decode(const std::string& hostId, const std::string& agent,
                                                 const std::string& sessionId, const std::string& refJson) {
  RowIdentity identity{hostId, agent, sessionId};
  const auto cached = cache_.find(identity);
  if (cached != cache_.end() && cached->second.json == refJson) return cached->second.value;
  ++decodedTexts_;
  AgentSessionRef value = decodeAgentSessionRef(refJson);
  cache_.insert_or_assign(std::move(identity), Cached{refJson, value});
  return value;
}

void CatalogSessionRefDecoder::retain(const std::set<RowIdentity>& kept) {
  std::erase_if(cache_, [&](const auto& item) { return !kept.contains(item.first); });
}

}  // namespace vessa
