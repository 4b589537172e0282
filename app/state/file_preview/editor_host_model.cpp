/*
 * Keeps the bookkeeping of one open document: its controller takes a shared session for the host
 * and path, follows the write lease and the app lifecycle, and starts a read. Edits are saved by
 * timer ticks that run decideEditorAutoSave and then requestSave, or by flushSave when the user
 * leaves. The save flag, baseline hash and time, conflict and load state live in the session, not
 * in the controller. Coroutines and callbacks can outlast the controller, so after a suspension
 * they reach it through a weak reference and stop when it is gone.
 */
#include "state/file_preview/editor_host_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/app_lifecycle.h"
#include "core/providers/provider_container.h"
#include "domain/file_preview/editor_load_policy.h"
#include "domain/files/file_transfer_errors.h"
#include "l10n/gen/app_localizations.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/file_preview/editor_sessions.h"
#include "state/file_preview/remote_content_cache.h"
#include "state/markdown_editor/editor_write_lease.h"

namespace vessa {
namespace {

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

// A missing time is never within the limit, and the limit itself is already outside: with 15 s, an
// age of 14 s passes and 15 s does not.
bool within(const std::optional<MonoTime>& at, MonoTime now, Duration limit) { return at && now - *at < limit; }

const char* flag(bool value) { return value ? "true" : "false"; }

std::string transferMessage(const AppLocalizations& texts, FileTransferErrorKind kind) {
  switch (kind) {
    case FileTransferErrorKind::noDecoder: return std::string(texts.editorHostNeedsOpensslDecode());
    case FileTransferErrorKind::notWritable: return std::string(texts.editorTSaveHereChoose());
    case FileTransferErrorKind::verify: return std::string(texts.editorFileDidnTTransfer());
    case FileTransferErrorKind::cancelled: return std::string(texts.editorFileTransferCanceled());
    case FileTransferErrorKind::notConnected: return std::string(texts.editorHostIsnTConnected());
    case FileTransferErrorKind::conflict: return std::string(texts.editorFileChangedHostReload());
    case FileTransferErrorKind::unknown: break;
  }
  return std::string(texts.editorFileTransferFailedTry());
}

// Gives none for a missing key, a value that is not a number, and infinity or NaN, so callers may
// clamp and convert to int without undefined behaviour.
std::optional<double> numberIn(const Json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string editorOpenErrorMessage(const AppLocalizations& texts, const std::exception_ptr& error) {
  if (const auto* chunk = errorAs<FileChunkException>(error)) {
    switch (chunk->chunkKind()) {
      case FileChunkErrorKind::notFound: return std::string(texts.editorFileNoLongerExists());
      case FileChunkErrorKind::notFile: return std::string(texts.editorPathIsnTFile());
      case FileChunkErrorKind::denied: return std::string(texts.editorTReadFileCheck());
      case FileChunkErrorKind::malformed: return std::string(texts.editorHostSentUnreadableFile());
      case FileChunkErrorKind::changed: return std::string(texts.editorFileChangedWhileLoading());
    }
  }
  if (const auto* transfer = errorAs<FileTransferException>(error)) {
    // A message carried by the exception wins over the text for its kind, since it can hold
    // details such as the connection phase.
    if (transfer->hasMessage()) return editorGatewayMessageIn(texts, transfer->message());
    return transferMessage(texts, transfer->transferKind());
  }
  return errorMessage(error);
}

// The name matters for sheets alone; a document or slide deck needs the mounted surface whatever
// its file is called.
bool editorNeedsMountedBaseline(FileEditorKind kind, std::string_view name) {
  return kind != FileEditorKind::sheets || !isDelimitedSheet(name);
}

bool editorCanWrite(bool transitioning, const EditorWriteLease* lease, bool containerMounted) {
  if (transitioning) return false;
  // Without a lease there is no other writer to respect, and the mounted state is not looked at
  // either.
  if (lease == nullptr) return true;
  return lease->isWriter() && containerMounted;
}

// One fresh sign is enough to keep the save alive. Say it was requested at 0 s, got a piece at 28
// s and has no progress time: at 40 s the piece is 12 s old and the save goes on; at 44 s the
// piece is 16 s old and the request is past 30 s, so the save is dropped. A flag without a request
// time counts as in flight. Asking can therefore change the session.
bool readEditorSaveInFlight(EditorSession& session, MonoTime now) {
  if (!session.saveInFlight) return false;
  if (within(session.assembler.lastPieceAt(), now, kEditorSavePieceFreshness) ||
      within(session.saveProgressAt, now, kEditorSaveProgressFreshness) || !session.saveRequestedAt ||
      now - *session.saveRequestedAt <= kEditorSaveRequestFreshness) {
    return true;
  }
  writeEditorSaveInFlight(session, false, now);
  return false;
}

// Starting a save stamps only the flag and the time; the message id and snapshot are set by
// requestSave afterwards. Ending one clears the request time, id, received pieces, progress and
// snapshot together, so nothing of it leaks into the next save.
void writeEditorSaveInFlight(EditorSession& session, bool inFlight, MonoTime now) {
  session.saveInFlight = inFlight;
  if (inFlight) {
    session.saveRequestedAt = now;
    return;
  }
  session.saveRequestedAt.reset();
  session.saveMessageId.reset();
  session.assembler.clear();
  session.saveProgressAt.reset();
  session.saveSnapshot.reset();
}

// The order of the tests decides which reason is reported. A dirty, writable document with both a
// conflict and a save in flight yields blockedByConflict, so no retry is scheduled: retryLater is
// the one answer that makes autoSaveTick run itself again.
EditorAutoSaveDecision decideEditorAutoSave(const EditorAutoSaveFacts& facts) {
  if (!facts.mounted || !facts.dirty || facts.readOnly) {
    return {EditorAutoSaveAction::skip, std::string("[editor] autosave skip: mounted=") + flag(facts.mounted) +
                                            " dirty=" + flag(facts.dirty) + " readOnly=" + flag(facts.readOnly)};
  }
  if (!facts.canWrite) {
    return {EditorAutoSaveAction::blockedCannotWrite,
            std::string("[editor] autosave blocked: transitioning=") + flag(facts.transitioning) +
                " isWriter=" + (facts.isWriter ? flag(*facts.isWriter) : "null") +
                " containerMounted=" + flag(facts.containerMounted)};
  }
  if (facts.conflictUnresolved) {
    return {EditorAutoSaveAction::blockedByConflict, "[editor] autosave blocked: unresolved CAS conflict"};
  }
  if (facts.saveInFlight) return {EditorAutoSaveAction::retryLater, ""};
  return {EditorAutoSaveAction::save, ""};
}

// A bad field leaves its default and keeps the heading; only items that are not objects are
// dropped. Level 2.9 becomes 2, 12 becomes 8 and -3 becomes 0.
std::vector<OutlineEntry> parseOutlineEntries(const Json& list) {
  std::vector<OutlineEntry> entries;
  if (!list.is_array()) return entries;
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    OutlineEntry entry;
    if (const auto level = numberIn(item, "level")) {
      entry.level = static_cast<int>(std::clamp(std::trunc(*level), 0.0, 8.0));
    }
    if (const auto text = item.find("text"); text != item.end() && text->is_string()) {
      entry.text = text->get<std::string>();
    }
    if (const auto pos = numberIn(item, "pos")) {
      // Positions past what an int holds reach nothing in a document.
      if (std::abs(*pos) < 2147483647.0) entry.pos = static_cast<int>(std::trunc(*pos));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

EditorHostServices editorHostServicesOf(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts) {
  return EditorHostServices{.sessions = container.read(editorSessionRegistryProvider),
                            .gateway = container.read(editorFileGatewayProvider),
                            .contentCache = container.read(remoteContentCacheProvider),
                            .lifecycle = container.read(appLifecycleProvider),
                            .texts = std::move(texts)};
}

EditorHostController::EditorHostController(EditorHostServices services, EditorHostFile file, EditorHostHooks hooks)
    : services_(std::move(services)), file_(std::move(file)), hooks_(std::move(hooks)) {
  contentLease_ = services_.contentCache->acquire(file_.hostId, file_.path);
  followLifecycle();
  // The session is keyed by host and path, and `this` is the owner token that ownsSession()
  // compares and the destructor hands back.
  session_ = services_.sessions->acquire(EditorSessionKey{file_.hostId, file_.path}, this);
  // The session is shared and can outlive this controller, so the callback must not hold a plain
  // pointer to it.
  session_->setOnLostOwnership([weak = weak_.weakRef()] {
    if (auto* self = weak.get(); self != nullptr && self->hooks_.onOwnershipLost) self->hooks_.onOwnershipLost();
  });
  if (session_->writeLease) followLease(session_->writeLease);
  spawn(read(), "editor host read");
}

EditorHostController::~EditorHostController() {
  // Weak references are cut first, so that suspended coroutines and callbacks set off by the steps
  // below find no controller. The session and content lease go last, once the listener and timers
  // can no longer use them.
  weak_.invalidate();
  lifecycleListener_.remove();
  autoSave_.cancel();
  retry_.cancel();
  stopProgressive();
  session_->release(this);
  contentLease_->release();
}

// Compares addresses only; sharing the session is not the same as owning it.
bool EditorHostController::ownsSession() const { return session_->owner() == this; }

void EditorHostController::followLifecycle() {
  if (!services_.lifecycle) return;
  // The starting state is recorded so that only a real change counts: paused to resumed starts
  // resume(), a second resumed notice does not.
  resumedBefore_ = services_.lifecycle->state() == AppLifecycleState::resumed;
  // This listener captures a plain `this`, which holds only because the destructor removes it.
  lifecycleListener_ = services_.lifecycle->addListener([this] {
    const bool resumed = services_.lifecycle->state() == AppLifecycleState::resumed;
    const bool returned = resumed && !resumedBefore_;
    resumedBefore_ = resumed;
    if (returned) spawn(resume(), "editor host resume");
  });
}

void EditorHostController::followLease(const std::shared_ptr<EditorWriteLease>& lease) {
  // The lease stores these callbacks, so a strong pointer to it inside them would form a cycle and
  // keep it alive. Each callback passes its lease on, letting the handlers ignore one the session
  // has since replaced.
  std::weak_ptr<EditorWriteLease> held = lease;
  lease->setOnChange([weak = weak_.weakRef(), held] {
    auto* self = weak.get();
    if (auto lease = held.lock(); self != nullptr && lease) self->onWriteLeaseChanged(lease);
  });
  lease->setOnBeat([weak = weak_.weakRef(), held] {
    auto* self = weak.get();
    if (auto lease = held.lock(); self != nullptr && lease) self->onLeaseBeat(lease);
  });
}

Task<bool> EditorHostController::read(bool silent, bool rejoinRoom) {
  (void)silent;
  (void)rejoinRoom;
  // The count, loading flag and error are all set before onChanged runs, so the view sees the
  // finished state when it is told. The false result also tells rebaseToCommitted that its target
  // was not reached.
  ++readsBegun_;
  loading_ = false;
  error_ = std::make_exception_ptr(UnsupportedError(std::string(services_.texts->editorOfficeUnavailable())));
  if (hooks_.onChanged) hooks_.onChanged();
  co_return false;
}

Task<void> EditorHostController::postToEditor(Json message) {
  // No surface takes messages on this build.
  (void)message;
  co_return;
}

Task<std::vector<OutlineEntry>> EditorHostController::requestOutline() {
  co_return parseOutlineEntries(Json::array());
}

void EditorHostController::jumpToOutline(int position) {
  spawn(postToEditor(Json{{"pos", position}}), "editor outline jump");
}

void EditorHostController::handleVoiceTranscript(const std::string& text, bool finalText) {
  if (!finalText || text.empty()) return;
  spawn(postToEditor(Json{{"text", text}}), "editor voice text");
}

bool EditorHostController::dirty() const { return session_->dirty; }

bool EditorHostController::containerMounted() const {
  // A delimited sheet reports true without consulting the surface, so it can be written while
  // nothing is mounted.
  return editorNeedsMountedBaseline(file_.kind, file_.name) ? session_->surfaceMounted : true;
}

bool EditorHostController::canWrite() const {
  return editorCanWrite(session_->transitioning, session_->writeLease.get(), containerMounted());
}

// Not const because asking can clear a save that has gone quiet, for everyone who shares the
// session.
bool EditorHostController::saveInFlight() { return readEditorSaveInFlight(*session_, monotonicNow()); }

void EditorHostController::setSaveInFlight(bool inFlight) {
  writeEditorSaveInFlight(*session_, inFlight, monotonicNow());
}

bool EditorHostController::leaseHeldByOther() const {
  return session_->writeLease && session_->writeLease->heldByOther();
}

void EditorHostController::stopProgressive() {
  progressiveLoaded_ = 0;
  progressiveTotal_ = 0;
}

// Ids run m-1, m-2 and so on per controller, so two controllers can produce the same id.
std::string EditorHostController::nextMessageId() { return "m-" + std::to_string(nextMessage_++); }

void EditorHostController::answerPendingFlush(bool saved) {
  // The member is emptied before the waiter is completed, so a flush begun by the woken code is
  // not lost and a second answer does nothing.
  if (auto flush = std::exchange(pendingFlush_, nullptr)) flush->tryComplete(saved);
}

void EditorHostController::startAutoSave(Duration delay) {
  autoSave_ = Timer::oneShot(delay, [weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->autoSaveTick();
  });
}

void EditorHostController::requestSave() {
  if (file_.readOnly) return;
  if (unwritableEdits_) {
    logLine("[editor] save blocked: workbook has edits v1 cannot write");
    // The flag keeps lease beats from arming the auto-save again. Answering the flush here spares
    // a leaving user the full 8 s wait.
    session_->savingBlocked = true;
    autoSave_.cancel();
    answerPendingFlush(false);
    if (hooks_.onWarning) hooks_.onWarning(std::string(services_.texts->editorNotSavedVessalinkT()));
    return;
  }
  setSaveInFlight(true);
  const std::string id = nextMessageId();
  // The hashes, time, epoch and edit count are copied at request time, since the session can move
  // on while the save runs.
  saveStart_ = SaveStart{.messageId = id,
                         .loadEpoch = session_->loadEpoch(),
                         .baselineSha256 = session_->baselineSha256,
                         .savedSha256 = session_->savedSha256,
                         .savedMtime = session_->savedMtime,
                         .editCounter = editCounter_};
  session_->saveSnapshot = Bytes();
  session_->saveMessageId = id;
  Json request{{"id", id}, {"action", "save"}};
  if (file_.kind == FileEditorKind::sheets) {
    // The first save of a delimited sheet sends id "m-1", action "save" and format "json"; other
    // workbooks ask for "celldata", and documents and slides send no format.
    request["format"] = isDelimitedSheet(file_.name) ? "json" : "celldata";
  }
  logLine("[editor] save requested id=" + id + " epoch=" + std::to_string(session_->loadEpoch()));
  spawn(postToEditor(std::move(request)), "editor save request");
}

void EditorHostController::autoSaveTick() {
  const EditorWriteLease* lease = session_->writeLease.get();
  const bool writable = canWrite();
  // saveInFlight() is reached only when the document is writable, so a tick that cannot write does
  // not clear a stale save as a side effect.
  const auto decision = decideEditorAutoSave(EditorAutoSaveFacts{
      .mounted = true,
      .dirty = dirty(),
      .readOnly = file_.readOnly,
      .canWrite = writable,
      .conflictUnresolved = session_->conflictUnresolved,
      .saveInFlight = writable && saveInFlight(),
      .transitioning = session_->transitioning,
      .isWriter = lease != nullptr ? std::optional<bool>(lease->isWriter()) : std::nullopt,
      .containerMounted = containerMounted()});
  if (!decision.log.empty()) logLine(decision.log);
  switch (decision.action) {
    case EditorAutoSaveAction::retryLater:
      // The retry has its own timer, so autoSavePending() does not report this one-second wait and
      // cancelling the auto-save does not stop it.
      retry_ = Timer::oneShot(kEditorSaveRetry, [weak = weak_.weakRef()] {
        if (auto* self = weak.get()) self->autoSaveTick();
      });
      break;
    case EditorAutoSaveAction::save:
      requestSave();
      break;
    case EditorAutoSaveAction::skip:
    case EditorAutoSaveAction::blockedByConflict:
    case EditorAutoSaveAction::blockedCannotWrite:
      break;
  }
}

// A document that cannot be written now may still be left if another holder has the lease, as its
// edits are then not ours to store; otherwise the answer is false.
Task<bool> EditorHostController::flushSave() {
  if (!dirty()) co_return true;
  if (session_->transitioning) {
    if (!session_->transitionAbandonable) co_return leaseHeldByOther();
    stopProgressive();
    // An abandonable load is given up so the save can go ahead: the epoch moves on, and the flag
    // must drop because canWrite() refuses during a transition.
    session_->advanceLoadEpoch();
    session_->transitioning = false;
  }
  if (!canWrite()) co_return leaseHeldByOther();
  autoSave_.cancel();
  auto flush = std::make_shared<Completer<bool>>();
  // Has to be in place before requestSave(), which may answer the flush immediately when the
  // workbook has unwritable edits.
  pendingFlush_ = flush;
  // A save already under way is joined instead of being requested twice.
  if (!saveInFlight()) requestSave();
  const auto weak = weak_.weakRef();
  bool saved = false;
  try {
    saved = co_await withTimeout(flush->future(), kEditorFlushLimit, "editor flush");
  } catch (const TimeoutError&) {
    saved = false;
  }
  // The controller may be gone after the wait, and a later flush may have replaced this one; the
  // comparison keeps that later one pending.
  if (auto* self = weak.get(); self != nullptr && self->pendingFlush_ == flush) self->pendingFlush_.reset();
  co_return saved;
}

void EditorHostController::leave(std::function<void()> then,
                                 std::function<void(std::function<void()> leaveAnyway)> askUser) {
  if (!then) return;
  if (!dirty()) {
    then();
    return;
  }
  // The lambda captures nothing and takes its state as parameters. Parameters are kept in the
  // coroutine's frame, while captures would die with the temporary lambda at the first suspension.
  spawn(
      [](WeakRef<EditorHostController> weak, std::function<void()> then,
         std::function<void(std::function<void()>)> askUser) -> Task<void> {
        auto* self = weak.get();
        if (self == nullptr) co_return;
        const bool saved = co_await self->flushSave();
        // If the view was closed during the flush, neither `then` nor `askUser` runs.
        if (!weak) co_return;
        if (saved) {
          then();
        } else if (askUser) {
          askUser(std::move(then));
        }
      }(weak_.weakRef(), std::move(then), std::move(askUser)),
      "editor host leave");
}

void EditorHostController::onLeaseBeat(const std::shared_ptr<EditorWriteLease>& lease) {
  if (session_->writeLease != lease) return;
  if (!lease->isWriter() && lease->rebaseRequested()) {
    spawn(rebaseToCommitted(lease), "editor rebase");
    return;
  }
  // Beats act as a safety net: when a save is lost, saveInFlight() clears it here and the
  // auto-save is armed again. The isActive() test keeps frequent beats from pushing a running 2.5
  // s timer back for ever.
  if (canWrite() && dirty() && !file_.readOnly && !session_->conflictUnresolved && !session_->savingBlocked &&
      !saveInFlight() && !autoSave_.isActive()) {
    startAutoSave(kEditorAutoSaveDelay);
  }
}

void EditorHostController::onWriteLeaseChanged(const std::shared_ptr<EditorWriteLease>& lease) {
  if (session_->writeLease != lease) return;
  if (lease->isWriter()) {
    spawn(adoptWriteOwnership(lease), "editor adopt write ownership");
  } else if (lease->rebaseRequested()) {
    spawn(rebaseToCommitted(lease), "editor rebase");
  }
}

// Runs when this side becomes the writer. With baseline A and committed hash B, the host is asked
// for its hash: B moves the baseline to B and clears the conflict, while another hash, or none
// after a failure, leaves both as they were.
Task<void> EditorHostController::adoptWriteOwnership(std::shared_ptr<EditorWriteLease> lease) {
  const auto weak = weak_.weakRef();
  const auto committed = lease->committed();
  if (committed && committed != session_->baselineSha256) {
    // The local copy keeps the gateway alive across the waits even if the controller is destroyed.
    auto gateway = services_.gateway;
    const auto hostHash = co_await gateway->sha256(file_.hostId, file_.path);
    auto* self = weak.get();
    // The lease may have been replaced or lost while the host was hashing, and the answer would
    // then no longer apply.
    if (self == nullptr || self->session_->writeLease != lease || !lease->isWriter()) co_return;
    if (hostHash == committed) {
      self->session_->baselineSha256 = committed;
      self->session_->conflictUnresolved = false;
      const auto mtime = co_await gateway->statMtimeEpoch(self->file_.hostId, self->file_.path);
      self = weak.get();
      if (self == nullptr) co_return;
      // A failed time query keeps the old baseline time, so the next freshness check may see the
      // committed file as changed.
      if (mtime) self->session_->baselineMtime = mtime;
    }
  }
  auto* self = weak.get();
  if (self == nullptr) co_return;
  if (self->dirty() && !self->file_.readOnly && !self->session_->conflictUnresolved) {
    self->startAutoSave(kEditorAutoSaveDelay);
  }
}

Task<void> EditorHostController::rebaseToCommitted(std::shared_ptr<EditorWriteLease> lease) {
  // Beats and lease changes can both ask for a rebase, so the flag lets one run at a time.
  if (rebasing_) co_return;
  const auto committed = lease->committed();
  if (!editorShouldRebaseToCommitted(rebasedTo_, committed, session_->baselineSha256, file_.readOnly)) co_return;
  const auto weak = weak_.weakRef();
  rebasing_ = true;
  // The target is noted before the read and forgotten if the read fails, so that the same commit
  // can be tried again later.
  rebasedTo_ = committed;
  const bool readOk = co_await this->read(true, true);
  auto* self = weak.get();
  if (self == nullptr) co_return;
  if (!readOk) self->rebasedTo_.reset();
  self->rebasing_ = false;
}

Task<void> EditorHostController::resume() {
  // The lease is invalidated before the host is asked for the file time, so its old answers are
  // not relied on during that wait.
  if (session_->writeLease) session_->writeLease->invalidate();
  co_await checkFreshness();
}

Task<void> EditorHostController::checkFreshness() {
  const auto weak = weak_.weakRef();
  auto gateway = services_.gateway;
  const auto mtime = co_await gateway->statMtimeEpoch(file_.hostId, file_.path);
  auto* self = weak.get();
  // A view that lost the session must not reload or warn on the owner's behalf, and an unknown
  // time proves nothing.
  if (self == nullptr || !self->ownsSession() || !mtime) co_return;
  auto& session = *self->session_;
  if (!session.baselineMtime) {
    session.baselineMtime = mtime;
    co_return;
  }
  // Only a later time counts as a change: with a baseline of 100, a host time of 100 or 99 is
  // ignored and 101 acts. Without a baseline, the first answer becomes it.
  if (*mtime <= *session.baselineMtime) co_return;
  // Unsaved edits are kept and the user is warned. The baseline stays put, so the next resume
  // warns again while the document is still dirty.
  if (self->dirty()) {
    if (self->hooks_.onWarning) self->hooks_.onWarning(std::string(self->services_.texts->editorFileChangedHostSaving()));
    co_return;
  }
  co_await self->read(true, false);
}

}  // namespace vessa
