/*
 * Builds the sheet's contents from plain input values and runs its refresh cycle. For one drawing,
 * macAppsPickerSections flattens the windows, brings the search index up to date, then filters
 * tiles and Dock items against it; the index in MacAppsSearch is the state carried from one
 * drawing to the next. MacAppsRefreshCycle stands apart: its timer starts refreshes, at most one
 * at a time, and wake waits for the running one before it closes the cycle and hands over.
 */
#include "state/virtual_display/mac_apps_picker.h"

#include <map>
#include <utility>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

constexpr std::string_view kDockToggleKey = "mac-apps-dock-toggle";

bool hasIconFor(const MacAppsPickerInputs& inputs, const std::string& path) {
  return !path.empty() && inputs.hasIcon && inputs.hasIcon(path);
}

std::optional<std::string> iconOf(const MacAppsPickerInputs& inputs, const std::string& path) {
  if (hasIconFor(inputs, path)) return path;
  return std::nullopt;
}

// A window application the host gave no path for still finds its icon
// through an installed application with the same bundle id.
std::optional<std::string> windowIconOf(const MacAppsPickerInputs& inputs, const VdApplication& app,
                                        const std::map<std::string, std::string>& iconPathByBundleId) {
  if (auto own = iconOf(inputs, app.path)) return own;
  // An empty bundle id finds nothing here, because the map is filled without empty keys. What it
  // does find has an icon already, so no second check is needed.
  if (auto found = iconPathByBundleId.find(app.bundleId); found != iconPathByBundleId.end()) return found->second;
  return std::nullopt;
}

std::string windowLabel(const VdAppWindow& pair) {
  return pair.window.title.empty() ? pair.app.name : pair.window.title;
}

}  // namespace

bool sameNames(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }

bool MacAppsSearch::syncSearchIndex(std::vector<std::string> names) {
  // The comparison is by order as well as content, so the same names in another order rebuild the
  // index.
  if (index_ && sameNames(names, indexedNames_)) return false;
  // The index must be built before names is moved into indexedNames_; afterwards the list can no
  // longer be relied on.
  index_.emplace(names);
  indexedNames_ = std::move(names);
  return true;
}

bool MacAppsSearch::matches(std::string_view name, std::string_view query) const {
  // Parses the query on each call; loops over many names should parse it once and use the other
  // overload, as tiles does.
  return matches(name, AppSearchQuery(query));
}

bool MacAppsSearch::matches(std::string_view name, const AppSearchQuery& query) const {
  if (query.blank() || !index_) return true;
  return index_->matches(name, query);
}

std::vector<std::string> macAppsSearchNames(const std::vector<MacAppInfo>& apps,
                                            const std::vector<VdAppWindow>& windows,
                                            const std::vector<MacDockItem>& dock, const AppLocalizations& texts) {
  std::vector<std::string> names;
  // Windows count twice for title and app name, and the final 1 is the Dock's own name: 2 apps, 3
  // windows and 1 Dock item reserve 10.
  names.reserve(apps.size() + windows.size() * 2 + dock.size() + 1);
  for (const auto& app : apps) names.push_back(app.name);
  for (const auto& pair : windows) {
    names.push_back(pair.window.title);
    names.push_back(pair.app.name);
  }
  for (const auto& item : dock) names.push_back(item.name);
  names.emplace_back(texts.appsDock());
  return names;
}

