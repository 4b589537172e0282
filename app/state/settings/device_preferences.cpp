/*
 * Reads the device preferences from a watched database row and writes changes back to the
 * database. The notifier's setters don't touch its state: a change shows once the row is delivered
 * again and build runs. Every setter goes through write, which keeps the database object alive
 * until the write is done. The hint counts, the tool categories and leaving the detail focus read
 * the row afresh inside the write. Several providers at the end serve further values of the same
 * row.
 */
#include "state/settings/device_preferences.h"

#include <algorithm>
#include <utility>

namespace vessa {

namespace {

// A remembered pane width is never restored narrower than this.
constexpr double kMinRestoredPaneWidth = 180;

// A name the enum doesn't know gives the fallback, so a stored mode that is not recognised doesn't
// stop the row from loading.
template <class E>
E storedOr(const std::string& name, E fallback) {
  return valueByName<E>(name).value_or(fallback);
}

// The database object outlives the write it runs, even when a reopen replaces
// it meanwhile.
Task<void> keepingDatabase(std::shared_ptr<AppDatabase> database, Task<void> write) {
  // Waiting here keeps the parameter, and with it the database, in the coroutine frame until the
  // write ends; if the write throws, the reset is skipped and the frame releases the pointer.
  co_await std::move(write);
  database.reset();
}

Task<void> consumeHint(std::shared_ptr<AppDatabase> database, bool scrollHint) {
  auto row = co_await database->devicePreferencesRow();
  std::int64_t limit = scrollHint ? kChatBubbleScrollHintLimit : kBackToSessionHintLimit;
  std::int64_t shown = !row ? 0 : scrollHint ? row->chatBriefScrollHints : row->backToSessionHints;
  // At the limit nothing is written, so the count stops there: with a limit of 3, counts of 0, 1
  // and 2 go up by one and 3 stays.
  if (shown >= limit) co_return;
  if (scrollHint) {
    co_await database->setChatBriefScrollHints(shown + 1);
  } else {
    co_await database->setBackToSessionHints(shown + 1);
  }
}

// Ends the detail focus and puts the left pane back to the width it had before. The row is read
// here rather than taken from the notifier's state, so the width is the one stored when the
// coroutine runs.
Task<void> leaveDetailFocus(std::shared_ptr<AppDatabase> database) {
  auto row = co_await database->devicePreferencesRow();
  std::optional<double> width;
  // The width from before the focus is preferred, then the current one; without either, no width
  // is written.
  if (row) width = row->razuLeftWidthBeforeFocus ? row->razuLeftWidthBeforeFocus : row->razuLeftWidth;
  // A remembered 120 comes back as 180, while 240 stays.
  if (width) co_await database->setRazuLeftWidth(std::max(kMinRestoredPaneWidth, *width));
  co_await database->setDetailFocus(false, std::nullopt);
}

// The categories are stored as one JSON set, so a change decodes the stored set, edits it and
// writes the whole set back. Adding an id twice or removing an absent one leaves the set as it
// was.
Task<void> changeToolCategory(std::shared_ptr<AppDatabase> database, std::string id, bool on) {
  auto row = co_await database->devicePreferencesRow();
  auto categories = decodeAlwaysShowToolCategories(row ? row->alwaysShowToolCategoriesJson : std::nullopt);
  if (on) {
    categories.insert(std::move(id));
  } else {
    categories.erase(id);
  }
  co_await database->setAlwaysShowToolCategoriesJson(encodeAlwaysShowToolCategories(categories));
}

}  // namespace

// Starts from the defaults of DevicePrefs and copies the row over them. Modes stored by name are
// passed their own default as the fallback, so an unknown name leaves that field unchanged.
DevicePrefs devicePrefsFromRow(const DevicePreference& row) {
  DevicePrefs prefs;
  prefs.railExpanded = row.railExpanded;
  prefs.navSyncEnabled = row.navSyncEnabled;
  prefs.themeMode = storedOr(row.themeMode, prefs.themeMode);
  prefs.uiScaleMode = storedOr(row.uiScaleMode, prefs.uiScaleMode);
  prefs.themeSeed = row.themeSeed;
  prefs.detailViewMode = storedOr(row.detailViewMode, prefs.detailViewMode);
  prefs.inputAssistMode = storedOr(row.inputAssistMode, prefs.inputAssistMode);
  prefs.inputAssistLastShownMode = storedOr(row.inputAssistLastShownMode, prefs.inputAssistLastShownMode);
  // An unknown name here gives no language rather than a default.
  if (row.keyboardLanguage) prefs.keyboardLanguage = valueByName<ImeLanguage>(*row.keyboardLanguage);
  prefs.appLanguage = row.appLanguage;
  prefs.terminalControls = TerminalControlsPrefs::fromJson(row.terminalControlsJson);
  prefs.terminalFontFamily = row.terminalFontFamily;
  prefs.terminalFontSize = normalizeTerminalFontSize(row.terminalFontSize);
  prefs.razuLayoutDefault = storedOr(row.razuLayoutDefault, prefs.razuLayoutDefault);
  prefs.razuLeftWidth = row.razuLeftWidth;
  prefs.detailFocus = row.detailFocus;
  prefs.razuLeftWidthBeforeFocus = row.razuLeftWidthBeforeFocus;
  prefs.listFocus = row.listFocus;
  prefs.razuRightWidthBeforeFocus = row.razuRightWidthBeforeFocus;
  prefs.composerFoldersExpanded = row.composerFoldersExpanded;
  prefs.navRailWidth = row.navRailWidth;
  prefs.displayWindow = DisplayWindowPrefs::decode(row.displayWindowJson);
  prefs.lastWebUrl = row.lastWebUrl;
  prefs.lastWebHostId = row.lastWebHostId;
  prefs.browserDownloadDestination = row.browserDownloadDestination;
  prefs.quoteIncludeSourcePath = row.quoteIncludeSourcePath;
  prefs.webAddressSyncEnabled = row.webAddressSyncEnabled;
  prefs.webBrowserOpen = row.webBrowserOpen;
  prefs.webBrowserFullscreen = row.webBrowserFullscreen;
  prefs.browserTabStripExpanded = row.browserTabStripExpanded;
  prefs.macDockExpanded = row.macDockExpanded;
  prefs.adBlockEnabled = row.adBlockEnabled;
  prefs.browserHostRouteMode = storedOr(row.browserHostRouteMode, prefs.browserHostRouteMode);
  prefs.sessionAutoCleanupEnabled = row.sessionAutoCleanupEnabled;
  prefs.updateDismissedBuild = row.updateDismissedBuild;
  prefs.releaseLineBeta = row.releaseLineBeta;
  prefs.releaseNotesShowAll = row.releaseNotesShowAll;
  prefs.notificationPromptShown = row.notificationPromptShown;
  prefs.flowId = row.flowId;
  prefs.hostReadyReportedAt = row.hostReadyReportedAt;
  prefs.notificationReprompted = row.notificationReprompted;
  return prefs;
}

// Gives none both while the row is still loading and when the database has no row. The providers
// that use it can't tell the two apart and give the same value in either case.
std::optional<DevicePreference> watchLoadedDevicePreferences(const Ref& ref) {
  auto row = ref.watch(devicePreferencesRowProvider);
  const auto* loaded = row.valueOrNull();
  return loaded ? *loaded : std::nullopt;
}

// There are three cases: a delivered row is converted, a delivered absence of a row gives plain
// defaults, and before the first delivery the boot snapshot supplies the values. The snapshot is
// watched only in that last case. A reader during start may thus see boot values first and the
// stored ones after.
DevicePrefs DevicePreferencesNotifier::build() {
  // An error event keeps the last row delivered, so readers never see it.
  auto row = ref().watch(devicePreferencesRowProvider);
  if (const auto* loaded = row.valueOrNull()) return *loaded ? devicePrefsFromRow(**loaded) : DevicePrefs{};
  return DevicePrefs::bootDefaults(*ref().watch(appearanceBootSnapshotProvider));
}

// Calls the operation before it returns, which lets callers capture their parameters by reference.
// The operation must not keep the reference it gets to the database pointer: coroutines such as
// consumeHint take the pointer by value, because the local one is gone when write returns.
template <class Write>
Future<void> DevicePreferencesNotifier::write(Write operation) {
  // Read, not watched: a write needs the database of this moment, and the notifier need not
  // rebuild for it.
  auto database = ref().read(databaseProvider);
  // Done as its own statement, since within one call the move of the pointer could come before the
  // operation uses it.
  auto written = operation(database);
  return keepingDatabase(std::move(database), std::move(written)).start();
}

InputAssistChoice DevicePreferencesNotifier::inputAssist() const {
  return {state().inputAssistMode, state().inputAssistLastShownMode};
}

Future<void> DevicePreferencesNotifier::setRailExpanded() {
  return write([](const auto& database) { return database->setRailExpanded(); });
}

Future<void> DevicePreferencesNotifier::setNavSyncEnabled(bool enabled) {
  return write([enabled](const auto& database) { return database->setNavSyncEnabled(enabled); });
}

Future<void> DevicePreferencesNotifier::setThemeMode(ThemeMode mode) {
  return write([mode](const auto& database) { return database->setThemeMode(std::string(valueName(mode))); });
}

Future<void> DevicePreferencesNotifier::setUiScaleMode(UiScaleMode mode) {
  return write([mode](const auto& database) { return database->setUiScaleMode(std::string(valueName(mode))); });
}

Future<void> DevicePreferencesNotifier::setThemeSeed(std::string seed) {
  return write([&seed](const auto& database) { return database->setThemeSeed(std::move(seed)); });
}

Future<void> DevicePreferencesNotifier::setAppLanguage(std::optional<std::string> tag) {
  return write([&tag](const auto& database) { return database->setAppLanguage(std::move(tag)); });
}

Future<void> DevicePreferencesNotifier::setTerminalFontFamily(std::optional<std::string> family) {
  return write([&family](const auto& database) { return database->setTerminalFontFamily(std::move(family)); });
}

Future<void> DevicePreferencesNotifier::setTerminalFontSize(double size) {
  // Normalized before the write, so the stored size already has the form that devicePrefsFromRow
  // gives it.
  double normalized = normalizeTerminalFontSize(size);
  return write([normalized](const auto& database) { return database->setTerminalFontSize(normalized); });
}

Future<void> DevicePreferencesNotifier::setDetailViewMode(DetailViewMode mode) {
  return write([mode](const auto& database) { return database->setDetailViewMode(std::string(valueName(mode))); });
}

Future<void> DevicePreferencesNotifier::selectInputAssist(InputAssistMode mode) {
  // The qualifier is needed because the member of the same name hides the free function that
  // computes the next pair. Mode and last shown mode are stored in one call, so they stay in step.
  auto next = vessa::selectInputAssist(inputAssist(), mode);
  return write([next](const auto& database) {
    return database->setInputAssistMode(std::string(valueName(next.mode)), std::string(valueName(next.lastShownMode)));
  });
}

Future<void> DevicePreferencesNotifier::toggleInputAssist() {
  auto next = vessa::toggleInputAssist(inputAssist());
  return write([next](const auto& database) {
    return database->setInputAssistMode(std::string(valueName(next.mode)), std::string(valueName(next.lastShownMode)));
  });
}

Future<void> DevicePreferencesNotifier::swapInputAssist() {
  auto next = vessa::swapInputAssist(inputAssist());
  return write([next](const auto& database) {
    return database->setInputAssistMode(std::string(valueName(next.mode)), std::string(valueName(next.lastShownMode)));
  });
}

Future<void> DevicePreferencesNotifier::setKeyboardLanguage(std::optional<ImeLanguage> language) {
  // None stays none and reaches the database as such; a language is stored by its name, which
  // devicePrefsFromRow reads back.
  std::optional<std::string> name;
  if (language) name = std::string(valueName(*language));
  return write([&name](const auto& database) { return database->setKeyboardLanguage(std::move(name)); });
}

Future<void> DevicePreferencesNotifier::setTerminalControls(const TerminalControlsPrefs& controls) {
  auto json = controls.encode();
  return write([&json](const auto& database) { return database->setTerminalControlsJson(std::move(json)); });
}

Future<void> DevicePreferencesNotifier::setRazuLeftWidth(double width) {
  return write([width](const auto& database) { return database->setRazuLeftWidth(width); });
}

Future<void> DevicePreferencesNotifier::setRazuLayoutDefault() {
  return write([](const auto& database) {
    return database->setRazuLayoutDefault(std::string(valueName(RazuLayoutMode::both)));
  });
}

Future<void> DevicePreferencesNotifier::enterListFocus(std::optional<double> widthBeforeFocus) {
  return write([widthBeforeFocus](const auto& database) { return database->setListFocus(true, widthBeforeFocus); });
}

// Leaves the list focus using the width in the state. It is raised to at least 180 and passed
// along with the cleared flag, where leaveDetailFocus passes none; without a remembered width none
// is passed here either.
Future<void> DevicePreferencesNotifier::exitListFocus() {
  auto remembered = state().razuRightWidthBeforeFocus;
  if (remembered) remembered = std::max(kMinRestoredPaneWidth, *remembered);
  return write([remembered](const auto& database) { return database->setListFocus(false, remembered); });
}

Future<void> DevicePreferencesNotifier::enterDetailFocus(std::optional<double> widthBeforeFocus) {
  // A caller without a width of its own leaves it to the left width in the state, which may be
  // absent too. On exit, leaveDetailFocus prefers the remembered value over the pane's current
  // width.
  auto remembered = widthBeforeFocus ? widthBeforeFocus : state().razuLeftWidth;
  return write([remembered](const auto& database) { return database->setDetailFocus(true, remembered); });
}

Future<void> DevicePreferencesNotifier::exitDetailFocus() {
  return write([](const auto& database) { return leaveDetailFocus(database); });
}

Future<void> DevicePreferencesNotifier::setNavRailWidth(std::optional<double> width) {
  return write([width](const auto& database) { return database->setNavRailWidth(width); });
}

Future<void> DevicePreferencesNotifier::setPendingAddProjects() {
  return write([](const auto& database) { return database->setPendingAddProjects(); });
}

Future<void> DevicePreferencesNotifier::setDisplayWindow(const DisplayWindowPrefs& window) {
  auto json = window.encode();
  return write([&json](const auto& database) { return database->setDisplayWindowJson(std::move(json)); });
}

// Both values go to the database in one call, so open and full screen can change together.
Future<void> DevicePreferencesNotifier::setWebBrowserPresentation(std::optional<bool> open,
                                                                  std::optional<bool> fullscreen) {
  return write(
      [open, fullscreen](const auto& database) { return database->setWebBrowserPresentation(open, fullscreen); });
}

Future<void> DevicePreferencesNotifier::setLastWebUrl(std::optional<std::string> url,
                                                      std::optional<std::string> hostId) {
  return write(
      [&url, &hostId](const auto& database) { return database->setLastWebUrl(std::move(url), std::move(hostId)); });
}

Future<void> DevicePreferencesNotifier::setWebAddressSyncEnabled(bool enabled) {
  return write([enabled](const auto& database) { return database->setWebAddressSyncEnabled(enabled); });
}

Future<void> DevicePreferencesNotifier::setBrowserTabStripExpanded(bool expanded) {
  return write([expanded](const auto& database) { return database->setBrowserTabStripExpanded(expanded); });
}

Future<void> DevicePreferencesNotifier::setBrowserHostRouteMode(BrowserRouteMode mode) {
  return write(
      [mode](const auto& database) { return database->setBrowserHostRouteMode(std::string(valueName(mode))); });
}

Future<void> DevicePreferencesNotifier::setAdBlockEnabled(bool enabled) {
  return write([enabled](const auto& database) { return database->setAdBlockEnabled(enabled); });
}

Future<void> DevicePreferencesNotifier::setMacDockExpanded(bool expanded) {
  return write([expanded](const auto& database) { return database->setMacDockExpanded(expanded); });
}

Future<void> DevicePreferencesNotifier::setSessionAutoCleanupEnabled(bool enabled) {
  return write([enabled](const auto& database) { return database->setSessionAutoCleanupEnabled(enabled); });
}

Future<void> DevicePreferencesNotifier::setQuoteIncludeSourcePath(bool include) {
  return write([include](const auto& database) { return database->setQuoteIncludeSourcePath(include); });
}

Future<void> DevicePreferencesNotifier::setComposerFoldersExpanded(bool expanded) {
  return write([expanded](const auto& database) { return database->setComposerFoldersExpanded(expanded); });
}

Future<void> DevicePreferencesNotifier::setIdeasCollapsed(bool collapsed) {
  return write([collapsed](const auto& database) { return database->setIdeasCollapsed(collapsed); });
}

// The setting is called bubble view here and chatBriefView in the row; chatBubbleViewProvider
// reads it back.
Future<void> DevicePreferencesNotifier::setChatBubbleView(bool enabled) {
  return write([enabled](const auto& database) { return database->setChatBriefView(enabled); });
}

Future<void> DevicePreferencesNotifier::setChatBubbleReplyHeight(double height) {
  // The height is converted for storage; chatBubbleReplyHeightProvider converts it back when it
  // reads the row.
  auto stored = storedChatBubbleReplyHeight(height);
  return write([stored](const auto& database) { return database->setChatBriefReplyHeight(stored); });
}

// The flag picks the counter and its limit: true for the scroll hint, false for the back to
// session hint.
Future<void> DevicePreferencesNotifier::consumeChatBubbleScrollHint() {
  return write([](const auto& database) { return consumeHint(database, true); });
}

Future<void> DevicePreferencesNotifier::consumeBackToSessionHint() {
  return write([](const auto& database) { return consumeHint(database, false); });
}

Future<void> DevicePreferencesNotifier::setAlwaysShowToolCategory(std::string id, bool on) {
  // The id is moved into the coroutine's own parameter, so it no longer depends on this call's
  // argument once write returns.
  return write([&id, on](const auto& database) { return changeToolCategory(database, std::move(id), on); });
}

Future<void> DevicePreferencesNotifier::setUpdateDismissedBuild(std::int64_t build) {
  return write([build](const auto& database) { return database->setUpdateDismissedBuild(build); });
}

Future<void> DevicePreferencesNotifier::setReleaseNotesShowAll(bool showAll) {
  return write([showAll](const auto& database) { return database->setReleaseNotesShowAll(showAll); });
}

Future<void> DevicePreferencesNotifier::setProjectFileSortMode(std::optional<std::string> mode) {
  return write([mode = std::move(mode)](const auto& database) { return database->setProjectFileSortMode(mode); });
}

// Watching the database provider starts a new stream when the database is replaced.
const StreamProvider<std::optional<DevicePreference>> devicePreferencesRowProvider(
    "devicePreferencesRow", [](Ref ref) {
      auto database = ref.watch(databaseProvider);
      // The stream reads the database's table descriptor: keep the database
      // for as long as the stream delivers.
      return database->watchDevicePreferences().map(
          [database](const std::optional<DevicePreference>& row) { return row; });
    });
const NotifierProvider<DevicePreferencesNotifier> devicePreferencesProvider("devicePreferences");
const StreamProvider<bool> pendingAddProjectsProvider("pendingAddProjects", [](Ref ref) {
  auto database = ref.watch(databaseProvider);
  // The map changes no value; its capture keeps the database alive for the stream, as above.
  return database->watchPendingAddProjects().map([database](bool pending) { return pending; });
});
// Like the providers that follow, this reads a column that devicePrefsFromRow doesn't copy, so a
// change to the column reaches readers through here and not through DevicePrefs.
const Provider<const std::optional<std::string>> projectFileSortModeProvider(
    "projectFileSortMode", [](Ref ref) {
      auto row = watchLoadedDevicePreferences(ref);
      return std::make_shared<const std::optional<std::string>>(row ? row->projectFileSortMode : std::nullopt);
    });
const Provider<const std::set<std::string>> alwaysShowToolCategoryIdsProvider(
    "alwaysShowToolCategoryIds", [](Ref ref) {
      auto row = watchLoadedDevicePreferences(ref);
      return std::make_shared<const std::set<std::string>>(
          decodeAlwaysShowToolCategories(row ? row->alwaysShowToolCategoriesJson : std::nullopt));
    });
const Provider<const std::optional<double>> chatBubbleReplyHeightProvider(
    "chatBubbleReplyHeight", [](Ref ref) {
      auto row = watchLoadedDevicePreferences(ref);
      return std::make_shared<const std::optional<double>>(
          chatBubbleReplyHeightFromStored(row ? row->chatBriefReplyHeight : 0));
    });
const Provider<const bool> chatBubbleViewProvider("chatBubbleView", [](Ref ref) {
  auto row = watchLoadedDevicePreferences(ref);
  return std::make_shared<const bool>(row && row->chatBriefView);
});
const Provider<const std::int64_t> chatBubbleScrollHintsLeftProvider("chatBubbleScrollHintsLeft", [](Ref ref) {
  auto row = watchLoadedDevicePreferences(ref);
  // Uses the limit that consumeHint stops at, so the two agree on when the hints run out; no row
  // counts as none shown.
  return std::make_shared<const std::int64_t>(
      hintsLeft(row ? row->chatBriefScrollHints : 0, kChatBubbleScrollHintLimit));
});
const Provider<const std::int64_t> backToSessionHintsLeftProvider("backToSessionHintsLeft", [](Ref ref) {
  auto row = watchLoadedDevicePreferences(ref);
  return std::make_shared<const std::int64_t>(hintsLeft(row ? row->backToSessionHints : 0, kBackToSessionHintLimit));
});
const Provider<const bool> ideasCollapsedProvider("ideasCollapsed", [](Ref ref) {
  auto row = watchLoadedDevicePreferences(ref);
  return std::make_shared<const bool>(row && row->ideasCollapsed);
});

}  // namespace vessa
