/*
 * Keeps a bottom-up folder list in step with the container's listing, limit, sort mode, bundle
 * icons and app visibility. Listing changes pass through model_, and refresh() then takes a new
 * view_ from it and shows either the virtual list or the centred content. Rows are addressed by
 * their index in view_ and recognised by the key that keyOf() builds, so indexOfKey_ must match
 * the view shown. Taps go to the callbacks in params_, or to openBundle() for an application
 * bundle. Work put off to a later frame holds a weak reference, because the list may be gone or
 * show another folder by then.
 */
#include "ui/files/level_list.h"

#include <gtkmm/window.h>

#include "domain/virtual_display/mac_app_scripts.h"
#include "l10n/gen/app_localizations.h"
#include "state/app_core/app_visibility.h"
#include "state/files/file_row_look.h"
#include "state/files/project_directory_provider.h"
#include "state/settings/device_preferences.h"
#include "state/virtual_display/display_app_launch.h"
#include "state/virtual_display/mac_app_launch.h"
#include "state/virtual_display/mac_apps.h"
#include "ui/files/file_row.h"
#include "ui/files/level_list_rows.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {
namespace {

// The extra rows sit at the list's start edge, indented, above the entries.
Gtk::Widget* indented(Gtk::Widget& row) {
  auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row.set_halign(Gtk::ALIGN_START);
  row.set_margin_start(12);
  row.set_margin_top(4);
  row.set_margin_bottom(4);
  holder->pack_start(row, Gtk::PACK_SHRINK);
  holder->show_all();
  return holder;
}

// The shared_ptr parameter lives in the coroutine's frame and so keeps the notifier alive until
// the fetch ends.
Task<void> fetchIcons(std::shared_ptr<MacAppsNotifier> apps, std::vector<std::string> paths) {
  co_await apps->fetchIconsForPaths(std::move(paths));
}

}  // namespace

