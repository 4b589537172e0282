#pragma once

// A session list is rebuilt on every change of the mirrored catalog rows;
// this cache decodes only the rows whose ref JSON text changed.

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "domain/discovery/agent_session_ref.h"

namespace vessa {

class CatalogSessionRefDecoder {
 public:
  // `Row` is a catalog row with `hostId`, `agent`, `sessionId` and `refJson`.
  // FormatError when its JSON does not decode; the cache is left as it was.
  template <class Row>
  AgentSessionRef decode(const Row& row) {
    return decode(row.hostId, row.agent, row.sessionId, row.refJson);
  }
  AgentSessionRef decode(const std::string& hostId, const std::string& agent, const std::string& sessionId,
                         const std::string& refJson);

  // Forgets every row not among `rows`; run before each rebuild so the cache
  // never outgrows the rows.
  template <class Row>
  void retainRows(const std::vector<Row>& rows) {
    std::set<RowIdentity> kept;
    for (const Row& row : rows) kept.emplace(row.hostId, row.agent, row.sessionId);
    retain(kept);
  }

  std::size_t cachedRows() const { return cache_.size(); }
  // How many times a row's JSON was actually decoded, failures included.
  std::size_t decodedTexts() const { return decodedTexts_; }

 private:
  using RowIdentity = std::tuple<std::string, std::string, std::string>;
  struct Cached {
    std::string json;
    AgentSessionRef value;
  };
  void retain(const std::set<RowIdentity>& kept);

  std::map<RowIdentity, Cached> cache_;
  std::size_t decodedTexts_ = 0;
};

}  // namespace vessa
