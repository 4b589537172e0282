// The REST table routes: GET /rest/v1/<table> selects, PATCH updates, POST
// inserts and upserts, always as the signed-in caller and only on the
// caller's rows.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "backend/backend.h"
#include "backend/notice_rows.h"
#include "backend/realtime_notices.h"
#include "backend/rest_query.h"
#include "backend/rest_tables.h"
#include "core/base/errors.h"
#include "database/sql/sql_connection.h"

namespace vessa::backend {

namespace {

// Used both to register the route and to cut the table name from the path, so the two cannot drift
// apart.
constexpr std::string_view kRestPrefix = "/rest/v1/";

using KeyValues = std::vector<SqlValue>;

// Everything after the prefix is the name: /rest/v1/profiles gives "profiles". The path must start
// with the prefix, which holds for requests that arrive through the prefix route.
const RestTable& tableOf(const ApiRequest& request) {
  const std::string_view name = std::string_view(request.path).substr(kRestPrefix.size());
  const RestTable* table = findRestTable(name);
  if (table == nullptr) throw ApiError(404, "42P01", "relation \"public." + std::string(name) + "\" does not exist");
  return *table;
}

// Built here and thrown by the callers: upsertRow for a key column that is missing or null,
// rethrowAsApiError for a constraint the store reports.
ApiError notNullViolation(const RestTable& table, std::string_view column) {
  return ApiError(400, "23502",
                  "null value in column \"" + std::string(column) + "\" of relation \"" + std::string(table.name) +
                      "\" violates not-null constraint");
}

ApiError duplicateKey(const RestTable& table) {
  return ApiError(409, "23505",
                  "duplicate key value violates unique constraint \"" + std::string(table.name) + "_pkey\"");
}

// Raised when a body names another user as the owner and when a merge would touch another user's
// row.
ApiError rowSecurityViolation(const RestTable& table) {
  return ApiError(403, "42501",
                  "new row violates row-level security policy for table \"" + std::string(table.name) + "\"");
}

// The modes are compared for equality, not as levels: a table that takes POST refuses PATCH, and
// the other way round.
void requireWrites(const RestTable& table, RestWrites writes) {
  if (table.writes != writes) {
    throw ApiError(403, "42501", "permission denied for table " + std::string(table.name));
  }
}

// The query's own filter plus "the caller's rows only": clients add their
// user filter themselves, but nothing they send may widen it.
void scopeToCaller(const RestTable& table, const Caller& caller, FilterNode& filter) {
  // A table without an owner column is read the same by every caller. Otherwise the condition
  // joins the children of the root, which must be an allOf, so it is ANDed with the whole of what
  // the client sent, or= trees included. Call it after parsing and before any SQL is built.
  if (table.ownerColumn.empty()) return;
  filter.children.push_back(FilterNode::of({std::string(table.ownerColumn), FilterOperator::eq, {caller.userId}}));
}

Json rowJson(const std::vector<const RestColumn*>& columns, const ResultRow& row) {
  Json object = Json::object();
  for (const RestColumn* column : columns)
    object[std::string(column->name)] = renderValue(*column, valueOf(row, column->name));
  return object;
}

// The row as JSON text, written directly: a stored JSON value goes in as it
// is stored once it reads as JSON, which costs far less than parsing it into
// values and writing them out again (most of a large read's time).
std::string rowText(const std::vector<const RestColumn*>& columns, const ResultRow& row) {
  std::string text = "{";
  for (const RestColumn* column : columns) {
    if (text.size() > 1) text += ',';
    text += toJsonText(Json(std::string(column->name)));
    text += ':';
    const SqlValue value = valueOf(row, column->name);
    // Null when the value is not text, a NULL among others; such a value goes through renderValue.
    const auto* stored = std::get_if<std::string>(&value);
    // The text is checked before it goes in, since one malformed value would make the whole answer
    // unreadable. Text that fails the check is rendered like any other value.
    if (column->type == ColumnType::json && stored != nullptr && Json::accept(*stored)) {
      text += *stored;
    } else {
      text += toJsonText(renderValue(*column, value));
    }
  }
  return text + "}";
}

// The placeholders follow the order of keyColumns, so the values of a key must be bound in that
// order; matchedKeys and upsertRow both build their keys that way.
std::string keyCondition(const RestTable& table) {
  std::string sql;
  for (const std::string_view key : table.keyColumns) {
    if (!sql.empty()) sql += " AND ";
    sql += quotedName(key) + " = ?";
  }
  return sql;
}

// The rows written, in the order written, as the request's select names them.
Json rowsByKey(Backend& backend, const RestTable& table, const std::vector<const RestColumn*>& columns,
               const std::vector<KeyValues>& keys) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i > 0 ? ", " : "") + quotedName(columns[i]->name);
  sql += " FROM " + quotedName(table.name) + " WHERE " + keyCondition(table);
  Json rows = Json::array();
  for (const KeyValues& key : keys) {
    // One lookup per key keeps the order of the keys; a key without a row is left out of the
    // answer. After an insert or update this also picks up the values the server has set.
    if (const auto row = backend.store().selectOne(sql, key)) rows.push_back(rowJson(columns, *row));
  }
  return rows;
}

