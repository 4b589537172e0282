#pragma once

// What the "Apps & Displays" sheet shows and does, apart from drawing it:
// its sections from top to bottom, the tiles with their labels, icons and
// dimming, what a Dock item or a window close means, and the refresh cycle
// that keeps the displays and the application list current while it is open.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "domain/virtual_display/app_search_index.h"
#include "domain/virtual_display/mac_app_catalogue.h"
#include "domain/virtual_display/vd_catalogue.h"
#include "state/virtual_display/mac_apps_display_row.h"

namespace vessa {

class AppLocalizations;

enum class MacAppsListLoad { loading, data, failed };

// One drawing's worth of what the sheet watches, as plain values.
struct MacAppsPickerInputs {
  MacAppsListLoad appsLoad = MacAppsListLoad::loading;
  std::string appsError;          // the failure's text while failed
  std::vector<MacAppInfo> apps;   // the current list; empty unless loaded
  // Whether the icon map holds an image for a bundle path; none: no icons.
  std::function<bool(const std::string& path)> hasIcon;
  std::vector<MacDockItem> dock;
  std::vector<VdApplication> windows;  // the host's window list, unflattened
  // Displays, their load state, the source choice, viewingDisplay and waking.
  MacAppsDisplayRowInputs displayRow;
  bool dockExpanded = true;
  std::string query;
  std::set<std::string> launching;       // bundle paths being opened
  std::vector<MacAppInfo> lastApps;      // the last non-empty list seen
};

enum class MacAppsHeader { none, loading, failed, empty };
enum class MacAppsTileKind { app, window, dockToggle };

struct MacAppsTile {
  MacAppsTileKind kind = MacAppsTileKind::app;
  std::string label;
  std::string tooltip;
  std::string key;  // element key; only the Dock toggle has one
  // The bundle path whose icon to draw; none draws the placeholder.
  std::optional<std::string> iconPath;
  bool launching = false;  // drawn at 45 % and not reacting
  bool statusDot = false;  // window tiles
  bool filled = false;     // the Dock toggle while the strip is shown
  std::optional<MacAppInfo> app;       // app tiles: what a tap opens
  std::optional<VdAppWindow> window;   // window tiles: what a tap shows

  bool operator==(const MacAppsTile&) const = default;
};

struct MacAppsDockStripItem {
  MacDockItem item;
  std::optional<std::string> iconPath;
  bool launching = false;

  bool operator==(const MacAppsDockStripItem&) const = default;
};

struct MacAppsPickerSections {
  MacAppsHeader header = MacAppsHeader::none;
  std::string headerText;  // the failure line or the empty catalogue's line
  std::vector<MacAppsTile> tiles;  // the grid shows only when not empty
  std::optional<std::string> lockedNotice;
  std::optional<std::string> noMatchNotice;
  std::vector<MacAppsDockStripItem> dockStrip;  // the strip shows only when not empty
  bool showClearSearch = false;  // the search bar itself always shows
  std::vector<MacAppsRowItem> displayRow;
};

// The search index kept across drawings while the searchable names stay
// the same list, since building one costs a pinyin conversion per name.
class MacAppsSearch {
 public:
  // True when the index was (re)built for these names.
  bool syncSearchIndex(std::vector<std::string> names);
  // Everything matches for a blank query and while no index exists.
  bool matches(std::string_view name, std::string_view query) const;
  bool matches(std::string_view name, const AppSearchQuery& query) const;
  const AppSearchIndex* index() const { return index_ ? &*index_ : nullptr; }

