#include "domain/session_catalog/catalog_session_ref_decoder.h"

#include <functional>

#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa {

std::size_t CatalogSessionRefDecoder::IdentityHash::operator()(const RowView& row) const {
  std::size_t seed = std::hash<std::string_view>()(std::get<0>(row));
  hashCombine(seed, std::hash<std::string_view>()(std::get<1>(row)));
  hashCombine(seed, std::hash<std::string_view>()(std::get<2>(row)));
  return seed;
}

AgentSessionRef CatalogSessionRefDecoder::decode(const std::string& hostId, const std::string& agent,
                                                 const std::string& sessionId, const std::string& refJson) {
  const auto cached = cache_.find(RowView{hostId, agent, sessionId});
  if (cached != cache_.end() && cached->second.json == refJson) return cached->second.value;
  ++decodedTexts_;
  AgentSessionRef value = decodeAgentSessionRef(refJson);
  if (cached != cache_.end()) {
    cached->second.json = refJson;
    cached->second.value = value;
  } else {
    cache_.emplace(RowIdentity{hostId, agent, sessionId}, Cached{refJson, value, generation_});
  }
  return value;
}

void CatalogSessionRefDecoder::keep(const RowView& row) {
  if (const auto cached = cache_.find(row); cached != cache_.end() && cached->second.keptIn != generation_) {
    cached->second.keptIn = generation_;
    ++keptRows_;
  }
}

const AgentSessionRef* CatalogSessionRefDecoder::decodeKept(const std::string& hostId, const std::string& agent,
                                                            const std::string& sessionId, const std::string& refJson) {
  auto cached = cache_.find(RowView{hostId, agent, sessionId});
  try {
    if (cached == cache_.end()) {
      ++decodedTexts_;
      AgentSessionRef value = decodeAgentSessionRef(refJson);
      cached =
          cache_.emplace(RowIdentity{hostId, agent, sessionId}, Cached{refJson, std::move(value), generation_}).first;
      ++keptRows_;
      return &cached->second.value;
    }
    Cached& slot = cached->second;
    // Kept even when its new text fails, as retainRows keeps it.
    if (slot.keptIn != generation_) {
      slot.keptIn = generation_;
      ++keptRows_;
    }
    if (slot.json != refJson) {
      ++decodedTexts_;
      slot.value = decodeAgentSessionRef(refJson);
      slot.json = refJson;
    }
    return &slot.value;
  } catch (const FormatError&) {
    return nullptr;
  }
}

void CatalogSessionRefDecoder::sweep() {
  if (keptRows_ == cache_.size()) return;
  std::erase_if(cache_, [&](const auto& item) { return item.second.keptIn != generation_; });
  keptRows_ = cache_.size();
}

}  // namespace vessa
