#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "database/app_database.h"
#include "domain/settings/device_prefs.h"
#include "state/app_core/appearance_boot_snapshot_provider.h"
#include "state/app_core/core_providers.h"

namespace vessa {

// Row 1 of device_preferences as the current database delivers it; nothing
// inside when the table has no row. Restarts when the database is reopened.
extern const StreamProvider<std::optional<DevicePreference>> devicePreferencesRowProvider;

// The record of a stored row; unknown names and unreadable JSON fall back to
// the field's default.
DevicePrefs devicePrefsFromRow(const DevicePreference& row);

// Builds DevicePrefs from the row provider and offers the only operations
// that change it. A setter writes through the database of that moment and
// its future completes once written; the record follows when the watch
// delivers the row, never earlier. Errors of the row stream do not reach
// readers: they keep the last record.
class DevicePreferencesNotifier : public Notifier<DevicePrefs> {
 public:
  DevicePrefs build() override;

  Future<void> setRailExpanded();  // collapses: no operation expands it
  Future<void> setNavSyncEnabled(bool enabled);
  Future<void> setThemeMode(ThemeMode mode);
  Future<void> setUiScaleMode(UiScaleMode mode);
  Future<void> setThemeSeed(std::string seed);
  Future<void> setAppLanguage(std::optional<std::string> tag);
  Future<void> setTerminalFontFamily(std::optional<std::string> family);
  Future<void> setTerminalFontSize(double size);  // normalised first
  Future<void> setDetailViewMode(DetailViewMode mode);
  Future<void> selectInputAssist(InputAssistMode mode);
  Future<void> toggleInputAssist();
  Future<void> swapInputAssist();
  Future<void> setKeyboardLanguage(std::optional<ImeLanguage> language);
  Future<void> setTerminalControls(const TerminalControlsPrefs& controls);
  Future<void> setRazuLeftWidth(double width);
  Future<void> setRazuLayoutDefault();  // writes "both", retiring the single-pane layouts
  // The focus modes exclude each other; leaving one restores a remembered
  // width of at least 180.
  Future<void> enterListFocus(std::optional<double> widthBeforeFocus);
  Future<void> exitListFocus();
  // Without a width, the current list width is remembered.
  Future<void> enterDetailFocus(std::optional<double> widthBeforeFocus);
  Future<void> exitDetailFocus();
  Future<void> setNavRailWidth(std::optional<double> width);
  Future<void> setPendingAddProjects();  // consumes the pending import: writes false
  Future<void> setDisplayWindow(const DisplayWindowPrefs& window);
  // Only the flags given are written.
  Future<void> setWebBrowserPresentation(std::optional<bool> open, std::optional<bool> fullscreen);
  Future<void> setLastWebUrl(std::optional<std::string> url, std::optional<std::string> hostId);
  Future<void> setWebAddressSyncEnabled(bool enabled);
  Future<void> setBrowserTabStripExpanded(bool expanded);
  Future<void> setBrowserHostRouteMode(BrowserRouteMode mode);
  Future<void> setAdBlockEnabled(bool enabled);
  Future<void> setMacDockExpanded(bool expanded);
  Future<void> setSessionAutoCleanupEnabled(bool enabled);
  Future<void> setQuoteIncludeSourcePath(bool include);
  Future<void> setComposerFoldersExpanded(bool expanded);
  Future<void> setIdeasCollapsed(bool collapsed);
  Future<void> setChatBubbleView(bool enabled);
  Future<void> setChatBubbleReplyHeight(double height);
  // Each reads the stored count afresh and adds one while below its limit.
  Future<void> consumeChatBubbleScrollHint();
  Future<void> consumeBackToSessionHint();
  // Reads the stored list afresh; the first change writes the default
  // categories out explicitly.
  Future<void> setAlwaysShowToolCategory(std::string id, bool on);
  Future<void> setUpdateDismissedBuild(std::int64_t build);
  Future<void> setReleaseNotesShowAll(bool showAll);
  // "a_to_z" sorts every folder list by name; none by freshness.
  Future<void> setProjectFileSortMode(std::optional<std::string> mode);

 private:
  template <class Write>
  Future<void> write(Write operation);
  InputAssistChoice inputAssist() const;
};

// Read it through a selector of the one field needed, e.g.
//   ref.watch(devicePreferencesProvider.select([](const auto& p) { return p->themeMode; }))
extern const NotifierProvider<DevicePreferencesNotifier> devicePreferencesProvider;

// Columns of the row the record does not carry; each is recomputed on every
// change of the row and reads as the column default until the row is there.
extern const StreamProvider<bool> pendingAddProjectsProvider;
// Watches the row provider: the row, or nothing while it is not loaded or
// the table has none.
std::optional<DevicePreference> watchLoadedDevicePreferences(const Ref& ref);

extern const Provider<const std::optional<std::string>> projectFileSortModeProvider;
extern const Provider<const std::set<std::string>> alwaysShowToolCategoryIdsProvider;
// Nothing means automatic; see defaultChatBubbleReplyHeight.
extern const Provider<const std::optional<double>> chatBubbleReplyHeightProvider;
extern const Provider<const bool> chatBubbleViewProvider;
extern const Provider<const std::int64_t> chatBubbleScrollHintsLeftProvider;
extern const Provider<const std::int64_t> backToSessionHintsLeftProvider;
extern const Provider<const bool> ideasCollapsedProvider;

}  // namespace vessa