// Rows answered as the request asks: an array, or with
// "Accept: application/vnd.pgrst.object+json" the one row as an object (406
// when there is not exactly one).
ApiResponse rowsAnswer(const ApiRequest& request, int status, const std::vector<std::string>& rows) {
  ApiResponse response = ApiResponse::json(status, Json::array());
  // A substring test, so the object type is found among several types in the header as well.
  const std::string accept = request.header("accept").value_or("");
  if (accept.find("application/vnd.pgrst.object+json") != std::string::npos) {
    if (rows.size() != 1) {
      throw ApiError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                     "The result contains " + std::to_string(rows.size()) + " rows");
    }
    response.body = rows.front();
    response.contentType = "application/vnd.pgrst.object+json; charset=utf-8";
    return response;
  }
  // Two brackets, plus a comma for each row, one more than needed: rows of 10 and 20 bytes reserve
  // 34 for a body of 33. Reserving once saves a large answer from being copied as it grows.
  std::size_t size = 2;
  for (const std::string& row : rows) size += row.size() + 1;
  response.body.clear();
  response.body.reserve(size);
  response.body += '[';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) response.body += ',';
    response.body += rows[i];
  }
  response.body += ']';
  return response;
}

// Without return=representation the rows are dropped: a 200 becomes 204, while the 201 of an
// insert stays, both with no body and no content type.
ApiResponse written(const ApiRequest& request, int status, Json rows) {
  if (request.prefers("return=representation")) {
    std::vector<std::string> texts;
    for (const Json& row : rows) texts.push_back(toJsonText(row));
    return rowsAnswer(request, status, texts);
  }
  ApiResponse response;
  response.status = status == 200 ? 204 : status;
  response.contentType.clear();
  return response;
}

// "first-last/total", the total only when "Prefer: count=exact" asked for it.
std::string contentRange(std::int64_t offset, std::size_t rows, std::optional<std::int64_t> total) {
  const std::string whole = total ? std::to_string(*total) : "*";
  if (rows == 0) return "*/" + whole;
  // Both ends are inclusive: offset 20 with 10 rows of 57 gives 20-29/57. An empty page has no
  // last row, which is why it is answered above with "*".
  return std::to_string(offset) + "-" + std::to_string(offset + static_cast<std::int64_t>(rows) - 1) + "/" + whole;
}

// A constraint the store enforces, answered as the database would.
[[noreturn]] void rethrowAsApiError(const RestTable& table, const SqlError& error) {
  // Compared with SQLite's extended codes, so the error must carry the extended code, not the
  // plain SQLITE_CONSTRAINT.
  const int code = error.resultCode();
  if (code == SQLITE_CONSTRAINT_NOTNULL) {
    const std::string& text = error.message();
    // SQLite ends this message with table.column, so the text after the last dot is the column:
    // "NOT NULL constraint failed: profiles.nav_version" gives nav_version.
    const std::size_t dot = text.rfind('.');
    throw notNullViolation(table, dot == std::string::npos ? text : text.substr(dot + 1));
  }
  if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) throw duplicateKey(table);
  // Other store errors are not the client's doing and go on as they are.
  throw error;
}

