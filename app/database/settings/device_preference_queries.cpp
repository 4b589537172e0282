#include <utility>

#include "core/json.h"
#include "database/app_database.h"

namespace vessa {

namespace {

constexpr std::int64_t kRowId = 1;

Query rowOne() {
  Query query;
  query.where = "id = ?";
  query.params = {SqlValue(kRowId)};
  return query;
}

// The insert form: row 1 and nothing else present.
DevicePreferencesCompanion rowOneChange() {
  auto change = DevicePreferencesCompanion::insert();
  change.id = kRowId;
  return change;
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
    const auto& text = std::get<std::string>(row.at("connection_telemetry_prompt_state_json"));
    Json parsed;
    try {
      parsed = parseJson(text);
    } catch (const FormatError&) {
      return text;
    }
    if (!parsed.is_object()) return text;
    for (auto& [key, value] : parsed.items()) merged[key] = value;
  }
  return toJsonText(merged);
}

Task<void> collapseRows(SqlStore& store) {
  const std::vector<std::string> touched = {"device_preferences"};
  co_await store.customStatement(
      "UPDATE device_preferences SET id = 1 WHERE id = (SELECT MIN(id) FROM device_preferences) "
      "AND NOT EXISTS (SELECT 1 FROM device_preferences WHERE id = 1)",
      {}, touched);
  auto claimed = co_await store.customSelect(
      "SELECT connection_telemetry_prompt_state_json FROM device_preferences "
      "WHERE connection_telemetry_prompt_state_json IS NOT NULL ORDER BY id");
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

Task<std::optional<DevicePreference>> AppDatabase::devicePreferencesRow() {
  co_await ready_;
  auto rows = co_await store_->select(devicePreferences(), rowOne());
  co_return onlyRow(rows);
}

Stream<std::optional<DevicePreference>> AppDatabase::watchDevicePreferences() {
  auto ready = ready_;
  auto rows = store_->watch(devicePreferences(), rowOne());
  auto body = [ready, rows](StreamEmitter<std::optional<DevicePreference>> emitter) -> Task<void> {
    co_await ready;
    if (emitter.isStopped()) co_return;
    Completer<void> ended;
    auto subscription = rows.listen(
        [emitter](const std::vector<DevicePreference>& found) { emitter.emit(onlyRow(found)); },
        [emitter](std::exception_ptr error) { emitter.emitError(std::move(error)); }, [ended] { ended.tryComplete(); });
    auto stopped = emitter.stop().onCancel([&subscription, ended] {
      subscription.cancel();
      ended.tryComplete();
    });
    co_await ended.future();
  };
  return Stream<std::optional<DevicePreference>>::generate(std::move(body));
}

Stream<bool> AppDatabase::watchPendingAddProjects() {
  return watchDevicePreferences().map(
      [](const std::optional<DevicePreference>& row) { return row && row->pendingAddProjects; });
}

Task<void> AppDatabase::setNavSyncEnabled(bool enabled) {
  auto change = rowOneChange();
  change.navSyncEnabled = enabled;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setRailExpanded() {
  auto change = rowOneChange();
  change.railExpanded = false;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setRazuLeftWidth(double width) {
  auto change = rowOneChange();
  change.razuLeftWidth = width;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setRazuLayoutDefault(std::string layout) {
  auto change = rowOneChange();
  change.razuLayoutDefault = std::move(layout);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setNavRailWidth(std::optional<double> width) {
  auto change = rowOneChange();
  change.navRailWidth = width;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setPendingAddProjects() {
  auto change = rowOneChange();
  change.pendingAddProjects = false;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setChatBriefReplyHeight(std::int64_t height) {
  auto change = rowOneChange();
  change.chatBriefReplyHeight = height;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setChatBriefScrollHints(std::int64_t count) {
  auto change = rowOneChange();
  change.chatBriefScrollHints = count;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setBackToSessionHints(std::int64_t count) {
  auto change = rowOneChange();
  change.backToSessionHints = count;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setNarrowSwipeHintDismissals(std::int64_t count) {
  auto change = rowOneChange();
  change.narrowSwipeHintDismissals = count;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setUpdateDismissedBuild(std::int64_t build) {
  auto change = rowOneChange();
  change.updateDismissedBuild = build;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setHostReadyReportedAt(std::optional<Instant> at) {
  auto change = rowOneChange();
  change.hostReadyReportedAt = at;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setDetailViewMode(std::string mode) {
  auto change = rowOneChange();
  change.detailViewMode = std::move(mode);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setThemeSeed(std::string seed) {
  auto change = rowOneChange();
  change.themeSeed = std::move(seed);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setUiScaleMode(std::string mode) {
  auto change = rowOneChange();
  change.uiScaleMode = std::move(mode);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setThemeMode(std::string mode) {
  auto change = rowOneChange();
  change.themeMode = std::move(mode);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setBrowserHostRouteMode(std::string mode) {
  auto change = rowOneChange();
  change.browserHostRouteMode = std::move(mode);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setScreenAccessDefaultsJson(std::optional<std::string> json) {
  auto change = rowOneChange();
  change.screenAccessDefaultsJson = std::move(json);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setTerminalFontFamily(std::optional<std::string> family) {
  auto change = rowOneChange();
  change.terminalFontFamily = std::move(family);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setAppLanguage(std::optional<std::string> tag) {
  auto change = rowOneChange();
  change.appLanguage = std::move(tag);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setProjectFileSortMode(std::optional<std::string> mode) {
  auto change = rowOneChange();
  change.projectFileSortMode = std::move(mode);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setTerminalControlsJson(std::optional<std::string> json) {
  auto change = rowOneChange();
  change.terminalControlsJson = std::move(json);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setKeyboardLanguage(std::optional<std::string> language) {
  auto change = rowOneChange();
  change.keyboardLanguage = std::move(language);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setAlwaysShowToolCategoriesJson(std::optional<std::string> json) {
  auto change = rowOneChange();
  change.alwaysShowToolCategoriesJson = std::move(json);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setDisplayWindowJson(std::optional<std::string> json) {
  auto change = rowOneChange();
  change.displayWindowJson = std::move(json);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setMacDockExpanded(bool expanded) {
  auto change = rowOneChange();
  change.macDockExpanded = expanded;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setSessionAutoCleanupEnabled(bool enabled) {
  auto change = rowOneChange();
  change.sessionAutoCleanupEnabled = enabled;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setReleaseNotesShowAll(bool showAll) {
  auto change = rowOneChange();
  change.releaseNotesShowAll = showAll;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setBrowserTabStripExpanded(bool expanded) {
  auto change = rowOneChange();
  change.browserTabStripExpanded = expanded;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setQuoteIncludeSourcePath(bool include) {
  auto change = rowOneChange();
  change.quoteIncludeSourcePath = include;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setChatBriefView(bool enabled) {
  auto change = rowOneChange();
  change.chatBriefView = enabled;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setComposerFoldersExpanded(bool expanded) {
  auto change = rowOneChange();
  change.composerFoldersExpanded = expanded;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setIdeasCollapsed(bool collapsed) {
  auto change = rowOneChange();
  change.ideasCollapsed = collapsed;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setWebAddressSyncEnabled(bool enabled) {
  auto change = rowOneChange();
  change.webAddressSyncEnabled = enabled;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setAdBlockEnabled(bool enabled) {
  auto change = rowOneChange();
  change.adBlockEnabled = enabled;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setTerminalFontSize(double size) {
  auto change = rowOneChange();
  change.terminalFontSize = size;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setLastWebUrl(std::optional<std::string> url, std::optional<std::string> hostId) {
  auto change = rowOneChange();
  change.lastWebUrl = std::move(url);
  change.lastWebHostId = std::move(hostId);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setWebBrowserPresentation(std::optional<bool> open, std::optional<bool> fullscreen) {
  auto change = rowOneChange();
  if (open) change.webBrowserOpen = *open;
  if (fullscreen) change.webBrowserFullscreen = *fullscreen;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setInputAssistMode(std::string mode, std::string lastShownMode) {
  auto change = rowOneChange();
  change.inputAssistMode = std::move(mode);
  change.inputAssistLastShownMode = std::move(lastShownMode);
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setListFocus(bool focused, std::optional<double> widthBeforeFocus) {
  auto change = rowOneChange();
  change.listFocus = focused;
  if (focused) change.detailFocus = false;
  change.razuRightWidthBeforeFocus = widthBeforeFocus;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::setDetailFocus(bool focused, std::optional<double> widthBeforeFocus) {
  auto change = rowOneChange();
  change.detailFocus = focused;
  if (focused) change.listFocus = false;
  change.razuLeftWidthBeforeFocus = focused ? widthBeforeFocus : std::nullopt;
  return writeRowOne(ready_, *store_, devicePreferences(), std::move(change));
}

Task<void> AppDatabase::collapseDevicePreferencesRows() {
  auto body = [store = store_.get()] { return collapseRows(*store); };
  return store_->transaction(std::move(body));
}

}  // namespace vessa
