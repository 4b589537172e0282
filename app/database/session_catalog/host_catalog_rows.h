#pragma once

// How the host catalog's rows read back: typed columns and the ref JSON,
// shared by the schema upgrades and the queries.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql/sql_value.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/session_catalog/session_catalog_entry.h"

namespace vessa::host_catalog {

// FormatError when the column holds another type.
std::int64_t intColumn(const ResultRow& row, const std::string& column);
std::string textColumn(const ResultRow& row, const std::string& column);
// None for NULL or another type.
std::optional<std::int64_t> optionalIntColumn(const ResultRow& row, const std::string& column);
std::optional<std::string> optionalTextColumn(const ResultRow& row, const std::string& column);
// "agent:session_id", the key rows are matched by.
std::string rowKey(const ResultRow& row);
AgentSessionRef decodeRef(const std::string& text);
// The one compact encoding, times in UTC, so an unchanged ref compares equal
// as text and reads the same in every zone.
std::string refJsonText(const AgentSessionRef& ref);
// The catalog sort time in ms, the file time when the ref has none.
std::int64_t sortKey(const AgentSessionRef& ref, std::int64_t mtimeMs);
SessionCatalogEntry entryFromRow(const ResultRow& row);
// Rows that do not decode are logged and left out.
std::vector<SessionCatalogEntry> decodeEntries(const std::vector<ResultRow>& rows);

}  // namespace vessa::host_catalog