// Navigation rows travel whole in their notices, as the downlink reads them.
void notifyWrite(Backend& backend, const RestTable& table, const std::string& userId,
                 const std::vector<KeyValues>& keys) {
  // Call this after the write. An update that matched nothing or a batch that was skipped entirely
  // announces nothing.
  if (keys.empty()) return;
  if (table.name == "profiles") {
    for (const KeyValues& key : keys) {
      backend.realtime().userChanged(
          userId, "active",
          noticeRow(backend, table.name,
                    {"nav_version", "nav_origin_installation_id", "active_nav_item_kind", "active_project_id",
                     "active_profile_section", "nav_updated_at"},
                    key));
    }
  } else if (table.name == "navigation_project_states") {
    for (const KeyValues& key : keys) {
      backend.realtime().userChanged(
          userId, "project",
          noticeRow(backend, table.name,
                    {"project_id", "version", "origin_installation_id", "selected_session_kind", "selected_session_id",
                     "creating_session_idea_id", "file_browser_state", "file_browser_state_sealed", "updated_at"},
                    key));
    }
  } else {
    // One notice for the whole write, however many rows it had, and it carries only the table's
    // name.
    backend.realtime().userChanged(userId, "downlink", Json{{"table", table.name}});
  }
}

// Assignments for the server-managed columns of an update.
std::string managedUpdates(const RestTable& table, std::int64_t stamp, std::int64_t now,
                           std::vector<SqlValue>& params) {
  // Every assignment starts with ", ", which the callers cut off once with substr(2). Values are
  // pushed as their placeholders are written, so the caller must bind its own SET values before
  // this call and the key after it.
  std::string sql;
  for (const RestColumn& column : table.columns) {
    const std::string name = quotedName(column.name);
    switch (column.managedBy) {
      case ManagedBy::stamp:
        sql += ", " + name + " = ?";
        params.emplace_back(stamp);
        break;
      // Counted up by the database from the stored value, so the row need not be read first and no
      // parameter is bound.
      case ManagedBy::counter: sql += ", " + name + " = " + name + " + 1"; break;
      case ManagedBy::clock:
        sql += ", " + name + " = ?";
        params.emplace_back(now);
        break;
      case ManagedBy::client:
      // Client columns are assigned by the caller from the body, and the owner of an existing row
      // does not change.
      case ManagedBy::owner: break;
    }
  }
  return sql;
}

// The client-written columns a body sends. The owner column may repeat the
// caller; other server-managed values are ignored.
std::vector<std::pair<const RestColumn*, SqlValue>> sentValues(const RestTable& table, const Caller& caller,
                                                               const Json& body) {
  if (!body.is_object()) throw ApiError(400, "PGRST102", "Rows must be JSON objects");
  std::vector<std::pair<const RestColumn*, SqlValue>> values;
  for (const auto& [key, value] : body.items()) {
    const RestColumn* column = table.column(key);
    if (column == nullptr) {
      throw ApiError(
          400, "PGRST204",
          "Could not find the '" + key + "' column of '" + std::string(table.name) + "' in the schema cache");
    }
    if (column->managedBy == ManagedBy::owner) {
      // The type is tested first because get<std::string>() throws on any other JSON type. A
      // matching owner is accepted but not returned; upsertRow fills that column from the caller.
      if (!value.is_string() || value.get<std::string>() != caller.userId) throw rowSecurityViolation(table);
    } else if (column->managedBy == ManagedBy::client) {
      values.emplace_back(column, bodyValue(*column, value));
    }
  }
  return values;
}

// The owner condition is added before either statement is built, so the rows and the exact count
// cover the same set. The count is a second query and runs only when asked for.
ApiResponse selectRows(Backend& backend, const Caller& caller, const RestTable& table, const ApiRequest& request) {
  RestQuery query = parseRestQuery(table, request.query);
  scopeToCaller(table, caller, query.filter);
  const SqlText sql = selectSql(table, query);
  std::vector<std::string> rows;
  for (const ResultRow& row : backend.store().select(sql.sql, sql.params)) rows.push_back(rowText(query.columns, row));
  std::optional<std::int64_t> total;
  if (request.prefers("count=exact")) {
    const SqlText counted = countSql(table, query);
    if (const auto row = backend.store().selectOne(counted.sql, counted.params)) total = integerOf(*row, "total");
  }
  const std::string range = contentRange(query.offset, rows.size(), total);
  // Runs for a HEAD too, so a request for a single object gets the same 406 as its GET would.
  ApiResponse response = rowsAnswer(request, 200, rows);
  response.headers.emplace_back("Content-Range", range);
  // A HEAD asks for the head alone: the count, without the rows.
  if (request.method == "HEAD") response.body.clear();
  return response;
}