 private:
  std::optional<AppSearchIndex> index_;
  std::vector<std::string> indexedNames_;
};

bool sameNames(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Every name the sheet searches, in a fixed order so an unchanged catalogue
// gives an equal list: apps, then each window's title and app name, then
// the Dock items, then "Dock".
std::vector<std::string> macAppsSearchNames(const std::vector<MacAppInfo>& apps,
                                            const std::vector<VdAppWindow>& windows,
                                            const std::vector<MacDockItem>& dock, const AppLocalizations& texts);

// Apps (less those shown through their windows and those not matching),
// then the matching windows, then the Dock toggle.
std::vector<MacAppsTile> tiles(const MacAppsPickerInputs& inputs, const std::vector<VdAppWindow>& windows,
                               const MacAppsSearch& search, const AppLocalizations& texts);

// The whole sheet for one drawing; syncs the search index first.
MacAppsPickerSections macAppsPickerSections(const MacAppsPickerInputs& inputs, MacAppsSearch& search,
                                            const AppLocalizations& texts);

// The list that becomes the last applications after a drawing: an empty or
// missing list keeps the previous one, so Dock matching survives a reload.
std::vector<MacAppInfo> macAppsLastApps(std::vector<MacAppInfo> previous, const MacAppsPickerInputs& inputs);

// Window applications' bundle paths that have no icon yet, each once.
std::vector<std::string> fetchWindowIcons(const std::vector<VdApplication>& windows,
                                          const std::function<bool(const std::string& path)>& hasIcon);

// What one launch opens and names.
struct MacAppsLaunchTarget {
  std::optional<std::string> bundleId;
  std::string name;
  std::string path;
  bool operator==(const MacAppsLaunchTarget&) const = default;
};
MacAppsLaunchTarget macAppsLaunchTargetOf(const MacAppInfo& app);
// A Dock item that is a known app launches as that app, so it can be shown
// in the display by its bundle id.
MacAppsLaunchTarget openDock(const MacDockItem& item, const std::vector<MacAppInfo>& lastApps);

struct MacAppsCloseQuestion {
  std::string title;
  std::optional<std::string> description;  // none when it would repeat the title
  bool operator==(const MacAppsCloseQuestion&) const = default;
};
MacAppsCloseQuestion macAppsCloseWindowQuestion(const VdAppWindow& window);

// What the refresh cycle does to the host; each may fail.
struct MacAppsRefreshActions {
  std::function<Future<void>()> probe;           // the host's displays, while no display is viewed
  std::function<Future<void>()> refreshQuietly;  // the application list
  // Closes the sheet and hands the wake on; called at most once.
  std::function<void()> wake;
  // Runs a step once the sheet's first frame is drawn; without it, on the
  // loop's next timer turn.
  std::function<void(std::function<void()>)> afterFirstFrame;
};

// The sheet's periodic refresh: runs never overlap, the displays are probed
// on each (unless a display is viewed) and the apps reloaded every third.
// Held by shared_ptr: the timer and running refreshes keep only a weak one.
class MacAppsRefreshCycle : public std::enable_shared_from_this<MacAppsRefreshCycle> {
 public:
  static constexpr Duration refreshEvery = seconds(3);

  MacAppsRefreshCycle(bool viewingDisplay, MacAppsRefreshActions actions);

  // Starts the timer; without viewingDisplay also one refresh right after
  // the sheet's first frame, so it shows what is known first.
  void start();
  // The running refresh, or a new one.
  Future<void> refresh();
  // One-way; waits out the running refresh so no probe of the sheet still
  // holds the display when it is asked to wake.
  Future<void> wake();
  // The sheet is gone: nothing more starts, and wake hands nothing on.
  void close();

  bool isOpen() const { return open_; }
  bool waking() const { return waking_; }
  int refreshCount() const { return refreshCount_; }

 private:
  static Task<void> runRefresh(std::shared_ptr<MacAppsRefreshCycle> self);
  static Task<void> runWake(std::shared_ptr<MacAppsRefreshCycle> self);

  bool viewingDisplay_ = false;
  MacAppsRefreshActions actions_;
  bool open_ = true;
  bool waking_ = false;
  int refreshCount_ = 0;
  Future<void> running_;
  Timer timer_;
  Timer firstRefresh_;
};

}  // namespace vessa