std::vector<MacAppsTile> tiles(const MacAppsPickerInputs& inputs, const std::vector<VdAppWindow>& windows,
                               const MacAppsSearch& search, const AppLocalizations& texts) {
  std::vector<MacAppsTile> out;
  const AppSearchQuery query(inputs.query);
  // An application with open windows is represented by them; a host that
  // gives no bundle id for a window hides every app without one.
  std::set<std::string> windowBundleIds;
  for (const auto& pair : windows) windowBundleIds.insert(pair.app.bundleId);
  for (const auto& app : inputs.apps) {
    if (windowBundleIds.contains(app.bundleId.value_or(""))) continue;
    if (!search.matches(app.name, query)) continue;
    out.push_back(MacAppsTile{.kind = MacAppsTileKind::app,
                              .label = app.name,
                              .tooltip = app.name,
                              .iconPath = iconOf(inputs, app.path),
                              .launching = inputs.launching.contains(app.path),
                              .app = app});
  }

  // Built from lastApps rather than apps, so window icons survive while the list is reloading or
  // has failed.
  std::map<std::string, std::string> iconPathByBundleId;
  for (const auto& app : inputs.lastApps) {
    if (app.bundleId && !app.bundleId->empty() && hasIconFor(inputs, app.path)) {
      // emplace keeps the first entry: of two installed copies with one bundle id, the earlier one
      // that has an icon supplies it.
      iconPathByBundleId.emplace(*app.bundleId, app.path);
    }
  }
  for (const auto& pair : windows) {
    // A window stays when either its title or its application's name matches, so searching for an
    // application finds its windows whatever their titles.
    if (!search.matches(pair.window.title, query) && !search.matches(pair.app.name, query)) continue;
    std::string label = windowLabel(pair);
    // Title "Notes" in app "Editor" gives the tooltip "Editor · Notes". Without a title the label
    // is already "Editor", and the name is not repeated.
    std::string tooltip = label == pair.app.name ? pair.app.name : pair.app.name + " · " + label;
    out.push_back(MacAppsTile{.kind = MacAppsTileKind::window,
                              .label = std::move(label),
                              .tooltip = std::move(tooltip),
                              .iconPath = windowIconOf(inputs, pair.app, iconPathByBundleId),
                              .statusDot = true,
                              .window = pair});
  }

  const std::string dockName(texts.appsDock());
  // The toggle is searched like a tile, by its localised name, so a query that does not match that
  // name hides it.
  if (!inputs.dock.empty() && search.matches(dockName, query)) {
    out.push_back(MacAppsTile{
        .kind = MacAppsTileKind::dockToggle,
        .label = dockName,
        .tooltip = std::string(inputs.dockExpanded ? texts.appsHideDock() : texts.appsShowDock()),
        .key = std::string(kDockToggleKey),
        .filled = inputs.dockExpanded});
  }
  return out;
}

MacAppsPickerSections macAppsPickerSections(const MacAppsPickerInputs& inputs, MacAppsSearch& search,
                                            const AppLocalizations& texts) {
  const auto windows = flattenDisplayWindows(inputs.windows);
  // Must run before any matching below, since matches answers from the index and would otherwise
  // use the previous drawing's names.
  search.syncSearchIndex(macAppsSearchNames(inputs.apps, windows, inputs.dock, texts));

  MacAppsPickerSections sections;
  // The load state decides only the header. Tiles are built in every state, so windows and the
  // Dock toggle remain while the list loads or has failed.
  switch (inputs.appsLoad) {
    case MacAppsListLoad::loading:
      sections.header = MacAppsHeader::loading;
      break;
    case MacAppsListLoad::failed:
      sections.header = MacAppsHeader::failed;
      sections.headerText = texts.appsCouldNotListApps(inputs.appsError);
      break;
    case MacAppsListLoad::data:
      if (inputs.apps.empty()) {
        sections.header = MacAppsHeader::empty;
        sections.headerText = texts.appsNoAppsFoundMac();
      }
      break;
  }
  sections.tiles = tiles(inputs, windows, search, texts);

  const auto& displays = inputs.displayRow.displays;
  // Uses the unfiltered windows, so a search that hides every window does not bring up the locked
  // notice.
  if (displays && displays->locked && windows.empty()) {
    sections.lockedNotice = std::string(texts.appsComputerLockedOpenWindows());
  }
  const AppSearchQuery query(inputs.query);
  if (!query.blank() && sections.tiles.empty()) sections.noMatchNotice = std::string(texts.appsNoAppsMatchSearch());
  if (inputs.dockExpanded) {
    for (const auto& item : inputs.dock) {
      if (!search.matches(item.name, query)) continue;
      sections.dockStrip.push_back(MacAppsDockStripItem{
          .item = item, .iconPath = iconOf(inputs, item.path), .launching = inputs.launching.contains(item.path)});
    }
  }
  sections.showClearSearch = !inputs.query.empty();
  sections.displayRow = macAppsDisplayRow(inputs.displayRow, texts);
  return sections;
}

std::vector<MacAppInfo> macAppsLastApps(std::vector<MacAppInfo> previous, const MacAppsPickerInputs& inputs) {
  // Both conditions matter: a successful load that came back empty also keeps the previous list.
  if (inputs.appsLoad == MacAppsListLoad::data && !inputs.apps.empty()) return inputs.apps;
  return previous;
}

std::vector<std::string> fetchWindowIcons(const std::vector<VdApplication>& windows,
                                          const std::function<bool(const std::string& path)>& hasIcon) {
  std::vector<std::string> paths;
  std::set<std::string> seen;
  for (const auto& app : windows) {
    // Without a hasIcon function every non-empty path counts as missing its icon.
    if (app.path.empty() || (hasIcon && hasIcon(app.path))) continue;
    // The set only detects repeats; the vector keeps the order in which paths were first seen.
    if (seen.insert(app.path).second) paths.push_back(app.path);
  }
  return paths;
}