// Both places that throw this do so before the first row is written.
ApiError tooManyRows() {
  return ApiError(413, "54000", "A request may write at most " + std::to_string(kMaxWrittenRows) + " rows",
                  std::nullopt, "Write the rows in smaller batches.");
}

// The keys of the rows `filter` matches, read before a write that may
// change the very columns the filter tests.
std::vector<KeyValues> matchedKeys(Backend& backend, const RestTable& table, const FilterNode& filter) {
  // Only the filter decides which rows are written; the order, limit and offset of the query play
  // no part.
  const SqlText matched = filterSql(table, filter);
  std::string keySql = "SELECT ";
  for (std::size_t i = 0; i < table.keyColumns.size(); ++i)
    keySql += (i > 0 ? ", " : "") + quotedName(table.keyColumns[i]);
  // Asks for one row beyond the limit: 10001 keys prove that there are too many without reading
  // the rest.
  const auto rows = backend.store().select(keySql + " FROM " + quotedName(table.name) + " WHERE " + matched.sql +
                                               " LIMIT " + std::to_string(kMaxWrittenRows + 1),
                                           matched.params);
  if (std::ssize(rows) > kMaxWrittenRows) throw tooManyRows();
  std::vector<KeyValues> keys;
  for (const ResultRow& row : rows) {
    KeyValues key;
    for (const std::string_view column : table.keyColumns) key.push_back(valueOf(row, column));
    keys.push_back(std::move(key));
  }
  return keys;
}

// The caller's rows the filter matches go, on the tables the client writes
// and whose rows are never kept as deleted marks (those carry deleted_at,
// which the devices' sync reads). A delete without a filter is refused, as
// the hosted database refuses it.
ApiResponse deleteRows(Backend& backend, const Caller& caller, const RestTable& table, const ApiRequest& request) {
  if (table.writes != RestWrites::upsert || table.column("deleted_at") != nullptr) {
    throw ApiError(403, "42501", "permission denied for table " + std::string(table.name));
  }
  RestQuery query = parseRestQuery(table, request.query);
  // Must come before scopeToCaller, which adds a condition of its own and would make a delete
  // without a filter look like a filtered one.
  if (query.filter.children.empty()) throw ApiError(400, "21000", "DELETE requires a WHERE clause");
  scopeToCaller(table, caller, query.filter);
  const std::vector<KeyValues> keys = matchedKeys(backend, table, query.filter);
  // The rows as they were, for return=representation.
  Json rows = rowsByKey(backend, table, query.columns, keys);
  // Goes by the keys read above rather than by the filter, so the rows deleted are the ones
  // reported.
  for (const KeyValues& key : keys) {
    backend.store().execute("DELETE FROM " + quotedName(table.name) + " WHERE " + keyCondition(table), key);
  }
  notifyWrite(backend, table, caller.userId, keys);
  return written(request, 200, std::move(rows));
}

// Matching keys are read first, then every row gets the same assignments in a statement of its
// own, found by its key. That keeps the set of rows fixed even when the update changes a column
// the filter tests.
ApiResponse updateRows(Backend& backend, const Caller& caller, const RestTable& table, const ApiRequest& request) {
  requireWrites(table, RestWrites::patch);
  RestQuery query = parseRestQuery(table, request.query);
  scopeToCaller(table, caller, query.filter);
  const Json body = request.jsonBody();
  if (!body.is_object()) throw ApiError(400, "PGRST102", "A PATCH body must be a JSON object");
  const auto values = sentValues(table, caller, body);

  const std::vector<KeyValues> keys = matchedKeys(backend, table, query.filter);
  // No match is not an error: the answer is an empty array or a 204, and no stamp is drawn.
  if (keys.empty()) return written(request, 200, Json::array());

  std::vector<SqlValue> params;
  std::string sql = "UPDATE " + quotedName(table.name) + " SET ";
  for (const auto& [column, value] : values) {
    sql += quotedName(column->name) + " = ?, ";
    params.push_back(value);
  }
  // Drops the leading ", " of the managed assignments; every writable table
  // has at least its stamp.
  sql += managedUpdates(table, backend.clock().stamp(), backend.clock().nowMicros(), params).substr(2);
  sql += " WHERE " + keyCondition(table);
  try {
    for (const KeyValues& key : keys) {
      // Copied for each row, because the key is appended after the shared SET values.
      std::vector<SqlValue> bound = params;
      bound.insert(bound.end(), key.begin(), key.end());
      backend.store().execute(sql, bound);
    }
  } catch (const SqlError& error) {
    rethrowAsApiError(table, error);
  }
  notifyWrite(backend, table, caller.userId, keys);
  // Read again after the update, so the answer shows the new stamps and counters.
  return written(request, 200, rowsByKey(backend, table, query.columns, keys));
}

