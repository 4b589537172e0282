#pragma once

// Which live document a request means: documents belong to the account of
// the token that reaches them, so the same id names a different document
// for every account.

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace vessa::backend {

struct DocKey {
  std::string userId;
  std::string docId;

  friend auto operator<=>(const DocKey&, const DocKey&) = default;
};

// Document ids, and the client and load ids of seed claims and lease beats,
// as clients make them: 1 to 128 bytes of ASCII letters, digits, '-', '_'
// and '.'. Nothing else reaches a map key or a table.
bool plausibleDocName(std::string_view text);

// A SHA-256 digest as lowercase hex.
bool plausibleSha256Hex(std::string_view text);

}  // namespace vessa::backend
