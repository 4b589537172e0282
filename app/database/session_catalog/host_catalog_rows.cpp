/*
 * Turns raw catalog rows into typed values and session entries. The strict column readers throw on
 * an unexpected type, and decoding a single entry lets that error through, while decoding a list
 * catches it for each row, so one bad row does not cost the others.
 */
#include "database/session_catalog/host_catalog_rows.h"

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa::host_catalog {
namespace {

std::optional<SessionCatalogEntry> tryEntryFromRow(const ResultRow& row) {
  // Catches AppError and nothing wider, so failures of other kinds still end the whole decode.
  try {
    return entryFromRow(row);
  } catch (const AppError& error) {
    logLine("session catalog: leaving out a row that does not decode: " + std::string(error.what()));
    return std::nullopt;
  }
}

}  // namespace

// NULL is not an integer either, so it throws like any other wrong type.
std::int64_t intColumn(const ResultRow& row, const std::string& column) {
  const auto& value = row.at(column);
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  throw FormatError("catalog column " + column + " is not an integer: " + describeSqlValue(value));
}

// Looks the column up first, so a row that lacks it gives none as well.
std::optional<std::int64_t> optionalIntColumn(const ResultRow& row, const std::string& column) {
  const auto found = row.find(column);
  if (found == row.end()) return std::nullopt;
  if (const auto* number = std::get_if<std::int64_t>(&found->second)) return *number;
  return std::nullopt;
}

std::string textColumn(const ResultRow& row, const std::string& column) {
  const auto& value = row.at(column);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  throw FormatError("catalog column " + column + " is not text: " + describeSqlValue(value));
}

std::optional<std::string> optionalTextColumn(const ResultRow& row, const std::string& column) {
  const auto found = row.find(column);
  if (found == row.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  return std::nullopt;
}

// Agent codex with session id 42 gives "codex:42"; a NULL in either column throws.
std::string rowKey(const ResultRow& row) { return textColumn(row, "agent") + ":" + textColumn(row, "session_id"); }

AgentSessionRef decodeRef(const std::string& text) { return AgentSessionRef::fromJson(parseJson(text)); }

std::string refJsonText(const AgentSessionRef& ref) { return encodeAgentSessionRef(ref); }

// A ref time of 5000 wins over a file time of 9000; without a ref time the result is 9000.
std::int64_t sortKey(const AgentSessionRef& ref, std::int64_t mtimeMs) {
  const auto at = sessionCatalogSortTime(ref);
  return at ? at->millisecondsSinceEpoch() : mtimeMs;
}

// All columns are required, and the first one that does not read ends the decode with its
// exception.
SessionCatalogEntry entryFromRow(const ResultRow& row) {
  SessionCatalogEntry entry;
  entry.ref = decodeRef(textColumn(row, "ref_json"));
  entry.projectPath = textColumn(row, "project_path");
  entry.mtimeMs = intColumn(row, "mtime_ms");
  entry.size = intColumn(row, "size");
  entry.revision = intColumn(row, "revision");
  // Any value but 0 marks a tombstone.
  entry.deleted = intColumn(row, "deleted") != 0;
  return entry;
}

std::vector<SessionCatalogEntry> decodeEntries(const std::vector<ResultRow>& rows) {
  std::vector<SessionCatalogEntry> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) {
    // The result may be shorter than the input, so an entry's position does not tell which row it
    // came from.
    if (auto entry = tryEntryFromRow(row)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace vessa::host_catalog
