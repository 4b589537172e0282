/*
 * Keeps the device preferences in one table row and funnels all their writes through a single
 * path. A setter fills a change with the columns it owns, writeChange adds the row id, and
 * writeRowOne stores it once the database is ready. Reads select that same row and pass on an
 * empty optional while it does not exist. collapseRows brings a table with several rows into this
 * form and has to run before anything relies on the single row.
 */
#include "database/settings/device_preference_queries.h"

#include <utility>

#include "core/text/json.h"
#include "database/after_ready.h"
#include "database/app_database.h"

namespace vessa {

namespace {

// The statements in collapseRows spell this id out as 1, so the two must change together.
constexpr std::int64_t kRowId = 1;

Query rowOne() {
  Query query;
  query.where = "id = ?";
  query.params = {SqlValue(kRowId)};
  return query;
}

std::optional<DevicePreference> onlyRow(const std::vector<DevicePreference>& rows) {
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

// The claimed-prompt maps of all rows folded in ascending id order; a text
// that is not a JSON object ends the fold and wins unchanged.
std::string mergedPromptStates(const std::vector<ResultRow>& rows) {
  Json merged = Json::object();
  for (const auto& row : rows) {
    // std::get throws on a null column; the query in collapseRows leaves such rows out.
    const auto& text = std::get<std::string>(row.at("connection_telemetry_prompt_state_json"));
    Json parsed;
    try {
      parsed = parseJson(text);
    } catch (const FormatError&) {
      return text;
    }
    if (!parsed.is_object()) return text;
    // A later row overwrites equal keys: {"a":1,"b":1} followed by {"b":2} gives {"a":1,"b":2}.
    for (auto& [key, value] : parsed.items()) merged[key] = value;
  }
  return toJsonText(merged);
}

// The order matters: first a row 1 must exist, then it receives the merged map, and only then may
// the others go. With ids 3 and 5, row 3 becomes 1, takes in the map of row 5, and row 5 is
// deleted. Columns other than the map keep the values of the surviving row. An empty table passes
// through unchanged.
Task<void> collapseRows(SqlStore& store) {
  const std::vector<std::string> touched = {"device_preferences"};
  co_await store.customStatement(
      "UPDATE device_preferences SET id = 1 WHERE id = (SELECT MIN(id) FROM device_preferences) "
      "AND NOT EXISTS (SELECT 1 FROM device_preferences WHERE id = 1)",
      {}, touched);
  auto claimed = co_await store.customSelect(
      "SELECT connection_telemetry_prompt_state_json FROM device_preferences "
      "WHERE connection_telemetry_prompt_state_json IS NOT NULL ORDER BY id");
  // When no row holds a map, the column stays null instead of becoming an empty object.
  if (!claimed.empty()) {
    std::vector<SqlValue> merged = {SqlValue(mergedPromptStates(claimed))};
    co_await store.customStatement(
        "UPDATE device_preferences SET connection_telemetry_prompt_state_json = ? WHERE id = 1", std::move(merged),
        touched);
  }
  co_await store.customStatement("DELETE FROM device_preferences WHERE id != 1", {}, touched);
}

// Waits for readiness, then one insert-or-update of row 1 with the change's
// present columns.
Task<void> writeRowOne(Future<void> ready, SqlStore& store, const DevicePreferencesTable& table,
                       DevicePreferencesCompanion change) {
  co_await ready;
  co_await store.insert(table, change, InsertMode::insertOrUpdate);
}

}  // namespace

AppDatabase& DevicePreferenceQueries::database() { return static_cast<AppDatabase&>(*this); }

// The one write of every setter, generated or not: row 1 is named here, so a
// change carries only the columns its setter writes.
Task<void> DevicePreferenceSetters::writeChange(DevicePreferencesCompanion change) {
  // Without the id the insert could not meet the existing row and turn into an update.
  change.id = kRowId;
  auto& database = static_cast<AppDatabase&>(*this);
  return writeRowOne(database.ready(), database.store(), database.devicePreferences(), std::move(change));
}

Task<std::optional<DevicePreference>> DevicePreferenceQueries::devicePreferencesRow() {
  co_await database().ready();
  auto rows = co_await database().store().select(database().devicePreferences(), rowOne());
  co_return onlyRow(rows);
}

Stream<std::optional<DevicePreference>> DevicePreferenceQueries::watchDevicePreferences() {
  auto rows = database().store().watch(database().devicePreferences(), rowOne());
  // The query matches at most one row, so onlyRow turns each emitted list into that row or
  // nothing.
  return afterReady(database().ready(), std::move(rows)).map(onlyRow);
}

Stream<bool> DevicePreferenceQueries::watchPendingAddProjects() {
  return watchDevicePreferences().map(
      [](const std::optional<DevicePreference>& row) { return row && row->pendingAddProjects; });
}

// Both columns are assigned even when null, so a URL is not left paired with the host of an
// earlier one.
Task<void> DevicePreferenceQueries::setLastWebUrl(std::optional<std::string> url, std::optional<std::string> hostId) {
  DevicePreferencesCompanion change;
  change.lastWebUrl = std::move(url);
  change.lastWebHostId = std::move(hostId);
  return writeChange(std::move(change));
}

Task<void> DevicePreferenceQueries::setWebBrowserPresentation(std::optional<bool> open, std::optional<bool> fullscreen) {
  DevicePreferencesCompanion change;
  // Here an empty argument leaves its column out of the change, whereas in setLastWebUrl it clears
  // the column.
  if (open) change.webBrowserOpen = *open;
  if (fullscreen) change.webBrowserFullscreen = *fullscreen;
  return writeChange(std::move(change));
}

Task<void> DevicePreferenceQueries::setInputAssistMode(std::string mode, std::string lastShownMode) {
  DevicePreferencesCompanion change;
  change.inputAssistMode = std::move(mode);
  change.inputAssistLastShownMode = std::move(lastShownMode);
  return writeChange(std::move(change));
}

Task<void> DevicePreferenceQueries::setListFocus(bool focused, std::optional<double> widthBeforeFocus) {
  DevicePreferencesCompanion change;
  change.listFocus = focused;
  // Together with its twin in setDetailFocus this keeps both focuses from being on at once. When
  // leaving, the other column is left out and so keeps its value.
  if (focused) change.detailFocus = false;
  change.razuRightWidthBeforeFocus = widthBeforeFocus;
  return writeChange(std::move(change));
}

Task<void> DevicePreferenceQueries::setDetailFocus(bool focused, std::optional<double> widthBeforeFocus) {
  DevicePreferencesCompanion change;
  change.detailFocus = focused;
  if (focused) change.listFocus = false;
  // Leaving with a width of 320 stores null, whereas setListFocus(false, 320) stores 320.
  change.razuLeftWidthBeforeFocus = focused ? widthBeforeFocus : std::nullopt;
  return writeChange(std::move(change));
}

Task<void> DevicePreferenceQueries::collapseDevicePreferencesRows() {
  // The closure holds a pointer to the store and no local reference, since this function returns
  // before the task has finished. The transaction keeps a failure midway from leaving the rows
  // half folded.
  auto body = [store = &database().store()] { return collapseRows(*store); };
  return database().store().transaction(std::move(body));
}

}  // namespace vessa