// What a POST does with a row whose key already exists, as chosen by its Prefer header.
enum class Duplicates { refuse, merge, ignore };

// One row of a POST: inserted, merged into the existing row or skipped.
// Answers the key written, none when skipped.
std::optional<KeyValues> upsertRow(Backend& backend, const Caller& caller, const RestTable& table, const Json& body,
                                   Duplicates duplicates, std::int64_t stamp,
                                   const std::optional<std::vector<std::string>>& insertColumns) {
  auto values = sentValues(table, caller, body);
  // Runs before the key is put together, so a key column left out of columns= counts as missing.
  // The owner is not among these values and is unaffected.
  if (insertColumns) {
    std::erase_if(values, [&](const auto& value) {
      return std::find(insertColumns->begin(), insertColumns->end(), value.first->name) == insertColumns->end();
    });
  }
  KeyValues key;
  for (const std::string_view keyColumn : table.keyColumns) {
    // The owner's part of the key comes from the signed-in caller, whatever the body holds.
    if (keyColumn == table.ownerColumn) {
      key.emplace_back(caller.userId);
      continue;
    }
    const auto sent =
        std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first->name == keyColumn; });
    // A NULL key would match no row in the lookup below, since = NULL is never true, so it is
    // refused here.
    if (sent == values.end() || isNull(sent->second)) throw notNullViolation(table, keyColumn);
    key.push_back(sent->second);
  }

  // Without an owner column a constant is selected, so the same query still tells whether the row
  // exists.
  const std::string owner = table.ownerColumn.empty() ? "1" : quotedName(table.ownerColumn);
  const auto existing = backend.store().selectOne(
      "SELECT " + owner + " AS owner FROM " + quotedName(table.name) + " WHERE " + keyCondition(table), key);
  if (existing) {
    // A key that is global (a project id) may name another user's row.
    const bool foreign = !table.ownerColumn.empty() && textOf(*existing, "owner") != caller.userId;
    switch (duplicates) {
      // Skips before the owner is looked at, so a taken key is passed over whoever holds it.
      // Having no key keeps the row out of both the notice and the answer.
      case Duplicates::ignore: return std::nullopt;
      case Duplicates::refuse: throw duplicateKey(table);
      case Duplicates::merge:
        if (foreign) throw rowSecurityViolation(table);
        break;
    }
    std::vector<SqlValue> params;
    std::string sql = "UPDATE " + quotedName(table.name) + " SET ";
    for (const auto& [column, value] : values) {
      // The row was found by these values, so setting them again would change nothing.
      if (table.isKey(column->name)) continue;
      sql += quotedName(column->name) + " = ?, ";
      params.push_back(value);
    }
    // Uses the stamp of the batch, not a new one. The key values follow last, as the WHERE clause
    // comes after the SET list.
    sql += managedUpdates(table, stamp, backend.clock().nowMicros(), params).substr(2);
    sql += " WHERE " + keyCondition(table);
    params.insert(params.end(), key.begin(), key.end());
    backend.store().execute(sql, params);
    return key;
  }

  std::string columns;
  std::string placeholders;
  std::vector<SqlValue> params;
  // Extends the column list, the placeholders and the values together, so the three stay in step.
  const auto add = [&](std::string_view column, SqlValue value) {
    columns += (columns.empty() ? "" : ", ") + quotedName(column);
    placeholders += placeholders.empty() ? "?" : ", ?";
    params.push_back(std::move(value));
  };
  // The values may be moved from here, because the key holds copies of its own.
  for (auto& [column, value] : values) add(column->name, std::move(value));
  for (const RestColumn& column : table.columns) {
    switch (column.managedBy) {
      case ManagedBy::owner: add(column.name, caller.userId); break;
      case ManagedBy::stamp: add(column.name, stamp); break;
      // A new row starts at 1, and each later update adds 1 through managedUpdates.
      case ManagedBy::counter: add(column.name, std::int64_t{1}); break;
      case ManagedBy::clock: add(column.name, backend.clock().nowMicros()); break;
      case ManagedBy::client: break;
    }
  }
  backend.store().execute("INSERT INTO " + quotedName(table.name) + " (" + columns + ") VALUES (" + placeholders + ")",
                          params);
  return key;
}

