#pragma once

// A session list is rebuilt on every change of the mirrored catalog rows;
// this cache decodes only the rows whose ref JSON text changed.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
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
    ++generation_;
    keptRows_ = 0;
    for (const Row& row : rows) keep({row.hostId, row.agent, row.sessionId});
    sweep();
  }

  // A whole rebuild with one lookup per row: `visit(row, ref)` gets a view
  // of the cached ref, or nullptr when the row's text does not decode, and
  // then every row not among `rows` is forgotten. The views stay valid until
  // the decoder is next used.
  template <class Row, class Visit>
  void decodeRows(const std::vector<Row>& rows, Visit&& visit) {
    ++generation_;
    keptRows_ = 0;
    for (const Row& row : rows) visit(row, decodeKept(row.hostId, row.agent, row.sessionId, row.refJson));
    sweep();
  }

  std::size_t cachedRows() const { return cache_.size(); }
  // How many times a row's JSON was actually decoded, failures included.
  std::size_t decodedTexts() const { return decodedTexts_; }

 private:
  using RowIdentity = std::tuple<std::string, std::string, std::string>;
  using RowView = std::tuple<std::string_view, std::string_view, std::string_view>;
  // Looked up by views, so a rebuild of thousands of rows copies no id.
  struct IdentityHash {
    using is_transparent = void;
    std::size_t operator()(const RowView& row) const;
    std::size_t operator()(const RowIdentity& row) const {
      return (*this)(RowView{std::get<0>(row), std::get<1>(row), std::get<2>(row)});
    }
  };
  struct IdentityEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return std::string_view(std::get<0>(a)) == std::get<0>(b) && std::string_view(std::get<1>(a)) == std::get<1>(b) &&
             std::string_view(std::get<2>(a)) == std::get<2>(b);
    }
  };
  struct Cached {
    std::string json;
    AgentSessionRef value;
    // The last retainRows that named the row.
    std::uint64_t keptIn = 0;
  };
  void keep(const RowView& row);
  const AgentSessionRef* decodeKept(const std::string& hostId, const std::string& agent, const std::string& sessionId,
                                    const std::string& refJson);
  void sweep();

  std::unordered_map<RowIdentity, Cached, IdentityHash, IdentityEqual> cache_;
  std::uint64_t generation_ = 0;
  // Rows stamped with the current generation, so a sweep that would drop
  // nothing is skipped.
  std::size_t keptRows_ = 0;
  std::size_t decodedTexts_ = 0;
};

}  // namespace vessa