// Member order matters here: params_ is declared before model_, whose initialiser calls scope()
// and reads params_. The callbacks given to list_ use view_ and indexOfKey_, which are declared
// before it as well.
LevelList::LevelList(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                     std::function<AppTheme()> theme, LevelListParams params)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      texts_(std::move(texts)),
      theme_(std::move(theme)),
      params_(std::move(params)),
      model_(scope(), {.appBundles = params_.appBundles, .directoriesOnly = params_.directoriesOnly}),
      centre_(Gtk::ORIENTATION_VERTICAL, 8),
      list_(VirtualList::Rows{[this](int index) { return buildRow(index); },
                              [this](int index) { return keyOf(index); },
                              [this](const std::string& key) -> std::optional<int> {
                                const auto found = indexOfKey_.find(key);
                                if (found == indexOfKey_.end()) return std::nullopt;
                                return found->second;
                              },
                              [this](Gtk::Widget& row, int index) { return rebindRow(row, index); }},
            VirtualList::Options{.reversed = true, .center = false, .estimatedExtent = FileRow::kHeight, .overlayScrollbar = true}) {
  set_name("level-list");
  centre_.set_halign(Gtk::ALIGN_CENTER);
  centre_.set_valign(Gtk::ALIGN_CENTER);
  // Keeps a show_all() on a parent from revealing both children; refresh() decides which one is
  // visible.
  centre_.set_no_show_all(true);
  list_.set_no_show_all(true);
  pack_start(centre_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
  list_.signalScrollNotification().connect([this](const ScrollNotification& notification) {
    if (notification.depth != 0 || notification.kind != ScrollNotificationKind::update) return;
    // The model gets the offset before growWhenReached() asks it whether to grow. The load-more
    // row comes right after the entries: with 40 entries at 0 to 39, it is item 40.
    model_.scrolled(list_.scrollOffset());
    // A jump builds the rows it lands on before it reports its move.
    if (view_.loadMore && list_.builtRow(static_cast<int>(view_.entries.size())) != nullptr) growWhenReached();
  });
  list_.signalDisplayedRowsChanged().connect([this] {
    if (view_.body != LevelListBody::list) return;
    auto* row = list_.builtRow(0);
    if (row == nullptr) return;
    // Settles a request that focusRows() had to put off. Focus that is no longer on the remembered
    // widget, or a missing window, counts as moved, and the request is then dropped.
    if (focusRowsUnlessMoved_) {
      focusRowsUnlessMoved_ = false;
      auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
      const bool moved = window == nullptr || window->get_focus() != focusWhenAsked_.widget();
      focusWhenAsked_.forget();
      if (!moved) focusRowsWhenShown_ = true;
    }
    if (!focusRowsWhenShown_) return;
    // Cleared before the focus moves, so that later changes of the rows don't pull the keyboard
    // back.
    focusRowsWhenShown_ = false;
    row->child_focus(Gtk::DIR_TAB_FORWARD);
  });
  follow();
}

// weak_ is declared last and so destroyed first, before the members that a deferred callback would
// use.
LevelList::~LevelList() = default;

ProjectDirectoryLimitScope LevelList::scope() const {
  return ProjectDirectoryLimitScope{params_.hostId, params_.path, params_.showHidden};
}

// The order matters: sort mode and icons are in place before followListing() brings the first
// listing to refresh(). revalidateWhenCached() also runs before it, because it has to find out
// whether the folder was cached before this list began to listen.
void LevelList::follow() {
  sortModeSubscription_ = container_.listen(
      projectFileSortModeProvider,
      [this](const auto&, const auto& next) {
        // Every open list re-sorts what it shows; nothing is fetched.
        sortMode_ = *next;
        refresh();
      },
      false);
  sortMode_ = *container_.read(projectFileSortModeProvider);
  auto visible = container_.read(appVisibleProvider);
  // The notifier is held weakly, as a shared_ptr inside its own listener would keep it alive. Only
  // a change to visible refreshes the listing.
  visibility_ = visible->addListener([weak = weak_.weakRef(), notifier = std::weak_ptr(visible)] {
    auto shown = notifier.lock();
    if (auto* self = weak.get(); self != nullptr && shown && shown->value()) self->revalidate();
  });
  followIcons();
  followLimit();
  revalidateWhenCached();
  followListing();
}

void LevelList::followIcons() {
  // Without bundles icons_ stays null, which the row code treats as having no icons.
  if (!params_.appBundles) return;
  iconsSubscription_ = container_.listen(
      macAppIconsProvider(params_.hostId),
      [this](const auto&, const auto& next) {
        icons_ = next;
        refresh();
      },
      false);
  icons_ = container_.read(macAppIconsProvider(params_.hostId));
}

void LevelList::followLimit() {
  // A grown limit is a new key: the list follows its listing.
  limit_ = container_.listen(projectDirectoryLimitOf(scope()),
                             std::function<void(const std::optional<std::int64_t>&, const std::int64_t&)>(
                                 [this](const auto&, const auto&) { followListing(); }));
}

void LevelList::followListing() {
  // The limit is part of the listing's key and is also captured, so the model learns which limit
  // an answer belongs to. If the limit grows from 100 to 200, this runs again and later values are
  // observed with 200.
  const auto limit = container_.read(projectDirectoryLimitOf(scope()));
  const ProjectDirectoryKey key{params_.hostId, limit, params_.path, params_.showHidden};
  listing_ = container_.listen(
      projectDirectoryProvider(key),
      [this, limit](const auto&, const AsyncValue<ProjectDirectoryListing>& next) {
        model_.observe(next, limit);
        refresh();
      },
      true);
}

void LevelList::revalidateWhenCached() {
  const auto key = ProjectDirectoryKey{params_.hostId, container_.read(projectDirectoryLimitOf(scope())), params_.path,
                                       params_.showHidden};
  const auto provider = projectDirectoryProvider(key);
  if (!container_.exists(provider)) return;
  const auto cached = container_.read(provider);
  // Neither a value nor an error means the first load is still under way, so there is nothing
  // cached to refresh.
  if (!cached.hasValue() && !cached.hasError()) return;
  // Shown at once from the cache, refreshed behind it.
  afterNextFrame(*this, [weak = weak_.weakRef(), key] {
    auto* self = weak.get();
    // The list may have moved to another folder or limit before the frame came; the old key is
    // then left alone.
    if (self != nullptr && self->model_.key() == key) revalidateProjectDirectory(self->container_, key);
  });
}

void LevelList::focusRows() {
  auto* row = view_.body == LevelListBody::list ? list_.builtRow(0) : nullptr;
  if (row != nullptr) {
    row->child_focus(Gtk::DIR_TAB_FORWARD);
    return;
  }
  // No bottom row is built yet, so the present focus is remembered. The displayed-rows handler
  // compares against it once rows appear.
  focusRowsUnlessMoved_ = true;
  focusWhenAsked_.remember(*this);
}

void LevelList::setParams(LevelListParams params) {
  // Compared before params_ is overwritten on the next line.
  const bool hostChanged = params.hostId != params_.hostId;
  params_ = std::move(params);
  // With the scope unchanged the listing stays and only the view is taken again. Moving the
  // selection from one entry to another changes two keys: one loses " selected" and the other
  // gains it.
  if (!model_.setScope(scope())) {
    refresh();
    return;
  }
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  auto* focused = window != nullptr ? window->get_focus() : nullptr;
  // Must be read before the new folder's listing replaces the rows, while the focused widget is
  // still inside the list.
  focusRowsWhenShown_ = focused != nullptr && focused->is_ancestor(list_);
  if (hostChanged) followIcons();
  followLimit();
  revalidateWhenCached();
  followListing();
}

void LevelList::refresh() {
  view_ = model_.view(sortMode_);
  const bool asList = view_.body == LevelListBody::list;
  if (asList) {
    // The key index is filled before setItemCount(), so the list finds keys of the new view when
    // it looks them up. keyOf() has a value for every index below itemCount(), which makes the
    // dereference valid.
    indexOfKey_.clear();
    for (int index = 0; index < view_.itemCount(); ++index) indexOfKey_.emplace(*keyOf(index), index);
    list_.setItemCount(view_.itemCount());
  } else if (const CentreShown shown{view_.body, view_.refreshFailed, view_.error}; shown != centreShown_) {
    // Reached only when the body, the failure flag or the error differs, so repeated refreshes
    // leave a running spinner in place. Exception pointers compare by object, not by message: a
    // new exception with the same text builds the row again.
    centreShown_ = shown;
    for (auto* child : centre_.get_children()) centre_.remove(*child);
    switch (view_.body) {
      case LevelListBody::spinner: centre_.pack_start(*Gtk::make_managed<Spinner>(theme_), Gtk::PACK_SHRINK); break;
      case LevelListBody::error:
        centre_.pack_start(*Gtk::make_managed<ErrorRow>(theme_, *texts_, view_.error, [this] { revalidate(); }),
                           Gtk::PACK_SHRINK);
        break;
      case LevelListBody::empty:
        centre_.pack_start(*Gtk::make_managed<EmptyRow>(theme_, *texts_), Gtk::PACK_SHRINK);
        // The cached listing is empty and its refresh failed, so the error with its retry goes
        // below the empty message instead of replacing it.
        if (view_.refreshFailed) {
          centre_.pack_start(*Gtk::make_managed<ErrorRow>(theme_, *texts_, view_.error, [this] { revalidate(); },
                                                         std::string(texts_->filesRefreshFailedShowingCached())),
                             Gtk::PACK_SHRINK);
        }
        break;
      case LevelListBody::list: break;
    }
    centre_.show_all();
    // The hidden list is emptied too, so that no key or row of the earlier view remains.
    indexOfKey_.clear();
    list_.setItemCount(0);
  }
  // Forgotten while the list shows, so the next centre state is built even if it equals the last
  // one.
  if (asList) centreShown_.reset();
  centre_.set_visible(!asList);
  list_.set_visible(asList);
  askForIcons();
}

std::optional<std::string> LevelList::keyOf(int index) const {
  if (index < 0 || index >= view_.itemCount()) return std::nullopt;
  switch (view_.kindAt(index)) {
    // The loading state is part of the key, so the row is built anew when loading starts or ends.
    case LevelListRowKind::loadMore: return view_.loadingMore ? "more:loading" : "more";
    case LevelListRowKind::refreshFailed: return "refresh-failed";
    case LevelListRowKind::entry: break;
  }
  const auto& entry = view_.entries[index];
  // What the row draws is part of its key, so a changed entry is built anew.
  std::string key = "entry:" + entry.path;
  // A readable entry of 12 bytes gets a key ending in " 12 r", which becomes " 12 r selected busy"
  // while it is selected and opening. Anything more that a row draws from changing state has to be
  // added here, or the key won't show the change.
  key += '\n';
  key += enumName(entry.kind);
  key += ' ' + std::to_string(entry.size);
  key += entry.readable ? " r" : " -";
  if (params_.selectedPath == entry.path) key += " selected";
  if (model_.isOpening(entry.path)) key += " busy";
  if (icons_ && icons_->contains(entry.path)) key += " icon";
  return key;
}

Gtk::Widget* LevelList::buildRow(int index) {
  if (index < 0 || index >= view_.itemCount()) return nullptr;
  switch (view_.kindAt(index)) {
    case LevelListRowKind::loadMore: {
      auto* row = Gtk::make_managed<LoadMoreRow>(theme_, *texts_, view_.loadingMore, [this] { tapLoadMore(); });
      // Building this row means the user has come near the end. The growth itself waits for the
      // next frame, so the item count doesn't change in the middle of a build.
      growWhenReached();
      return indented(*row);
    }
    case LevelListRowKind::refreshFailed:
      return indented(*Gtk::make_managed<ErrorRow>(theme_, *texts_, view_.error, [this] { revalidate(); },
                                                   std::string(texts_->filesRefreshFailedShowingCached())));
    case LevelListRowKind::entry: break;
  }
  return Gtk::make_managed<FileRow>(theme_, entryRowParams(index));
}

bool LevelList::rebindRow(Gtk::Widget& row, int index) {
  if (index < 0 || index >= view_.itemCount() || view_.kindAt(index) != LevelListRowKind::entry) return false;
  // Load-more and error rows are wrapped in a plain box by indented(), so the cast fails and the
  // caller learns that the widget can't become an entry row.
  auto* fileRow = dynamic_cast<FileRow*>(&row);
  if (fileRow == nullptr) return false;
  fileRow->rebind(entryRowParams(index));
  return true;
}

FileRow::Params LevelList::entryRowParams(int index) {
  const auto& entry = view_.entries[index];
  FileRow::Params row;
  row.entry = entry;
  row.facts.selected = params_.selectedPath == entry.path;
  row.facts.isAppBundle = params_.appBundles && isMacAppBundle(entry);
  row.facts.busy = model_.isOpening(entry.path);
  if (icons_) {
    if (auto found = icons_->find(entry.path); found != icons_->end()) {
      row.facts.hasBundleIcon = true;
      row.bundleIcon = &found->second;
    }
  }
  row.locale = texts_->localeName();
  row.packageContentsHint = std::string(texts_->filesShowPackageContents());
  // Captures a copy of the entry, since a refresh replaces view_.entries while the row may still
  // be on screen.
  row.onTap = [weak = weak_.weakRef(), entry] {
    if (auto* self = weak.get()) self->tapEntry(entry);
  };
  if (row.facts.isAppBundle) {
    row.onLongPress = [weak = weak_.weakRef(), path = entry.path] {
      auto* self = weak.get();
      if (self == nullptr) return;
      // Calls a copy of the callback, because entering the folder may replace params_ while the
      // callback runs.
      if (auto onEnter = self->params_.onEnter) onEnter(path);
    };
  }
  return row;
}

Gtk::Widget* LevelList::rowAt(int index) const { return list_.builtRow(index); }

FileRow* LevelList::fileRowAt(int index) const { return dynamic_cast<FileRow*>(rowAt(index)); }

void LevelList::growWhenReached() {
  if (view_.loadingMore || !model_.growsWhenBuilt()) return;
  // The user scrolled up to the end of the list: the older part loads by
  // itself.
  afterNextFrame(*this, [weak = weak_.weakRef(), key = model_.key()] {
    auto* self = weak.get();
    // Asked again a frame later: the list may show another folder by now, or buildRow() and the
    // scroll handler may both have queued this growth.
    if (self != nullptr && self->model_.key() == key && self->model_.growsWhenBuilt()) self->growLimit();
  });
}

void LevelList::tapLoadMore() {
  switch (model_.loadMoreTap()) {
    case LoadMoreTap::grow: growLimit(); break;
    case LoadMoreTap::revalidate: revalidate(); break;
    case LoadMoreTap::none: break;
  }
}

// Changes only the stored limit. The larger listing arrives through the listener set in
// followLimit(), which follows the new key.
void LevelList::growLimit() { container_.read(projectDirectoryLimitsProvider.notifier())->grow(scope()); }

void LevelList::revalidate() { revalidateProjectDirectory(container_, model_.key()); }

void LevelList::tapEntry(const ProjectFileEntry& entry) {
  // Tested before the directory case, because a macOS bundle is a directory on disk and would
  // otherwise be entered instead of opened.
  if (params_.appBundles && isMacAppBundle(entry)) {
    spawn(openBundle(weak_.weakRef(), entry), "open an application bundle");
    return;
  }
  // Copies: each call may move this list to another folder, or end it.
  if (entry.kind == ProjectFileKind::dir) {
    if (auto onEnter = params_.onEnter) onEnter(entry.path);
    return;
  }
  // Both callbacks are copied before the first one runs, so the second call doesn't touch a list
  // that the first may have ended.
  auto onSelect = params_.onSelect;
  auto onOpenFile = params_.onOpenFile;
  if (onSelect) onSelect(entry.path);
  if (onOpenFile) onOpenFile(entry);
}

// Static and given a weak reference, because the list may be destroyed during either co_await.
// What the launch needs is copied out before the first of them; the container is kept by reference
// and must outlive the launch.
Task<void> LevelList::openBundle(WeakRef<LevelList> self, ProjectFileEntry entry) {
  auto* list = self.get();
  // A refused beginOpening() ends the call here, before the busy state or the launch is touched.
  if (list == nullptr || !list->model_.beginOpening(entry.path)) co_return;
  list->refresh();
  ProviderContainer& container = list->container_;
  const auto texts = list->texts_;
  const auto hostId = list->params_.hostId;
  const auto onDismiss = list->params_.onDismiss;
  const auto path = entry.path;
  // Takes the busy mark off the row if the list still exists. It may run twice for one launch,
  // from onFailed and again at the end.
  auto settle = [self, path] {
    if (auto* alive = self.get()) {
      alive->model_.endOpening(path);
      alive->refresh();
    }
  };
  const auto handler = container.read(displayAppLaunchHandlerProvider)->handler();
  std::optional<std::string> bundleId;
  if (handler) bundleId = co_await container.read(macAppsProvider(hostId).notifier())->bundleIdForPath(path);
  // If the list ended during the lookup, the launch is dropped.
  if (!self) co_return;
  MacAppLaunch launch;
  launch.context = snackBarsWhile(container, [self] { return static_cast<bool>(self); });
  launch.bundleId = bundleId;
  // False when there is no handler or it has no floatingDisplayOpen function.
  launch.viewingDisplay = handler && handler->floatingDisplayOpen && handler->floatingDisplayOpen();
  launch.hostId = hostId;
  launch.name = stripAppSuffix(entry.name);
  launch.path = path;
  launch.onFailed = settle;
  // The dock gets out of the way of an application about to show on the
  // host's display; the messages still go to the app's bar.
  launch.onOpened = [&container, onDismiss](bool showInDisplay) {
    if (showInDisplay && onDismiss) onDismiss();
    return snackBarsWhile(container, nullptr);
  };
  if (handler && handler->openApp) {
    launch.onShowApp = [handler, hostId](std::string id) {
      // An exception thrown by openApp becomes a failed future, so the launch code receives it
      // through the future it was promised.
      try {
        handler->openApp(hostId, id);
      } catch (...) {
        return Future<void>::fromError(std::current_exception());
      }
      return Future<void>::fromValue();
    };
  }
  co_await launchMacAppAndShow(container, texts, std::move(launch));
  settle();
}

void LevelList::askForIcons() {
  if (!params_.appBundles) return;
  // Stands in for the icon map until icons_ has one, so the model can compare against an empty
  // map.
  static const MacAppIcons none;
  auto missing = model_.takeMissingIcons(view_.entries, icons_ ? *icons_ : none);
  if (missing.empty()) return;
  // The host is captured together with the paths: if the list moves to another host before the
  // frame, the request still goes to the host these paths belong to.
  afterNextFrame(*this, [weak = weak_.weakRef(), hostId = params_.hostId, missing = std::move(missing)] {
    auto* self = weak.get();
    if (self == nullptr) return;
    // Icons are a nicety: a failure is logged and the glyph stays.
    spawn(fetchIcons(self->container_.read(macAppsProvider(hostId).notifier()), missing), "fetch bundle icons");
  });
}

}  // namespace vessa::ui
