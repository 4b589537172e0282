/*
 * Keeps a fixed catalogue of the database tables that can be addressed by name, and converts cell
 * values between request text, JSON and SqlValue. A caller finds a table with findRestTable,
 * resolves its columns, then passes each column with a value to literalValue for text, bodyValue
 * for JSON input or renderValue for output. The column's type alone picks the conversion, so a
 * wrong type in the catalogue changes both what is accepted and what is shown. Input that does not
 * fit raises ApiError with a PostgreSQL error code, while output falls back to the stored value.
 * The catalogue is constant, so lookups share no changing state.
 */
#include "backend/rest_tables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "backend/api.h"
#include "backend/backend_time.h"
#include "backend/json_integer.h"
#include "core/base/errors.h"

namespace vessa::backend {

namespace {

using enum ColumnType;
// Short names keep the column rows below compact, as the using enum above does for the types. A
// row without a third value takes the default that RestColumn declares.
constexpr ManagedBy owner = ManagedBy::owner;
constexpr ManagedBy stamp = ManagedBy::stamp;

// Here id is both the key and the owner column, so a user has one row. The nav version and nav
// time are managed separately from updated_at, which carries the ordinary stamp.
constexpr RestColumn kProfiles[] = {
    {"id", text, owner},
    {"active_nav_item_kind", text},
    {"active_project_id", text},
    {"active_profile_section", text},
    {"nav_origin_installation_id", text},
    {"nav_version", integer, ManagedBy::counter},
    {"nav_updated_at", time, ManagedBy::clock},
    {"updated_at", time, stamp},
};
constexpr std::string_view kProfilesKey[] = {"id"};

// The version is marked as a counter here, whereas in composer_drafts, projects and ideas it is a
// plain column. file_browser_state and its sealed form are independent columns, and nothing in
// this catalogue ties one to the other.
constexpr RestColumn kNavigationProjectStates[] = {
    {"user_id", text, owner},
    {"project_id", text},
    {"selected_session_kind", text},
    {"selected_session_id", text},
    {"creating_session_idea_id", text},
    {"file_browser_state", json},
    {"file_browser_state_sealed", json},
    {"origin_installation_id", text},
    {"version", integer, ManagedBy::counter},
    {"updated_at", time, stamp},
};
constexpr std::string_view kNavigationProjectStatesKey[] = {"user_id", "project_id"};

constexpr RestColumn kComposerDrafts[] = {
    {"user_id", text, owner},
    {"machine_id", text},
    {"draft_key", text},
    {"content_sealed", json},
    {"sealed_key_version", integer},
    {"origin_installation_id", text},
    {"version", integer},
    {"updated_at", time, stamp},
    {"last_applied_mutation_id", text},
    {"base_version", integer},
    {"last_legacy_write_at", time},
};
constexpr std::string_view kComposerDraftsKey[] = {"user_id", "machine_id", "draft_key"};

// Version and creation time belong to the uploading host; only the stamp
// is the server's.
constexpr RestColumn kProjects[] = {
    {"id", text},
    {"user_id", text, owner},
    {"machine_installation_id", text},
    {"sealed_meta", json},
    {"sealed_key_version", integer},
    {"pin_rank", real},
    {"version", integer},
    {"created_at", time},
    {"updated_at", time, stamp},
    {"deleted_at", time},
};
constexpr std::string_view kProjectsKey[] = {"id"};

// host_id is not part of the key, so the same project, kind and session under two hosts is one row
// for a user, not two.
constexpr RestColumn kStarredSessions[] = {
    {"user_id", text, owner},
    {"project_id", text},
    {"session_kind", text},
    {"session_id", text},
    {"host_id", text},
    {"agent", text},
    {"starred", flag},
    {"list_role", text},
    {"done", flag},
    {"hidden", flag},
    {"starred_at", time},
    {"updated_at", time, stamp},
};
constexpr std::string_view kStarredSessionsKey[] = {"user_id", "project_id", "session_kind", "session_id"};

// Unlike the other tables, pinned paths keep their sealed meta as text.
constexpr RestColumn kPinnedPaths[] = {
    {"user_id", text, owner},
    {"id", text},
    {"project_id", text},
    {"host_id", text},
    {"scope", text},
    {"session_kind", text},
    {"session_id", text},
    {"is_dir", flag},
    {"sealed_meta", text},
    {"sealed_key_version", integer},
    {"pin_rank", real},
    {"pinned_at", time},
    {"updated_at", time, stamp},
    {"deleted_at", time},
};

constexpr RestColumn kPinnedLinks[] = {
    {"user_id", text, owner},
    {"id", text},
    {"content_sealed", json},
    {"version", integer},
    {"recipient_epoch", integer},
    {"origin_installation_id", text},
    {"created_at", time},
    {"updated_at", time, stamp},
    {"deleted_at", time},
};
// Shared by pinned_paths, pinned_links and ideas, so a change here alters the key of all three. An
// id needs to be unique only within one user.
constexpr std::string_view kUserAndIdKey[] = {"user_id", "id"};

constexpr RestColumn kBrowserNavigationStates[] = {
    {"user_id", text, owner},
    {"content_sealed", json},
    {"version", integer},
    {"recipient_epoch", integer},
    {"origin_installation_id", text},
    {"updated_at", time, stamp},
};
// With the user as the whole key, browser_navigation_states and new_session_defaults hold at most
// one row per user.
constexpr std::string_view kUserKey[] = {"user_id"};

// The version is the client's: it has no compare-and-swap here.
constexpr RestColumn kNewSessionDefaults[] = {
    {"user_id", text, owner},
    {"payload", json},
    {"version", integer},
    {"updated_at", time, stamp},
};

// project_id is outside the key, so an idea keeps its identity when its project changes.
constexpr RestColumn kIdeas[] = {
    {"user_id", text, owner},
    {"id", text},
    {"project_id", text},
    {"key_machine_id", text},
    {"content_sealed", json},
    {"sealed_key_version", integer},
    {"origin_installation_id", text},
    {"version", integer},
    {"created_at", time},
    {"updated_at", time, stamp},
    {"deleted_at", time},
};

// No column is marked as owner, unlike in the other tables. The version is text, and as text
// "1.10" sorts before "1.9"; build_number is the integer that gives a numeric order.
constexpr RestColumn kAppReleases[] = {
    {"id", text},
    {"platform", text},
    {"channel", text},
    {"version", text},
    {"build_number", integer},
    {"min_supported_build", integer},
    {"release_notes", text},
    {"release_url", text},
    {"macos_ed_signature", text},
    {"published_at", time},
    {"updated_at", time, stamp},
};
constexpr std::string_view kIdKey[] = {"id"};

// The rest are written only by the database functions.
const std::array kTables = {
    RestTable{"profiles", kProfiles, kProfilesKey, "id", RestWrites::patch},
    RestTable{"navigation_project_states", kNavigationProjectStates, kNavigationProjectStatesKey, "user_id",
              RestWrites::upsert},
    RestTable{"composer_drafts", kComposerDrafts, kComposerDraftsKey, "user_id"},
    RestTable{"projects", kProjects, kProjectsKey, "user_id", RestWrites::upsert},
    RestTable{"starred_sessions", kStarredSessions, kStarredSessionsKey, "user_id"},
    RestTable{"pinned_paths", kPinnedPaths, kUserAndIdKey, "user_id"},
    RestTable{"pinned_links", kPinnedLinks, kUserAndIdKey, "user_id"},
    RestTable{"browser_navigation_states", kBrowserNavigationStates, kUserKey, "user_id"},
    RestTable{"new_session_defaults", kNewSessionDefaults, kUserKey, "user_id", RestWrites::upsert},
    RestTable{"ideas", kIdeas, kUserAndIdKey, "user_id"},
    RestTable{"app_releases", kAppReleases, kIdKey, ""},
};

// Being noreturn lets the converters end with this call instead of a return value. Timestamps get
// the PostgreSQL code for a bad datetime and other types the one for bad text: "abc" for an
// integer column reads: invalid input syntax for type bigint: "abc".
[[noreturn]] void refuse(const RestColumn& column, std::string_view shown) {
  const std::string code = column.type == ColumnType::time ? "22007" : "22P02";
  throw ApiError(400, code,
                 "invalid input syntax for type " + std::string(typeName(column.type)) + ": \"" +
                     std::string(shown) + "\"");
}

// The whole text must be one number in the 64-bit range. "-12" gives -12, but "12a" stops before
// the end, "+5" and " 5" fail at the first character, and "9223372036854775808" overflows; each of
// these gives nullopt.
std::optional<std::int64_t> integerText(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> realText(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts "inf" and "nan" as valid doubles, so the finite check is what rejects them.
  // JSON has no way to write such numbers back out.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The match is exact and case-sensitive: "TRUE", "1" and "yes" give nullopt.
std::optional<bool> flagText(std::string_view text) {
  if (text == "true" || text == "t") return true;
  if (text == "false" || text == "f") return false;
  return std::nullopt;
}

}  // namespace

// These are PostgreSQL's names for the types and end up in the error text that clients see.
std::string_view typeName(ColumnType type) {
  switch (type) {
    case ColumnType::text: return "text";
    case ColumnType::integer: return "bigint";
    case ColumnType::real: return "double precision";
    case ColumnType::flag: return "boolean";
    case ColumnType::json: return "jsonb";
    case ColumnType::time: return "timestamp with time zone";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new type is not handled.
  return "unknown";
}

// Turns the null from column() into a 400 with PostgreSQL's undefined-column code, so callers can
// use the result unchecked. The reference points into the table's own column list.
const RestColumn& requireColumn(const RestTable& table, std::string_view name) {
  const RestColumn* found = table.column(name);
  if (found == nullptr) {
    throw ApiError(400, "42703", "column " + std::string(table.name) + "." + std::string(name) + " does not exist");
  }
  return *found;
}

// Null has no special spelling here: "null" is an ordinary string for a text column and is refused
// for an integer one. A case that cannot parse its literal breaks out of the switch and reaches
// refuse.
SqlValue literalValue(const RestColumn& column, std::string_view literal) {
  switch (column.type) {
    case ColumnType::text: return std::string(literal);
    case ColumnType::integer:
      if (const auto value = integerText(literal)) return *value;
      break;
    case ColumnType::real:
      if (const auto value = realText(literal)) return *value;
      break;
    case ColumnType::flag:
      // Flags travel as the integers 1 and 0, the form that renderValue tests.
      if (const auto value = flagText(literal)) return std::int64_t{*value ? 1 : 0};
      break;
    case ColumnType::json:
      // Stored text is not canonical, so comparing it would mislead.
      throw ApiError(400, "42883", "operator does not exist: jsonb = unknown", std::nullopt,
                     "Filter JSON columns with is.null only.");
    case ColumnType::time:
      if (const auto value = parseTimestamp(literal)) return *value;
      break;
  }
  refuse(column, literal);
}

// Strings are accepted for numbers, so "42" and 42 both fit an integer column, but not the
// reverse: 42 for a text column is refused. A flag must be a real JSON boolean; the string "true"
// passes in literalValue but not here.
SqlValue bodyValue(const RestColumn& column, const Json& value) {
  // Tested before the type, so a JSON null becomes SQL null even in a JSON column, rather than the
  // stored text "null". Whether the column may be null is not checked here.
  if (value.is_null()) return SqlValue{};
  switch (column.type) {
    case ColumnType::text:
      if (value.is_string()) return value.get<std::string>();
      break;
    case ColumnType::integer:
      if (const auto number = jsonInteger(value)) return *number;
      if (value.is_string()) {
        // A string lets a client send an integer above 2^53, such as 9007199254740993, without
        // rounding it through a double.
        if (const auto number = integerText(value.get_ref<const std::string&>())) return *number;
      }
      break;
    case ColumnType::real:
      if (value.is_number()) return value.get<double>();
      if (value.is_string()) {
        if (const auto number = realText(value.get_ref<const std::string&>())) return *number;
      }
      break;
    case ColumnType::flag:
      if (value.is_boolean()) return std::int64_t{value.get<bool>() ? 1 : 0};
      break;
    case ColumnType::json: return toJsonText(value);
    case ColumnType::time:
      if (value.is_string()) {
        if (const auto micros = parseTimestamp(value.get_ref<const std::string&>())) return *micros;
      }
      break;
  }
  // A string is shown by its raw content, because dumping it as JSON would put a second pair of
  // quotes inside those refuse adds.
  refuse(column, value.is_string() ? value.get<std::string>() : toJsonText(value));
}

// The stored value may not match the column's type, so each case takes the alternatives it can
// convert and leaves the rest to the fallback at the end.
Json renderValue(const RestColumn& column, const SqlValue& value) {
  if (isNull(value)) return nullptr;
  // After the null check at most one of these pointers is set. Their names hide the enumerators
  // brought in by using enum, so the case labels must be written with ColumnType::.
  const auto* integer = std::get_if<std::int64_t>(&value);
  const auto* real = std::get_if<double>(&value);
  const auto* text = std::get_if<std::string>(&value);
  switch (column.type) {
    case ColumnType::text:
      if (text != nullptr) return *text;
      break;
    case ColumnType::integer:
      if (integer != nullptr) return *integer;
      // The cast drops the fraction, so a stored 3.9 is shown as 3.
      if (real != nullptr) return static_cast<std::int64_t>(*real);
      break;
    case ColumnType::real:
      if (real != nullptr) return *real;
      if (integer != nullptr) return static_cast<double>(*integer);
      break;
    case ColumnType::flag:
      // Any nonzero integer counts as true, not just the 1 that the converters write.
      if (integer != nullptr) return *integer != 0;
      break;
    case ColumnType::json:
      if (text != nullptr) {
        try {
          return parseJson(*text);
        } catch (const FormatError&) {
          // Written by something other than the routes; the text is still
          // more useful to a client than a failed page.
          return *text;
        }
      }
      break;
    case ColumnType::time:
      if (integer != nullptr) return formatTimestamp(*integer);
      break;
  }
  // A value of another storage class than the column's: show what is there.
  if (text != nullptr) return *text;
  if (integer != nullptr) return *integer;
  if (real != nullptr) return *real;
  return nullptr;
}

// Names match exactly, including case. The pointer refers to the table's column list, not to a
// copy, and is null for an unknown name.
const RestColumn* RestTable::column(std::string_view wanted) const {
  const auto found =
      std::find_if(columns.begin(), columns.end(), [&](const RestColumn& c) { return c.name == wanted; });
  return found == columns.end() ? nullptr : &*found;
}

// An unknown name gives false, just like a column outside the key, so this cannot tell whether a
// column exists.
bool RestTable::isKey(std::string_view wanted) const {
  return std::find(keyColumns.begin(), keyColumns.end(), wanted) != keyColumns.end();
}

// A null result means the name is not in the catalogue. A found pointer stays valid while the
// program runs, since it points into the constant array.
const RestTable* findRestTable(std::string_view name) {
  for (const RestTable& table : kTables) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

}  // namespace vessa::backend