MacAppsLaunchTarget macAppsLaunchTargetOf(const MacAppInfo& app) {
  return MacAppsLaunchTarget{.bundleId = app.bundleId, .name = app.name, .path = app.path};
}

MacAppsLaunchTarget openDock(const MacDockItem& item, const std::vector<MacAppInfo>& lastApps) {
  for (const auto& app : lastApps) {
    // Matched by path, because a Dock item may come without a bundle id while the known
    // application has one.
    if (app.path == item.path) return macAppsLaunchTargetOf(app);
  }
  std::optional<std::string> bundleId;
  // An empty id becomes none, so callers need to test for absence in one way only.
  if (!item.bundleId.empty()) bundleId = item.bundleId;
  return MacAppsLaunchTarget{.bundleId = std::move(bundleId), .name = item.name, .path = item.path};
}

MacAppsCloseQuestion macAppsCloseWindowQuestion(const VdAppWindow& window) {
  MacAppsCloseQuestion question{.title = windowLabel(window)};
  if (window.app.name != question.title) question.description = window.app.name;
  return question;
}

MacAppsRefreshCycle::MacAppsRefreshCycle(bool viewingDisplay, MacAppsRefreshActions actions)
    : viewingDisplay_(viewingDisplay), actions_(std::move(actions)) {}

void MacAppsRefreshCycle::start() {
  // The tick holds a weak pointer because the cycle owns the timer; a strong one would make the
  // two keep each other alive.
  std::weak_ptr<MacAppsRefreshCycle> weak = weak_from_this();
  auto tick = [weak] {
    if (auto self = weak.lock(); self && self->open_ && !self->waking_) (void)self->refresh();
  };
  timer_ = Timer::periodic(refreshEvery, tick);
  // While a display is viewed, the first refresh waits for the first timer tick, 3 seconds on.
  if (viewingDisplay_) return;
  if (actions_.afterFirstFrame) {
    actions_.afterFirstFrame(tick);
  } else {
    firstRefresh_ = Timer::oneShot(Duration::zero(), tick);
  }
}

Future<void> MacAppsRefreshCycle::refresh() {
  // A caller arriving during a run shares its future, so a tick that finds a slow refresh neither
  // starts another nor advances the count. valid() comes first because running_ is empty before
  // the first run.
  if (running_.valid() && !running_.isCompleted()) return running_;
  if (!open_) return Future<void>::fromValue();
  running_ = runRefresh(shared_from_this()).start();
  return running_;
}

Task<void> MacAppsRefreshCycle::runRefresh(std::shared_ptr<MacAppsRefreshCycle> self) {
  // Runs 1 and 2 skip the application list and run 3 reloads it, then 6, 9 and so on. The self
  // parameter keeps the cycle alive until this coroutine ends.
  const bool appsDue = ++self->refreshCount_ % 3 == 0;
  if (!self->viewingDisplay_ && self->actions_.probe) {
    auto probing = self->actions_.probe();
    co_await std::move(probing);
  }
  // open_ is read again because the sheet may have closed during the probe.
  if (self->open_ && appsDue && self->actions_.refreshQuietly) {
    auto reloading = self->actions_.refreshQuietly();
    co_await std::move(reloading);
  }
}

Future<void> MacAppsRefreshCycle::wake() {
  if (waking_) return Future<void>::fromValue();
  // Never reset, so a second wake returns a completed future at once, even while the first is
  // still waiting.
  waking_ = true;
  timer_.cancel();
  firstRefresh_.cancel();
  return runWake(shared_from_this()).start();
}

Task<void> MacAppsRefreshCycle::runWake(std::shared_ptr<MacAppsRefreshCycle> self) {
  if (self->running_.valid() && !self->running_.isCompleted()) {
    // Waits on a local copy of the future, which stays the same one even if running_ is assigned
    // meanwhile.
    auto running = self->running_;
    co_await running.settled();
  }
  // A close during the wait ends here, and the wake action is not called.
  if (!self->open_) co_return;
  // Closes before handing over, so refresh starts no new run from within or after the wake action.
  self->close();
  if (self->actions_.wake) self->actions_.wake();
}

void MacAppsRefreshCycle::close() {
  // A running refresh is not cancelled; it finishes its current step and sees open_ false before
  // the application list.
  open_ = false;
  timer_.cancel();
  firstRefresh_.cancel();
}

}  // namespace vessa
