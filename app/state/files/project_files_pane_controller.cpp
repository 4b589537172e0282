/*
 * Turns a user's step in a files pane into a change of the pane state, a write where one is due,
 * and a notification. The inputs settle where writes go: a pin id selects the pin's writer,
 * otherwise a project id selects the project's, and with neither nothing is written or followed.
 * The same choice picks the provider to follow, whose changes are held back while the editor guard
 * is armed. Work that must save the editor first runs in coroutines that hold the pane weakly.
 */
#include "state/files/project_files_pane_controller.h"

#include "core/base/log.h"
#include "state/files/editor_leave_guard.h"
#include "state/files/file_browser_nav_writer.h"
#include "state/files/pinned_nav_writer.h"
#include "state/files/pinned_paths_provider.h"

namespace vessa {

namespace {

PinnedPathsQuery queryOf(const FilePinContext& context) {
  return PinnedPathsQuery{context.projectId, context.sessionKind, context.sessionId};
}

// Nobody awaits these writes, so this is where a failure becomes visible. `what` moves into the
// callback, which can run after the caller has returned.
void logIfFailed(Future<void> written, std::string what) {
  written.onCompleteWith([what = std::move(what)](const Future<void>& done) {
    if (done.hasError()) logFailure("files", what + " failed", done.error());
  });
}

}  // namespace

ProjectFilesPaneController::ProjectFilesPaneController(ProviderContainer& container, FileDockPaneInputs inputs)
    : container_(container),
      inputs_(std::move(inputs)),
      state_(inputs_.rootPath, inputs_.seed, inputs_.imageGallery),
      gate_(inputs_.ephemeral) {
  if (writesProject()) writer_ = container_.read(fileBrowserNavWriterProvider);
  if (inputs_.pinId) pinWriter_ = container_.read(pinnedNavWriterProvider);
  // The writers have to be in place before this: both follow callbacks do nothing without theirs.
  follow();
}

ProjectFilesPaneController::~ProjectFilesPaneController() {
  // Weak references end first, so a coroutine that resumes later finds no pane, then the
  // subscription, whose callbacks capture `this`. The flushes come last, so that a change they
  // cause is not delivered to a pane being destroyed.
  weak_.invalidate();
  following_.close();
  if (writer_ && inputs_.projectId) writer_->flush(*inputs_.projectId);
  if (pinWriter_ && inputs_.pinId) pinWriter_->flush(*inputs_.pinId);
}

// Takes over the display inputs only. Project, pin, root, seed and guard key stay as constructed,
// because the writers, the subscription and the pane state were set up from them.
void ProjectFilesPaneController::setInputs(FileDockPaneInputs inputs) {
  inputs_.active = inputs.active;
  inputs_.fullscreen = inputs.fullscreen;
  inputs_.offersFullscreenToggle = inputs.offersFullscreenToggle;
  inputs_.geometry = inputs.geometry;
  inputs_.barSlot = std::move(inputs.barSlot);
  inputs_.offersInsertPath = inputs.offersInsertPath;
}

void ProjectFilesPaneController::enterFolder(const std::string& path) { step(state_.enterFolder(path)); }
void ProjectFilesPaneController::up() { step(state_.up()); }
void ProjectFilesPaneController::select(const std::string& path) { step(state_.select(path)); }
void ProjectFilesPaneController::openFile(const ProjectFileEntry& entry) { step(state_.openFile(entry)); }
void ProjectFilesPaneController::closePreview() { step(state_.closePreview()); }
void ProjectFilesPaneController::toggleHidden() { step(state_.toggleHidden()); }

void ProjectFilesPaneController::navigateFromPreview(const std::string& path, std::optional<std::int64_t> line) {
  step(state_.navigateFromPreview(path, line));
}

// The write is handed over before the callback runs. The callback runs even when the step had
// nothing to write.
void ProjectFilesPaneController::step(PaneWrite write) {
  push(write);
  notify();
}

void ProjectFilesPaneController::notify() {
  if (changed_) changed_();
}

std::optional<PinnedPath> ProjectFilesPaneController::boundPin() const {
  if (!inputs_.pinId) return std::nullopt;
  const auto pins = container_.read(pinnedPathsProvider(queryOf(inputs_.pinContext)));
  for (const auto& pin : *pins) {
    if (pin.id == *inputs_.pinId) return pin;
  }
  return std::nullopt;
}

void ProjectFilesPaneController::push(PaneWrite write) {
  if (write == PaneWrite::none) return;
  const bool debounced = write == PaneWrite::debounced;
  if (inputs_.pinId) {
    const auto pin = boundPin();
    if (!pin || !pinWriter_) return;
    auto state = state_.currentNavState(false, false);
    // A place outside the pin is the project's, not the pin's.
    if (!isWithinPin(state, *pin, inputs_.rootPath, inputs_.seed.filePath)) return;
    if (debounced) {
      pinWriter_->writeDebounced(pin->id, std::move(state));
    } else {
      logIfFailed(pinWriter_->writeNow(pin->id, std::move(state)), "pin navigation of " + pin->id);
    }
    return;
  }
  if (!writesProject() || !writer_) return;
  const std::string& projectId = *inputs_.projectId;
  // Taken before shouldWrite, so that the test below sees the gate as this write found it. A
  // pending gate has the presentation written first, as open, and the place after it.
  const bool wasPending = gate_.pending();
  gate_.shouldWrite();
  if (wasPending) {
    logIfFailed(writer_->setLocalPresentation(projectId, true, inputs_.fullscreen), "presentation of " + projectId);
  }
  auto state = state_.currentNavState(inputs_.fullscreen, true);
  if (debounced) {
    writer_->writeDebounced(projectId, std::move(state));
  } else {
    logIfFailed(writer_->writeNow(projectId, std::move(state)), "file browser navigation of " + projectId);
  }
}

void ProjectFilesPaneController::follow() {
  // The pin is tested first: a pane with both a pin and a project follows the pin alone, matching
  // where push writes.
  if (inputs_.pinId) {
    following_ = container_.listen(
        pinnedPathsProvider(queryOf(inputs_.pinContext)),
        [this](const auto&, const auto& pins) {
          if (pins) followPin(*pins);
        },
        false);
  } else if (writesProject()) {
    following_ = container_.listen(
        fileBrowserNavStateProvider(*inputs_.projectId),
        [this](const auto&, const auto& state) {
          if (state) followProject(*state);
        },
        false);
  }
}

void ProjectFilesPaneController::followProject(const std::optional<FileBrowserNavState>& state) {
  // While the gate is pending the pane keeps its own place and does not take the row's.
  if (gate_.pending() || !state || !writer_ || !inputs_.projectId) return;
  // Unsaved edits in the preview are the user's own work: they win.
  if (EditorLeaveGuard::isArmed(inputs_.guardKey)) return;
  // The last written state is passed along to tell an echo of this pane's own write from a change
  // made elsewhere. Applying an echo would take back a user who has moved on since.
  if (!isRemoteFileBrowserChange(state, writer_->lastWritten(*inputs_.projectId))) return;
  // Applied without push: a followed place is shown, not written back.
  state_.applyRemote(*state);
  notify();
}

void ProjectFilesPaneController::followPin(const std::vector<PinnedPath>& pins) {
  if (!inputs_.pinId || !pinWriter_) return;
  const PinnedPath* pin = nullptr;
  for (const auto& candidate : pins) {
    if (candidate.id == *inputs_.pinId) pin = &candidate;
  }
  if (pin == nullptr || !pin->nav) return;
  if (EditorLeaveGuard::isArmed(inputs_.guardKey)) return;
  // The same test as in push, so that reading and writing agree on which places belong to the pin.
  if (!isWithinPin(*pin->nav, *pin, inputs_.rootPath, inputs_.seed.filePath)) return;
  if (!isRemoteFileBrowserChange(pin->nav, pinWriter_->lastWritten(pin->id))) return;
  spawn(applyAfterFlush(weak_.weakRef(), FileDockNavigation::fromState(*pin->nav, true), inputs_.guardKey),
        "pin navigation");
}

Task<void> ProjectFilesPaneController::applyAfterFlush(WeakRef<ProjectFilesPaneController> self,
                                                       FileDockNavigation navigation, FileDockOrigin key) {
  if (navigation.namesPlace()) co_await EditorLeaveGuard::flush(std::move(key));
  // Looked up only after the flush, because the pane can be destroyed while the coroutine is
  // suspended.
  auto* pane = self.get();
  if (pane == nullptr) co_return;
  pane->state_.applyNavigation(navigation);
  pane->notify();
}

bool ProjectFilesPaneController::back(std::function<void()> minimize, bool hasClose) {
  // Decided before the flush, since the caller needs the answer at once; the step itself follows
  // later in backAfterFlush.
  if (state_.backAction(inputs_.active, static_cast<bool>(minimize), hasClose) == PaneBack::allowed) return false;
  spawn(backAfterFlush(weak_.weakRef(), inputs_.guardKey, std::move(minimize)), "file pane back");
  return true;
}

Task<void> ProjectFilesPaneController::backAfterFlush(WeakRef<ProjectFilesPaneController> self, FileDockOrigin key,
                                                      std::function<void()> minimize) {
  co_await EditorLeaveGuard::flush(std::move(key));
  auto* pane = self.get();
  if (pane == nullptr) co_return;
  // Checked again, as the pane can have moved during the flush. At the root with nothing open and
  // no `minimize`, popLevel has no step to take and only the notification remains.
  if (pane->state_.atRoot() && !pane->state_.openEntry()) {
    if (minimize) {
      minimize();
      co_return;
    }
  }
  pane->step(pane->state_.popLevel());
}

}  // namespace vessa
