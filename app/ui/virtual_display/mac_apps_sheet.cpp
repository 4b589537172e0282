/*
 * Shows a bottom sheet with a host's apps, windows, Dock and displays, and carries out what is
 * chosen in it. One shared state object links the entry function, the content widget and the
 * coroutines; tile callbacks hold it weakly and do nothing once it is closed or gone. Provider
 * changes, typed queries and launch marks schedule a rebuild from idle, which reads the inputs,
 * has the picker logic turn them into sections and replaces the views whose section differs. The
 * state needs its refresh cycle before the content is built, and the sheet is shown before that
 * cycle starts.
 */
#include "ui/virtual_display/mac_apps_sheet.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include <set>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/connection/host_not_connected_error.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/settings/device_preferences.h"
#include "state/virtual_display/display_source.h"
#include "state/virtual_display/host_displays.h"
#include "state/virtual_display/mac_app_launch.h"
#include "state/virtual_display/mac_apps.h"
#include "state/virtual_display/mac_apps_picker.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pending_label.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/virtual_display/mac_apps_display_row_view.h"
#include "ui/virtual_display/mac_apps_search_bar.h"
#include "ui/virtual_display/mac_apps_tiles.h"

namespace vessa::ui {
namespace {

constexpr int kSectionSpacing = 16;
constexpr int kColumnMargin = 16;

// The view the sheet was opened from; reads null once GTK has destroyed it,
// so late steps of a launch or a close post nothing for a view that is gone.
class WidgetWatch {
 public:
  // GObject writes null through the registered address when the widget goes, so `widget_` has to
  // stay at one address for as long as the registration lasts.
  explicit WidgetWatch(Gtk::Widget& widget) : widget_(widget.gobj()) {
    g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
  ~WidgetWatch() {
    // Once the widget is gone the pointer is already null and there is no object left to
    // unregister from. While the widget lives, skipping this would leave GObject writing into
    // freed memory later.
    if (widget_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
  // A copy would hold a pointer that GObject does not know about and would not clear. The watch is
  // therefore passed around in a shared_ptr.
  WidgetWatch(const WidgetWatch&) = delete;
  WidgetWatch& operator=(const WidgetWatch&) = delete;

  bool alive() const { return widget_ != nullptr; }

 private:
  GtkWidget* widget_;
};

// What one opening of the sheet shares between its view and the work it
// starts.
struct MacAppsPickerState {
  // Held by reference, so the container has to outlive the state as well as the coroutines that go
  // on after the state is dropped.
  ProviderContainer& container;
  std::string hostId;
  // Also decides how a window is closed: through the pending-close provider when true, by a direct
  // request to the windows notifier when false.
  bool viewingDisplay = false;
  MacAppsSheetActions actions;
  std::shared_ptr<const AppLocalizations> texts;
  std::function<AppTheme()> theme;
  // Shared rather than owned outright, because a launch or a window close can outlast the sheet
  // and still has to know whether the view behind it exists.
  std::shared_ptr<WidgetWatch> context;
  // Null right after construction: the cycle's actions refer weakly to this state, so the state
  // has to exist first. It is set before the content widget is built.
  std::shared_ptr<MacAppsRefreshCycle> cycle;
  // Goes from true to false and stays there. Work that resumes late tests it before it touches the
  // sheet.
  bool open = true;
  Gtk::Widget* content = nullptr;  // null once the sheet is gone
  // Paths with a launch under way, which the rebuild passes on so their tiles can be marked. A
  // failed launch takes its path out; a successful one leaves it, as the sheet is closing.
  std::set<std::string> launching;
  // Carried from one rebuild to the next through macAppsLastApps, and read again when a Dock item
  // is tapped.
  std::vector<MacAppInfo> lastApps;
  std::string query;
  MacAppsSearch search;
  // Set by the content widget and cleared in its destructor, since the function captures that
  // widget as a raw pointer.
  std::function<void()> changed;
};

using PickerState = std::shared_ptr<MacAppsPickerState>;

// The condition is tested through the watch and not through the sheet, because the sheet has
// usually closed by the time such a message is due.
MacAppMessages messagesWhile(ProviderContainer& container, std::shared_ptr<WidgetWatch> context) {
  return snackBarsWhile(container, [context = std::move(context)] { return context->alive(); });
}

// The last stop for a failure: callers spawn this task and do not await it, so an exception is
// logged here. Both parameters are taken by value because they have to live in the coroutine frame
// after the caller has returned.
Task<void> runPickerAction(Future<void> action, std::string what) {
  try {
    co_await std::move(action);
  } catch (...) {
    logFailure("apps picker", what, std::current_exception());
  }
}

// Can be called repeatedly: the flag drops before anything else happens, so a second call, even
// one made while the route is closing, returns at once. The refresh cycle is stopped before the
// route goes.
void closeSheet(const PickerState& state) {
  if (!state->open) return;
  state->open = false;
  state->cycle->close();
  if (state->content) UnifiedOverlay::closeRouteOf(*state->content, std::nullopt);
}

// Closes the sheet, then hands the choice on.
void choose(const PickerState& state, const std::function<Future<void>()>& action, std::string what) {
  // A second press while the sheet is going away finds `open` false and is dropped, so one opening
  // runs at most one choice.
  if (!state->open || !state->content) return;
  closeSheet(state);
  // The action starts after the sheet has been told to close. An empty function is allowed and
  // leaves it at closing the sheet.
  if (action) spawn(runPickerAction(action(), what), what);
}

// Does nothing before the content is built or after it is destroyed, when `changed` is empty.
void redraw(const PickerState& state) {
  if (state->changed) state->changed();
}

// Marks the tile, then runs the launch without keeping the sheet's state alive. The callbacks get
// a weak pointer and the strong one is dropped before the await, so a slow launch does not hold on
// to a sheet that was closed meanwhile.
Task<void> launchFromPicker(PickerState state, MacAppsLaunchTarget target) {
  // Binds to the container itself and not to the state's member, so it remains valid after
  // `state.reset()` below.
  auto& container = state->container;
  // Inserted before the redraw so the rebuild finds the path and marks its tile.
  state->launching.insert(target.path);
  redraw(state);
  const std::weak_ptr<MacAppsPickerState> weak = state;
  MacAppLaunch launch;
  launch.context = snackBarsWhile(container, [weak] {
    auto alive = weak.lock();
    return alive && alive->open;
  });
  launch.bundleId = target.bundleId;
  launch.viewingDisplay = state->viewingDisplay;
  launch.hostId = state->hostId;
  launch.name = target.name;
  launch.path = target.path;
  launch.onFailed = [weak, path = target.path] {
    auto alive = weak.lock();
    if (!alive || !alive->open) return;
    // Takes the mark off so the tile can be tapped for another try.
    alive->launching.erase(path);
    redraw(alive);
  };
  // The mark stays on success: the sheet closes.
  launch.onOpened = [weak, &container](bool) -> MacAppMessages {
    auto alive = weak.lock();
    if (!alive || !alive->open) return {};
    // Taken before closing. From here on messages depend on the view the sheet was opened from,
    // because the sheet they depended on so far is going away.
    auto context = alive->context;
    closeSheet(alive);
    return messagesWhile(container, std::move(context));
  };
  launch.onShowApp = state->actions.onShowApp;
  // Copied out first, as the state can't be read after the reset on the next line.
  auto texts = state->texts;
  state.reset();
  co_await launchMacAppAndShow(container, std::move(texts), std::move(launch));
}


// Closes the sheet first and asks for the window second, so a repeated tap on the tile stops at
// the `open` test.
void showWindow(const PickerState& state, const VdAppWindow& pair) {
  if (!state->open) return;
  auto context = state->context;
  closeSheet(state);
  // Tested after the close: with the opening view gone or no handler given, the tap has closed the
  // sheet and asks for nothing more.
  if (!context->alive() || !state->actions.onShowWindow) return;
  auto showing = state->actions.onShowWindow(pair.app.bundleId, pair.window.id);
  spawn(reportShowFailure(std::move(showing), messagesWhile(state->container, std::move(context)), state->texts, pair.app.name),
        "showing a window");
}

// Asks first, then closes the window along one of two paths. The state and the window pair are
// taken by value because the tile that started this may be rebuilt away while the question is up.
Task<void> confirmCloseWindow(PickerState state, VdAppWindow pair) {
  auto* overlay = state->content ? overlayAbove(*state->content) : nullptr;
  if (!overlay) co_return;
  // Kept as a local beyond the options, because its title is used again in the failure message at
  // the end.
  const auto question = macAppsCloseWindowQuestion(pair);
  OverlayOptions options;
  options.title = question.title;
  options.description = question.description.value_or("");
  options.actions = UnifiedOverlay::confirmActions(*state->texts, state->theme,
                                                   std::string(state->texts->appsCloseWindow()), std::nullopt, true);
  options.actionsAlignment = ActionsAlignment::end;
  options.asDialog = true;
  auto asked = overlay->show(std::move(options));
  const auto answer = co_await std::move(asked);
  // A dismissed question carries no value and so differs from the confirmation. The sheet may also
  // have closed while the question was up, which is why `open` is tested again after the await.
  if (answer != std::optional<std::string>(overlayConfirmed) || !state->open) co_return;
  auto& container = state->container;
  if (state->viewingDisplay) {
    // The open display screen closes it through its own session.
    container.read(pendingWindowCloseProvider(state->hostId).notifier())->set(pair.window.id);
    co_return;
  }
  // What the failure message needs is copied out before the state is released, so a slow close
  // does not keep the state alive.
  auto context = state->context;
  auto texts = state->texts;
  auto windows = container.read(hostWindowsProvider(state->hostId).notifier());
  state.reset();
  // Carries the exception out of the handler, so that logging and the message come after it and
  // can both use it.
  std::exception_ptr failure;
  try {
    co_await windows->closeWindow(pair.window.id);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  logFailure("apps picker", "closing a window", failure);
  // The sheet may be closed by now, so the message depends on the opening view still being there.
  messagesWhile(container, std::move(context))(
      SnackBarData{.kind = SnackBarKind::error,
                   .message = texts->appsCouldNotClose(question.title, windowCloseFailureText(*texts, failure))});
}

// The shared pointer parameter lives in the coroutine frame and keeps the notifier alive until the
// fetch has finished.
Task<void> fetchIcons(std::shared_ptr<MacAppsNotifier> apps, std::vector<std::string> paths) {
  co_await apps->fetchIconsForPaths(std::move(paths));
}

Gtk::Label* noticeLabel(const AppTheme& look, const std::string& name) {
  auto* notice = Gtk::make_managed<Gtk::Label>();
  notice->set_name(name);
  setAccessibleId(*notice, name);
  notice->set_line_wrap(true);
  notice->set_justify(Gtk::JUSTIFY_CENTER);
  notice->set_halign(Gtk::ALIGN_CENTER);
  // Keeps a parent's show_all() from revealing a notice that has no text; showNotice() turns it on
  // when there is something to say.
  notice->set_no_show_all(true);
  setLabelAttributes(*notice, KitTextStyle{.family = look.fontFamily, .size = 12}, look.colorScheme.onSurfaceVariant);
  return notice;
}

// No text hides the label and leaves its old wording in place. Unchanged wording is not set again,
// which spares the label a new layout.
void showNotice(Gtk::Label& notice, const std::optional<std::string>& text) {
  if (text && notice.get_text() != *text) notice.set_text(*text);
  notice.set_visible(text.has_value());
}

// Holds one section's view, replaced as a whole when the section changes.
class SectionSlot : public Gtk::Box {
 public:
  // An empty slot stays hidden even when its parent shows its children, and GTK's box gives a
  // hidden child neither room nor spacing. A missing section thus leaves no gap of 16 behind.
  SectionSlot() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) { set_no_show_all(true); }
  void hold(Gtk::Widget* view) {
    // get_children() returns a list of its own, so removing while looping is fine. The old view is
    // a managed widget that the slot owned, so removal lets it go along with its callbacks.
    for (auto* child : get_children()) remove(*child);
    if (view) {
      pack_start(*view, Gtk::PACK_SHRINK);
      // Needed here because show_all() on a parent skips this slot and so would not reach the new
      // view.
      view->show_all();
    }
    set_visible(view != nullptr);
  }
};

// The sheet's content, top to bottom: the header, the tiles, the locked and
// no-match notices, the Dock strip, the search bar and the display row.
class MacAppsContent : public Gtk::Box {
 public:
  // Builds the fixed frame, publishes itself in the state, subscribes to the providers and then
  // fills the sections. The first rebuild runs directly and not from idle, so the sheet has its
  // content when it is first shown.
  explicit MacAppsContent(PickerState state)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, kSectionSpacing), state_(std::move(state)) {
    set_name("mac-apps-content");
    // Takes the focus the overlay gives its first focusable view, so the
    // sheet opens with the search field idle; Tab still reaches every view.
    set_can_focus(true);
    set_margin_start(kColumnMargin);
    set_margin_end(kColumnMargin);
    set_margin_bottom(kColumnMargin);
    const auto look = state_->theme();
    locked_ = noticeLabel(look, "mac-apps-locked-windows");
    noMatch_ = noticeLabel(look, "mac-apps-search-empty");
    search_ = Gtk::make_managed<MacAppsSearchBar>(*state_->texts, state_->theme, [this](const std::string& query) {
      state_->query = query;
      scheduleRebuild();
    });
    // Weak, so a callback kept by the row does not keep the state alive after the sheet has gone.
    const std::weak_ptr<MacAppsPickerState> weak = state_;
    row_ = Gtk::make_managed<MacAppsDisplayRowView>(
        state_->theme, state_->texts,
        MacAppsDisplayRowChoices{
            .selectDisplay =
                [weak](std::optional<std::int64_t> id) {
                  auto state = weak.lock();
                  if (!state) return;
                  // Copied out of the state so that the closure given to choose() owns its
                  // handler. Without a handler a null function is passed, and the choice just
                  // closes the sheet.
                  auto select = state->actions.onSelectDisplay;
                  choose(state, select ? std::function<Future<void>()>([select, id] { return select(id); }) : nullptr,
                         "showing a display");
                },
            .selectVirtual =
                [weak](std::optional<VdVirtualAspect> aspect) {
                  auto state = weak.lock();
                  if (!state) return;
                  auto select = state->actions.onSelectVirtual;
                  choose(state,
                         select ? std::function<Future<void>()>([select, aspect] { return select(aspect); }) : nullptr,
                         "showing the virtual display");
                },
            .wake =
                [weak] {
                  auto state = weak.lock();
                  if (!state || state->cycle->waking()) return;
                  (void)state->cycle->wake();
                  // Whether the cycle is waking is not a provider value the sheet listens to, so
                  // the row would not show it without this request.
                  redraw(state);
                },
        });
    // The order in this list is the order on screen.
    const std::initializer_list<Gtk::Widget*> sections = {&header_, &grid_, locked_, noMatch_, &dock_, search_, row_};
    for (auto* section : sections) pack_start(*section, Gtk::PACK_SHRINK);
    search_->show_all();
    row_->show_all();

    // From here closeSheet() can find the route and redraw() can reach this widget; the destructor
    // takes both back.
    state_->content = this;
    state_->changed = [this] { scheduleRebuild(); };
    auto& container = state_->container;
    const auto& host = state_->hostId;
    auto again = [this](const auto&, const auto&) { scheduleRebuild(); };
    watches_.push_back(container.listen(macAppsProvider(host), again));
    watches_.push_back(container.listen(macAppIconsProvider(host), again));
    watches_.push_back(container.listen(macDockProvider(host), again));
    watches_.push_back(container.listen(hostDisplaysProvider(host), again));
    watches_.push_back(container.listen(virtualDisplayPreferenceProvider(host), again));
    // Listens to one field, so changes to other device preferences do not cause a rebuild.
    watches_.push_back(container.listen(
        devicePreferencesProvider.select([](const auto& prefs) { return prefs->macDockExpanded; }),
        std::function<void(const std::optional<bool>&, const bool&)>([this](const auto&, const auto&) {
          scheduleRebuild();
        })));
    watches_.push_back(container.listen(
        hostWindowsProvider(host),
        [this](const auto&, const auto&) {
          // New windows may bring paths without an icon, so the missing ones are asked for as soon
          // as the list changes.
          fetchWindowIconsNow();
          scheduleRebuild();
        },
        true));
    rebuild();
  }

  // The idle callback and `changed` hold a raw `this`, so both are cut off here. Marking the state
  // closed also covers a sheet destroyed without closeSheet(), so coroutines that resume later
  // leave it alone.
  ~MacAppsContent() override {
    pending_.disconnect();
    state_->content = nullptr;
    state_->changed = nullptr;
    state_->open = false;
    state_->cycle->close();
  }

 private:
  // Rebuilt from idle: a press may change what the sheet shows while its
  // own tile is still handling the press.
  void scheduleRebuild() {
    // One pending rebuild is enough, since it reads the inputs when it runs. A keystroke and two
    // provider updates before the next idle give one rebuild that sees the three of them.
    if (pending_.connected()) return;
    pending_ = Glib::signal_idle().connect([this] {
      rebuild();
      return false;
    });
  }

  std::shared_ptr<const MacAppIconMap> icons() {
    return state_->container.read(macAppIconsProvider(state_->hostId));
  }

  // Gathers what the section logic needs into one value. It is not a plain read: it also moves the
  // remembered app list in the state forward.
  MacAppsPickerInputs readInputs(const std::shared_ptr<const MacAppIconMap>& icons) {
    auto& container = state_->container;
    const auto& host = state_->hostId;
    MacAppsPickerInputs in;
    const auto apps = container.read(macAppsProvider(host));
    // The spinner is for a first load. A reload that still has an earlier list falls through to
    // the data case, so the tiles stay on screen, and the error text is used when there is neither
    // a load nor a list.
    if (apps.isLoading() && !apps.hasValue()) {
      in.appsLoad = MacAppsListLoad::loading;
    } else if (const auto* list = apps.valueOrNull()) {
      in.appsLoad = MacAppsListLoad::data;
      in.apps = *list;
    } else {
      in.appsLoad = MacAppsListLoad::failed;
      in.appsError = hostOperationErrorText(*state_->texts, apps.error());
    }
    // Captures the shared pointer by value, so the map lives as long as the test does. With no map
    // yet, no path counts as having an icon.
    in.hasIcon = [icons](const std::string& path) { return icons && icons->contains(path); };
    in.dock = *container.read(macDockProvider(host));
    in.windows = *container.read(hostWindowsProvider(host));
    const auto displays = container.read(hostDisplaysProvider(host));
    if (const auto* known = displays.valueOrNull()) in.displayRow.displays = *known;
    in.displayRow.loading = displays.isLoading();
    const auto preference = container.read(virtualDisplayPreferenceProvider(host));
    if (const auto* stored = preference.valueOrNull()) in.displayRow.preference = *stored;
    in.displayRow.viewingDisplay = state_->viewingDisplay;
    in.displayRow.waking = state_->cycle->waking();
    in.dockExpanded = container.read(devicePreferencesProvider)->macDockExpanded;
    in.query = state_->query;
    in.launching = state_->launching;
    // The old list is moved into the call and the result stored back, so the state is without its
    // list just for that moment. The inputs then get a copy.
    state_->lastApps = macAppsLastApps(std::move(state_->lastApps), in);
    in.lastApps = state_->lastApps;
    return in;
  }

  void fetchWindowIconsNow() {
    const auto known = icons();
    auto paths = fetchWindowIcons(*state_->container.read(hostWindowsProvider(state_->hostId)),
                                  [&known](const std::string& path) { return known && known->contains(path); });
    if (paths.empty()) return;
    spawn(fetchIcons(state_->container.read(macAppsProvider(state_->hostId).notifier()), std::move(paths)),
          "fetching window icons");
  }

  // Replaces a section just when it differs from what is shown. A tile that is rebuilt loses its
  // focus, hover and press, so unchanged sections have to be left alone.
  void rebuild() {
    // The same map is used to decide on icons and to draw them, so a tile can't be told it has an
    // icon that its picture lookup then misses.
    const auto iconMap = icons();
    const auto in = readInputs(iconMap);
    auto sections = macAppsPickerSections(in, state_->search, *state_->texts);
    // Compares the pointers and not the contents: a new map object counts as a change.
    // `shownIcons_` keeps the old map alive, so a new one can't turn up at the same address and
    // pass for it.
    const bool iconsChanged = iconMap != shownIcons_;
    shownIcons_ = iconMap;
    if (!shownHeader_ || shownHeader_->first != sections.header || shownHeader_->second != sections.headerText) {
      header_.hold(headerView(sections));
      shownHeader_ = std::pair(sections.header, sections.headerText);
    }
    // The icon test comes in addition because equal tiles may still need new pictures. On the
    // first run the optional is empty, which forces a build even for an empty list.
    if (iconsChanged || !shownTiles_ || *shownTiles_ != sections.tiles) {
      grid_.hold(sections.tiles.empty() ? nullptr : gridView(sections.tiles, iconMap));
      shownTiles_ = sections.tiles;
    }
    showNotice(*locked_, sections.lockedNotice);
    showNotice(*noMatch_, sections.noMatchNotice);
    if (iconsChanged || !shownDock_ || *shownDock_ != sections.dockStrip) {
      dock_.hold(sections.dockStrip.empty() ? nullptr : dockView(sections.dockStrip, iconMap));
      shownDock_ = sections.dockStrip;
    }
    // The row takes its items at each rebuild. They can be moved because `sections` is not read
    // again.
    row_->setItems(std::move(sections.displayRow));
  }

  // Builds the view for the header slot; null leaves the slot empty and hidden.
  Gtk::Widget* headerView(const MacAppsPickerSections& sections) {
    const auto look = state_->theme();
    switch (sections.header) {
      case MacAppsHeader::none:
        return nullptr;
      case MacAppsHeader::loading: {
        auto* ring = Gtk::make_managed<PulseSpinner>(nullptr, state_->theme, 24);
        ring->set_name("mac-apps-loading");
        ring->set_halign(Gtk::ALIGN_CENTER);
        return ring;
      }
      case MacAppsHeader::failed: {
        const std::weak_ptr<MacAppsPickerState> weak = state_;
        auto retryApps = [weak] {
          auto state = weak.lock();
          if (!state || !state->open) return;
          auto apps = state->container.read(macAppsProvider(state->hostId).notifier());
          spawn(runPickerAction(apps->refresh().start(), "listing the apps again"), "listing the apps again");
        };
        auto* retry = Gtk::make_managed<InlineRetry>(sections.headerText, std::string(state_->texts->commonRetry()),
                                                     std::move(retryApps));
        retry->set_name("mac-apps-failed");
        retry->retryButton().set_name("mac-apps-retry");
        setAccessibleId(retry->retryButton(), "mac-apps-retry");
        return retry;
      }
      case MacAppsHeader::empty: {
        auto* empty = noticeLabel(look, "mac-apps-empty");
        // Unlike the two notices, this label goes into a slot whose hold() reveals it with
        // show_all(). With the mark that noticeLabel() sets it would stay hidden.
        empty->set_no_show_all(false);
        empty->set_text(sections.headerText);
        return empty;
      }
    }
    return nullptr;
  }

  // Without a path or a map the result carries just the shared pictures; with a path that has no
  // entry, the bytes stay null. Otherwise `bytes` points into the map, so it is good only while
  // the caller holds that map.
  MacAppsTileIcon iconFor(const std::optional<std::string>& path, const std::shared_ptr<const MacAppIconMap>& icons) {
    MacAppsTileIcon icon{.pictures = pictures_};
    if (!path || !icons) return icon;
    icon.path = *path;
    if (const auto found = icons->find(*path); found != icons->end()) icon.bytes = &found->second;
    return icon;
  }

  Gtk::Widget* gridView(const std::vector<MacAppsTile>& tiles, const std::shared_ptr<const MacAppIconMap>& icons) {
    const std::weak_ptr<MacAppsPickerState> weak = state_;
    std::vector<Gtk::Widget*> views;
    views.reserve(tiles.size());
    for (const auto& tile : tiles) {
      switch (tile.kind) {
        case MacAppsTileKind::app:
          // The callback gets its own copy of the app, because the tile list belongs to one
          // rebuild. `tile.app` has to be set for this kind, as `tile.window` has to be for a
          // window tile.
          views.push_back(makeMacAppTile(state_->theme, tile.label, iconFor(tile.iconPath, icons), tile.launching,
                                         [weak, app = *tile.app] {
                                           if (auto state = weak.lock(); state && state->open) {
                                             spawn(launchFromPicker(state, macAppsLaunchTargetOf(app)),
                                                   "opening an app");
                                           }
                                         }));
          break;
        case MacAppsTileKind::window:
          views.push_back(makeMacWindowTile(
              state_->theme, tile.label, tile.tooltip, iconFor(tile.iconPath, icons),
              [weak, pair = *tile.window] {
                // No test of `open` is needed here, since showWindow() begins with one.
                if (auto state = weak.lock()) showWindow(state, pair);
              },
              [weak, pair = *tile.window] {
                if (auto state = weak.lock(); state && state->open) {
                  spawn(confirmCloseWindow(state, pair), "closing a window");
                }
              }));
          break;
        case MacAppsTileKind::dockToggle:
          views.push_back(makeDockToggleTile(state_->theme, tile.label, tile.tooltip, tile.filled,
                                             [weak, shown = tile.filled] {
                                               auto state = weak.lock();
                                               if (!state || !state->open) return;
                                               auto prefs = state->container.read(devicePreferencesProvider.notifier());
                                               spawn(runPickerAction(prefs->setMacDockExpanded(!shown),
                                                                     "showing or hiding the Dock"),
                                                     "showing or hiding the Dock");
                                             }));
          setAccessibleId(*views.back(), tile.key);
          break;
      }
    }
    auto* grid = Gtk::make_managed<MacAppsTileGrid>(views);
    grid->set_name("mac-apps-grid");
    setAccessibleId(*grid, "mac-apps-grid");
    return grid;
  }

  Gtk::Widget* dockView(const std::vector<MacAppsDockStripItem>& items,
                        const std::shared_ptr<const MacAppIconMap>& icons) {
    const std::weak_ptr<MacAppsPickerState> weak = state_;
    std::vector<Gtk::Widget*> views;
    views.reserve(items.size());
    for (const auto& entry : items) {
      views.push_back(makeMacAppTile(state_->theme, entry.item.name, iconFor(entry.iconPath, icons), entry.launching,
                                     [weak, item = entry.item] {
                                       auto state = weak.lock();
                                       if (!state || !state->open) return;
                                       // The item is resolved at the tap against the latest
                                       // remembered apps, not against those known when the tile
                                       // was built.
                                       spawn(launchFromPicker(state, openDock(item, state->lastApps)),
                                             "opening a Dock item");
                                     }));
    }
    return Gtk::make_managed<MacAppsDockStrip>(state_->theme, views);
  }

  // A strong reference: the widget keeps the state alive, while the state points back with a raw
  // pointer that the destructor clears.
  PickerState state_;
  SectionSlot header_, grid_, dock_;
  Gtk::Label* locked_ = nullptr;
  Gtk::Label* noMatch_ = nullptr;
  MacAppsSearchBar* search_ = nullptr;
  MacAppsDisplayRowView* row_ = nullptr;
  // One cache for the widget's whole life, so a rebuild for a launch mark or a new query finds
  // pictures decoded earlier.
  std::shared_ptr<MacAppIconPictures> pictures_ = std::make_shared<MacAppIconPictures>();
  std::shared_ptr<const MacAppIconMap> shownIcons_;
  // What is on screen now. An empty optional means nothing was built yet, which is different from
  // a section that was built and came out empty.
  std::optional<std::pair<MacAppsHeader, std::string>> shownHeader_;
  std::optional<std::vector<MacAppsTile>> shownTiles_;
  std::optional<std::vector<MacAppsDockStripItem>> shownDock_;
  std::vector<ProviderSubscription> watches_;
  sigc::connection pending_;
};

// Runs for as long as the sheet is up: it suspends at the await and comes back when the overlay
// has finished with the sheet.
Task<void> runMacAppsSheet(UnifiedOverlay* overlay, PickerState state) {
  auto* content = Gtk::make_managed<MacAppsContent>(state);
  OverlayOptions options;
  options.title = std::string(state->texts->appsAppsDisplays());
  options.content = content;
  options.bottomAnchored = true;
  auto shown = overlay->show(std::move(options));
  // Started after show(), because the cycle's first step can wait for a frame of the content.
  state->cycle->start();
  co_await std::move(shown);
  // Covers a sheet dismissed without a choice. The content may be destroyed by now, so just the
  // state is touched; after closeSheet() this repeats what is already done.
  state->open = false;
  state->cycle->close();
}

}  // namespace

Future<void> showMacAppsSheet(Gtk::Widget& context, ProviderContainer& container, std::function<AppTheme()> theme,
                              std::shared_ptr<const AppLocalizations> texts, std::string hostId, bool viewingDisplay,
                              MacAppsSheetActions actions) {
  auto* overlay = overlayAbove(context);
  // Without an overlay above the view there is nowhere to show the sheet, so the future is already
  // complete and no action runs.
  if (!overlay) return Future<void>::fromValue();
  auto state = std::shared_ptr<MacAppsPickerState>(new MacAppsPickerState{
      .container = container,
      .hostId = hostId,
      .viewingDisplay = viewingDisplay,
      .actions = std::move(actions),
      .texts = std::move(texts),
      .theme = std::move(theme),
      .context = std::make_shared<WidgetWatch>(context),
  });
  // The state owns the cycle and the cycle owns these actions, so a strong pointer in them would
  // form a loop that is not freed.
  const std::weak_ptr<MacAppsPickerState> weak = state;
  MacAppsRefreshActions cycleActions{
      .probe =
          [&container, hostId] { return container.read(hostDisplaysProvider(hostId).notifier())->probe().start(); },
      .refreshQuietly =
          [&container, hostId] { return container.read(macAppsProvider(hostId).notifier())->refreshQuietly().start(); },
      .wake =
          [weak] {
            auto state = weak.lock();
            if (!state) return;
            // Takes the same way as a press in the sheet: close first, then run the handler.
            choose(state, state->actions.onWake, "waking the displays");
          },
      // So the sheet first shows what is known.
      .afterFirstFrame =
          [weak](std::function<void()> step) {
            auto state = weak.lock();
            if (!state || !state->content) return;
            // The weak pointer is tested again in the callback, because the sheet can close
            // between the request and the end of the frame.
            afterNextFrame(*state->content, [weak, step = std::move(step)] {
              if (auto alive = weak.lock(); alive && alive->content) step();
            });
          },
  };
  // Has to come before runMacAppsSheet(), since the content's first rebuild already asks the cycle
  // whether it is waking.
  state->cycle = std::make_shared<MacAppsRefreshCycle>(viewingDisplay, std::move(cycleActions));
  return runMacAppsSheet(overlay, std::move(state)).start();
}

}  // namespace vessa::ui
