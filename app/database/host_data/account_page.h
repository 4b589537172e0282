#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"
#include "database/sql/sql_value.h"

namespace vessa {

// Where the replica stands in an account's journal; no row is (none, 0).
struct AccountCursor {
  std::optional<std::string> epoch;
  std::int64_t seq = 0;

  bool operator==(const AccountCursor&) const = default;
};

// The checked envelope of one journal page; `batches` points into the page.
struct AccountEnvelope {
  std::string epoch;
  const Json* batches = nullptr;
  bool hasMore = false;
  std::int64_t next = 0;
};

// Throws FormatError "Invalid account envelope" (or a sequence error for
// `next_cursor`).
AccountEnvelope parseAccountEnvelope(const Json& page, std::string_view accountId);

struct AccountStatement {
  std::string sql;
  std::vector<SqlValue> params;
};

// The statements that apply the page's new batches on top of `cursor`, after
// checking order, gaps and every change. Throws with the replica's messages;
// nothing is written when it throws.
std::vector<AccountStatement> accountPageStatements(const AccountEnvelope& envelope, std::string_view accountId,
                                                    const AccountCursor& cursor);

}  // namespace vessa