ApiResponse insertRows(Backend& backend, const Caller& caller, const RestTable& table, const ApiRequest& request) {
  requireWrites(table, RestWrites::upsert);
  const RestQuery query = parseRestQuery(table, request.query);
  if (!query.onConflict.empty()) {
    // Compared as sets, so order and repeats do not matter: a table keyed by a and b accepts b,a.
    // The parameter only confirms the key; it cannot choose another constraint.
    const std::set<std::string_view> named(query.onConflict.begin(), query.onConflict.end());
    const std::set<std::string_view> key(table.keyColumns.begin(), table.keyColumns.end());
    if (named != key) {
      throw ApiError(400, "42P10", "there is no unique or exclusion constraint matching the on_conflict columns");
    }
  }
  // When both resolutions are sent, merging wins; with neither, an existing key is refused.
  const Duplicates duplicates = request.prefers("resolution=merge-duplicates")    ? Duplicates::merge
                                : request.prefers("resolution=ignore-duplicates") ? Duplicates::ignore
                                                                                  : Duplicates::refuse;
  Json body = request.jsonBody();
  // A single object is treated as a batch of one, so the answer is an array for it as well.
  if (body.is_object()) body = Json::array({std::move(body)});
  if (!body.is_array()) throw ApiError(400, "PGRST102", "The body must be a JSON object or an array of objects");
  if (std::ssize(body) > kMaxWrittenRows) throw tooManyRows();

  // One stamp for the whole batch, as one statement of a database would
  // give: the rows still page in one order, by their keys.
  const std::int64_t stamp = backend.clock().stamp();
  std::vector<KeyValues> keys;
  // A search of `keys` per row would make a large batch quadratic.
  std::set<KeyValues> merged;
  try {
    for (const Json& row : body) {
      auto key = upsertRow(backend, caller, table, row, duplicates, stamp, query.insertColumns);
      if (!key) continue;
      // insert reports false for a key this batch has already written. Only merging needs the
      // test: each row is stored before the next is looked at, so a repeat is refused as a
      // duplicate or skipped in the other two modes.
      if (duplicates == Duplicates::merge && !merged.insert(*key).second) {
        throw ApiError(
            400, "21000", "ON CONFLICT DO UPDATE command cannot affect row a second time", std::nullopt,
            "Ensure that no rows proposed for insertion within the same command have duplicate constrained values.");
      }
      keys.push_back(std::move(*key));
    }
  } catch (const SqlError& error) {
    rethrowAsApiError(table, error);
  }
  notifyWrite(backend, table, caller.userId, keys);
  // Answers 201 even when every row was merged into an existing one; skipped rows do not appear.
  return written(request, 201, rowsByKey(backend, table, query.columns, keys));
}

