/*
 * Keeps the list of dock instances and which one is presented, and moves them between presented,
 * parked and closed. Each change copies the state, edits the copy and hands it to setState, so a
 * pointer from find must not be used after that. Closing and morphing first wait for the editor's
 * save, then look the instance up again, because it may have changed meanwhile. Its serial tells
 * it from a later instance under the same origin. Presenting or parking ends with a check of the
 * parked limit, which closes those unused for longest.
 */
#include "state/files/file_dock.h"

#include <algorithm>
#include <utility>

#include "core/async/event_loop.h"
#include "state/files/editor_leave_guard.h"
#include "state/files/file_browser_nav_writer.h"
#include "state/files/file_dock_composer.h"

namespace vessa {
namespace {

bool isLink(const FileDockInstance& instance) { return instance.origin.link() != nullptr; }

// The anchor itself or anything below it.
bool within(const std::optional<std::string>& path, const std::string& anchor) {
  // A missing path passes, as there is nothing to place outside. The slash check keeps out
  // siblings that share a prefix: for "/a/b", "/a/b/c" is within and "/a/bc" is not.
  return !path || *path == anchor || (path->size() > anchor.size() && path->starts_with(anchor) &&
                                      (*path)[anchor.size()] == '/');
}

FileDockInstance* findIn(std::vector<FileDockInstance>& instances, const FileDockOrigin& origin) {
  // The result points into the vector, so it holds only until an element is added or removed.
  const auto found = std::find_if(instances.begin(), instances.end(),
                                  [&](const FileDockInstance& instance) { return instance.origin == origin; });
  return found == instances.end() ? nullptr : &*found;
}

// Waits for the editor's save, then takes the instance out unless it was
// re-presented or replaced meanwhile.
Task<void> closeAfterSave(WeakRef<FileDockNotifier> dock, FileDockOrigin origin,
                          std::function<void()> removeIfUnchanged) {
  co_await EditorLeaveGuard::flush(origin);
  // The dock is held weakly and may have gone during the save.
  if (dock) removeIfUnchanged();
}

Task<bool> morphAfterSave(WeakRef<FileDockNotifier> dock, FileDockOrigin origin, std::int64_t serial,
                          FileDockGeometry geometry, std::function<bool()> morph) {
  co_await EditorLeaveGuard::flush(origin);
  if (!dock) co_return false;
  // Looked up after the wait, since the state from before it may be replaced. An instance that was
  // closed, reopened under a new serial or parked meanwhile is left alone, and the answer is
  // false.
  const auto* instance = dock->state().find(origin);
  if (instance == nullptr || instance->serial != serial || instance->phase != FileDockPhase::presented) {
    co_return false;
  }
  co_return morph();
}

Task<void> allClosed(std::vector<Future<void>> closes) {
  // The closes are already running, so waiting for them in turn takes about as long as the slowest
  // one.
  for (auto& close : closes) co_await std::move(close);
}

}  // namespace

void FileDockBarSlot::set(std::shared_ptr<void> view) {
  if (disposed_ || view == view_) return;
  view_ = std::move(view);
  notifyListeners();
}

void FileDockBarSlot::dispose() {
  // The view is let go first; from then on set ignores whatever a late caller brings.
  clear();
  disposed_ = true;
}

FileDockInstance FileDockInstance::copyWith(std::optional<FileDockPhase> phase,
                                            std::optional<FileDockGeometry> geometry,
                                            std::optional<MonoTime> lastUsedAt) const {
  // An absent argument keeps the present value, so a caller names just what changes.
  FileDockInstance copy = *this;
  if (phase) copy.phase = *phase;
  if (geometry) copy.geometry = *geometry;
  if (lastUsedAt) copy.lastUsedAt = *lastUsedAt;
  return copy;
}

const FileDockInstance* FileDockState::find(const FileDockOrigin& origin) const {
  for (const auto& instance : instances) {
    if (instance.origin == origin) return &instance;
  }
  return nullptr;
}

const FileDockInstance* FileDockState::presentedInstance() const { return presented ? find(*presented) : nullptr; }

std::size_t FileDockState::parkedCount() const {
  // Links are left out because parking a link closes it, so they don't count towards the limit.
  return std::count_if(instances.begin(), instances.end(), [](const FileDockInstance& instance) {
    return instance.phase == FileDockPhase::parked && !isLink(instance);
  });
}

bool FileDockState::rootParked(const std::string& projectId) const {
  const auto* root = find(RootOrigin{projectId});
  return root != nullptr && root->phase == FileDockPhase::parked;
}

FileBrowserSeed pinInitialSeed(const PinnedPath& pin, const FileBrowserSeed& seed, const std::string& rootPath) {
  if (!pin.nav) return seed;
  // A folder pin may restore any place below the root. A file pin is held to its file: the one the
  // seed names, else the pin's own path.
  const std::string anchor = pin.isDir ? rootPath : seed.filePath.value_or(pin.path);
  const FileBrowserNavState& stored = *pin.nav;
  if (!within(stored.dirPath, anchor) || !within(stored.filePath, anchor) || !within(stored.selectedPath, anchor)) {
    return seed;
  }
  // The check above lets a missing file through, but a file pin has to open on exactly its file,
  // so such a state gives way to the seed.
  if (!pin.isDir && stored.filePath != anchor) return seed;
  return FileBrowserSeed::fromState(stored);
}

bool fileDockInstanceHidden(const FileDockInstance& instance, bool presented, bool composerRectKnown) {
  // Beside chat the box comes from the composer's rectangle, so without one there is no place to
  // show the instance.
  return !presented || (instance.geometry == FileDockGeometry::stack && !composerRectKnown);
}

// A monotonic time keeps the order of last use right when the wall clock is changed.
MonoTime FileDockNotifier::now() const { return EventLoop::current().clock().monotonicNow(); }

FileDockInstance FileDockNotifier::present(const FileDockOrigin& origin, FileDockRequest request) {
  const MonoTime at = now();
  auto instances = state().instances;
  std::vector<FileDockOrigin> replacedLinks;
  for (auto& instance : instances) {
    if (instance.origin == origin || instance.phase != FileDockPhase::presented) continue;
    // A link names what the user wanted then; it is not kept for later.
    if (isLink(instance)) {
      // Closing here would change the state while this copy is being edited, so the links are
      // collected for later.
      replacedLinks.push_back(instance.origin);
    } else {
      instance = instance.copyWith(FileDockPhase::parked);
    }
  }
  FileDockInstance shown{origin};
  if (auto* existing = findIn(instances, origin)) {
    // Coming back restores the instance as it was, not the new seed.
    *existing = existing->copyWith(FileDockPhase::presented, request.geometry, at);
    shown = *existing;
  } else {
    FileBrowserSeed seed = request.seed.value_or(FileBrowserSeed{});
    if (origin.pin() != nullptr && request.pinnedPath) {
      // Runs while request still holds rootPath; the moves below would leave it a moved-from
      // string.
      seed = pinInitialSeed(*request.pinnedPath, seed, request.rootPath);
    }
    shown.hostId = std::move(request.hostId);
    shown.rootPath = std::move(request.rootPath);
    shown.projectId = std::move(request.projectId);
    shown.seed = std::move(seed);
    shown.imageGallery = std::move(request.imageGallery);
    shown.pinContext = std::move(request.pinContext);
    shown.ephemeral = request.ephemeral;
    shown.phase = FileDockPhase::presented;
    shown.geometry = request.geometry;
    // A new number for each new instance, so a close begun for an earlier one under this origin
    // won't remove it.
    shown.serial = ++serials_;
    shown.lastUsedAt = at;
    shown.barSlot = std::make_shared<FileDockBarSlot>();
    instances.push_back(shown);
  }
  // Published before the links are closed: a close that finished earlier would be undone by this
  // older copy, which still lists the link.
  setState(FileDockState{std::move(instances), origin});
  // Each close runs on its own; the link stays listed until it is gone.
  for (const auto& link : replacedLinks) closeInstance(link, false);
  evictParked();
  return shown;
}

FileDockInstance FileDockNotifier::openLink(std::string ownerKey, FileDockRequest request) {
  request.ephemeral = true;
  request.pinnedPath.reset();
  // The counter gives every link an origin of its own, so opening the same target twice makes two
  // instances instead of restoring one.
  return present(LinkOrigin{std::move(ownerKey), ++links_}, std::move(request));
}

FileDockInstance FileDockNotifier::toggle(const PinOrigin& origin, FileDockRequest request) {
  const FileDockOrigin key = origin;
  if (state().presented == key) {
    if (const auto* shown = state().find(key)) {
      auto next = state();
      auto* instance = findIn(next.instances, key);
      *instance = shown->copyWith(std::nullopt, std::nullopt, now());
      // Copied before next is moved away, since instance points into it. Setting the time of use
      // before parking makes this instance the newest, so the limit check takes older ones first.
      const FileDockInstance touched = *instance;
      setState(std::move(next));
      park(key);
      return touched.copyWith(FileDockPhase::parked);
    }
  }
  // A pin opens beside chat and is kept when parked, whatever the request asked for.
  request.geometry = FileDockGeometry::stack;
  request.ephemeral = false;
  return present(key, std::move(request));
}

void FileDockNotifier::park(const FileDockOrigin& origin) {
  const auto* instance = state().find(origin);
  if (instance == nullptr) return;
  // A link has no parked state; leaving it closes it.
  if (isLink(*instance)) {
    closeInstance(origin, false);
    return;
  }
  auto next = state();
  auto* parked = findIn(next.instances, origin);
  *parked = parked->copyWith(FileDockPhase::parked);
  if (next.presented == origin) next.presented.reset();
  setState(std::move(next));
  evictParked();
}

void FileDockNotifier::parkPresented() {
  // The origin is copied out, because park replaces the state it came from while still using the
  // reference.
  if (const auto presented = state().presented) park(*presented);
}

Future<void> FileDockNotifier::close(const FileDockOrigin& origin) { return closeInstance(origin, false); }

bool FileDockNotifier::closing(const FileDockOrigin& origin) const {
  const auto found = pendingCloses_.find(origin);
  return found != pendingCloses_.end() && !found->second.isCompleted();
}

Future<void> FileDockNotifier::closeInstance(const FileDockOrigin& origin, bool parkedOnly) {
  if (const auto found = pendingCloses_.find(origin); found != pendingCloses_.end()) {
    // A repeated close during the save gets the same future, so the save isn't started twice.
    if (!found->second.isCompleted()) return found->second;
    pendingCloses_.erase(found);
  }
  const auto* instance = state().find(origin);
  // Closing what isn't there is already done, so the caller can await it like any other close.
  if (instance == nullptr) return Future<void>::fromValue();
  // Read before the wait, so the removal applies to the instance that was there when the close
  // began.
  const std::int64_t serial = instance->serial;
  const auto self = weak_.weakRef();
  auto removeIfUnchanged = [self, origin, serial, parkedOnly] {
    if (self) self->removeClosed(origin, serial, parkedOnly);
  };
  Future<void> closed = closeAfterSave(self, origin, std::move(removeIfUnchanged)).start();
  pendingCloses_.insert_or_assign(origin, closed);
  // Added after the map entry exists, so a close that is already done can still find it. The entry
  // may by now belong to a newer close of the same origin, and that one stays while it runs.
  closed.onCompleteWith([self, origin](const Future<void>&) {
    if (!self) return;
    const auto found = self->pendingCloses_.find(origin);
    if (found != self->pendingCloses_.end() && found->second.isCompleted()) self->pendingCloses_.erase(found);
  });
  return closed;
}

void FileDockNotifier::removeClosed(const FileDockOrigin& origin, std::int64_t serial, bool parkedOnly) {
  const auto* instance = state().find(origin);
  if (instance == nullptr || instance->serial != serial) return;
  // An eviction is called off when the user brought the instance back during the save.
  if (parkedOnly && instance->phase != FileDockPhase::parked) return;
  // Holds the slot past setState, after which instance may point at nothing. It is disposed last,
  // when the state no longer lists its owner.
  const auto barSlot = instance->barSlot;
  auto next = state();
  std::erase_if(next.instances, [&](const FileDockInstance& each) { return each.origin == origin; });
  if (next.presented == origin) next.presented.reset();
  setState(std::move(next));
  if (barSlot) barSlot->dispose();
}

Future<void> FileDockNotifier::closeForHost(const std::string& hostId) {
  // The origins are gathered first, as closing may change the list being walked.
  std::vector<FileDockOrigin> origins;
  for (const auto& instance : state().instances) {
    if (instance.hostId == hostId) origins.push_back(instance.origin);
  }
  std::vector<Future<void>> closes;
  closes.reserve(origins.size());
  for (const auto& origin : origins) closes.push_back(closeInstance(origin, false));
  return allClosed(std::move(closes)).start();
}

void FileDockNotifier::evictParked() {
  // Parked instances whose close is still waiting remain listed. Counting them as gone keeps a
  // second call from evicting more than needed.
  std::size_t closingParked = 0;
  for (const auto& [origin, closed] : pendingCloses_) {
    const auto* instance = state().find(origin);
    if (!closed.isCompleted() && origin.link() == nullptr && instance != nullptr &&
        instance->phase == FileDockPhase::parked) {
      ++closingParked;
    }
  }
  const std::size_t parked = state().parkedCount();
  // Written as a sum because the counts are unsigned and a subtraction could wrap. If the limit
  // were 3, five parked with one closing would leave an excess of 5 - 1 - 3 = 1.
  if (parked <= closingParked + kParkedLimit) return;
  std::size_t excess = parked - closingParked - kParkedLimit;
  std::vector<const FileDockInstance*> candidates;
  for (const auto& instance : state().instances) {
    if (instance.phase == FileDockPhase::parked && !isLink(instance) && !closing(instance.origin)) {
      candidates.push_back(&instance);
    }
  }
  // Oldest use comes first; the serial settles equal times, so the earlier created one goes.
  std::sort(candidates.begin(), candidates.end(), [](const FileDockInstance* a, const FileDockInstance* b) {
    return a->lastUsedAt != b->lastUsedAt ? a->lastUsedAt < b->lastUsedAt : a->serial < b->serial;
  });
  // Origins are copied out because the candidates point into the state, which a close may replace.
  std::vector<FileDockOrigin> evicted;
  for (std::size_t i = 0; i < candidates.size() && i < excess; ++i) evicted.push_back(candidates[i]->origin);
  for (const auto& origin : evicted) closeInstance(origin, true);
}

void FileDockNotifier::setGeometry(const FileDockOrigin& origin, FileDockGeometry geometry) {
  const auto* instance = state().find(origin);
  // Setting the same geometry changes no state. This applies at once, without the save that
  // morphGeometry waits for.
  if (instance == nullptr || instance->geometry == geometry) return;
  auto next = state();
  auto* changed = findIn(next.instances, origin);
  *changed = changed->copyWith(std::nullopt, geometry);
  setState(std::move(next));
}

Future<bool> FileDockNotifier::morphGeometry(const FileDockOrigin& origin, FileDockGeometry geometry) {
  const auto* instance = state().find(origin);
  if (instance == nullptr) return Future<bool>::fromValue(false);
  const auto self = weak_.weakRef();
  auto morph = [self, origin, geometry]() -> bool {
    // Not null here: morphAfterSave has just found the instance and calls this with no wait in
    // between.
    const auto* instance = self->state().find(origin);
    // Leaving beside chat hands the bar back to the composer's row.
    if (instance->geometry == FileDockGeometry::stack && geometry == FileDockGeometry::sheet) {
      instance->barSlot->clear();
    }
    if (geometry == FileDockGeometry::stack) {
      const auto composer = self->ref().read(fileDockComposerProvider);
      // The composer may have gone during the save. Answering false leaves the geometry as it was.
      if (!composer->rectKnown()) return false;
      composer->clearPreview();
    }
    self->setGeometry(origin, geometry);
    return true;
  };
  return morphAfterSave(self, origin, instance->serial, geometry, std::move(morph)).start();
}

void FileDockNotifier::parkWithoutComposer(const FileDockOrigin& origin) {
  // Checked against the current state, so a late call does nothing once another instance is
  // presented or this one has become a sheet.
  const auto* instance = state().presentedInstance();
  if (instance == nullptr || instance->origin != origin || instance->geometry != FileDockGeometry::stack) return;
  // With the rectangle known the instance has its place and stays.
  if (ref().read(fileDockComposerProvider)->rectKnown()) return;
  park(origin);
}

Task<void> presentProjectFilesSheet(ProviderContainer& container, std::string hostId, std::string projectId,
                                    std::string rootPath, std::optional<FilePinContext> pinContext) {
  // The stored place is read before presenting, since the seed counts only when the instance is
  // created; a root already in the list comes back as it was. The container is a reference and
  // must outlive this wait.
  const auto stored = co_await container.read(fileBrowserNavWriterProvider)->currentState(projectId);
  FileDockRequest request;
  request.geometry = FileDockGeometry::sheet;
  request.hostId = std::move(hostId);
  request.pinContext = pinContext.value_or(FilePinContext{projectId});
  request.projectId = projectId;
  request.rootPath = std::move(rootPath);
  request.seed = FileBrowserSeed::fromState(stored);
  container.read(fileDockProvider.notifier())->present(RootOrigin{projectId}, std::move(request));
}

const Provider<const FileDockComposer> fileDockComposerProvider(
    "fileDockComposer", [](Ref) { return std::make_shared<const FileDockComposer>(); });

const NotifierProvider<FileDockNotifier> fileDockProvider("fileDock");

const Provider<const std::optional<FileDockOrigin>> fileDockPresentedOriginProvider(
    "fileDockPresentedOrigin", [](Ref ref) {
      return std::make_shared<const std::optional<FileDockOrigin>>(ref.watch(fileDockProvider)->presented);
    });

const ProviderFamily<Provider<const bool>, FileDockOrigin> fileDockOriginAliveProvider(
    "fileDockOriginAlive",
    [](Ref ref, const FileDockOrigin& origin) {
      // Stays true while a close waits for the editor's save, as the instance is listed until
      // then.
      return std::make_shared<const bool>(ref.watch(fileDockProvider)->find(origin) != nullptr);
    },
    {.autoDispose = true});

const ProviderFamily<Provider<const bool>, std::string> fileDockParkedAnyProvider(
    "fileDockParkedAny",
    [](Ref ref, const std::string& projectId) {
      // Looks at the project's root browser alone; its parked pins don't count.
      return std::make_shared<const bool>(ref.watch(fileDockProvider)->rootParked(projectId));
    },
    {.autoDispose = true});

}  // namespace vessa