// Releases come only from the operator: <dataDir>/app_releases.json, read
// at start, is an array of objects with the columns of app_releases, e.g.
//   [{"id": "linux-stable-312", "platform": "linux", "channel": "stable",
//     "version": "1.4.0", "build_number": 312, "min_supported_build": 280,
//     "release_notes": "...", "release_url": "https://.../vessa-link-1.4.0.tar.gz",
//     "macos_ed_signature": null, "published_at": "2026-12-01T10:00:00Z"}]
// Rows are upserted by id and stamped only when they change, so a restart
// does not make every client download the catalogue again.
void seedAppReleases(Backend& backend) {
  const std::filesystem::path file = backend.config().dataDir / "app_releases.json";
  // Without the file the table stays as it is. A release that is gone from the file is not removed
  // either.
  if (!std::filesystem::exists(file)) return;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string where = file.string();
  Json releases;
  try {
    releases = parseJson(text.str());
  } catch (const FormatError& error) {
    throw InvalidDataError(where + ": " + error.message());
  }
  if (!releases.is_array()) throw InvalidDataError(where + ": expected an array of releases");
  const RestTable& table = *findRestTable("app_releases");
  const std::int64_t stamp = backend.clock().stamp();
  BackendStore& store = backend.store();
  // All releases are written or none: any bad entry rolls the whole file back and the error goes
  // on to the caller.
  store.begin();
  try {
    for (std::size_t i = 0; i < releases.size(); ++i) {
      const Json& release = releases[i];
      // Counted from 1, for whoever edits the file.
      const std::string item = where + ": release " + std::to_string(i + 1);
      if (!release.is_object() || !release.contains("id") || !release["id"].is_string()) {
        throw InvalidDataError(item + ": expected an object with a text id");
      }
      std::vector<std::pair<std::string_view, SqlValue>> values;
      for (const auto& [key, value] : release.items()) {
        const RestColumn* column = table.column(key);
        if (column == nullptr) throw InvalidDataError(item + ": app_releases has no column " + key);
        // The stamp is set below from the clock, so a value in the file is ignored.
        if (column->managedBy == ManagedBy::stamp) continue;
        try {
          values.emplace_back(column->name, bodyValue(*column, value));
        } catch (const ApiError& error) {
          // There is no request to answer here, so the error becomes one about the file, naming
          // the release and the column.
          throw InvalidDataError(item + ": " + key + ": " + error.message());
        }
      }
      const std::string id = release["id"].get<std::string>();
      if (store.selectOne("SELECT 1 AS present FROM app_releases WHERE id = ?", {id})) {
        // Only a release whose file entry differs from its row is written.
        std::string assignments;
        // Starts with "1" so that every term can be added with " AND ". An entry with nothing but
        // an id gives NOT (1) and is not written.
        std::string unchanged = "1";
        std::vector<SqlValue> assigned;
        std::vector<SqlValue> compared;
        for (const auto& [name, value] : values) {
          if (name == "id") continue;
          assignments += quotedName(name) + " = ?, ";
          // IS treats two NULLs as equal. With = a comparison with NULL would be NULL, and a
          // change from or to NULL would not be noticed.
          unchanged += " AND " + quotedName(name) + " IS ?";
          assigned.push_back(value);
          compared.push_back(value);
        }
        // The binding order follows the statement: the new values, the stamp, the id, then the
        // same values again for the comparison.
        assigned.emplace_back(stamp);
        assigned.emplace_back(id);
        assigned.insert(assigned.end(), compared.begin(), compared.end());
        try {
          store.execute(
              "UPDATE app_releases SET " + assignments + "updated_at = ? WHERE id = ? AND NOT (" + unchanged + ")",
              assigned);
        } catch (const SqlError& error) {
          throw InvalidDataError(item + ": " + error.message());
        }
        continue;
      }
      std::string columns;
      std::string placeholders;
      std::vector<SqlValue> params;
      for (const auto& [name, value] : values) {
        columns += quotedName(name) + ", ";
        placeholders += "?, ";
        params.push_back(value);
      }
      // Comes last, matching the trailing updated_at column and the final placeholder.
      params.emplace_back(stamp);
      try {
        store.execute("INSERT INTO app_releases (" + columns + "updated_at) VALUES (" + placeholders + "?)", params);
      } catch (const SqlError& error) {
        throw InvalidDataError(item + ": " + error.message());
      }
    }
    store.commit();
  } catch (...) {
    store.rollback();
    throw;
  }
}

// The caller is established before the table is looked up, and the handlers rely on it for the
// owner filter. Whether a table allows the method is decided in the handler that writes.
ApiResponse handleRest(Backend& backend, const ApiRequest& request) {
  const Caller caller = backend.requireCaller(request);
  const RestTable& table = tableOf(request);
  if (request.method == "GET" || request.method == "HEAD") return selectRows(backend, caller, table, request);
  if (request.method == "DELETE") return deleteRows(backend, caller, table, request);
  if (request.method == "PATCH") return updateRows(backend, caller, table, request);
  if (request.method == "POST") return insertRows(backend, caller, table, request);
  throw ApiError(405, "PGRST117", "Unsupported HTTP method: " + request.method);
}

}  // namespace

void registerRestRoutes(Backend& backend) {
  // Seeding writes to the store, so a reader leaves it out. It runs before the route is added, so
  // a faulty file stops the registration.
  if (!backend.isReader()) seedAppReleases(backend);
  backend.addPrefixRoute(std::string(kRestPrefix), handleRest);
}

}  // namespace vessa::backend
