/*
 * Keeps one shared session per open file and decides when it may go. A view takes a session with
 * acquire and gives it up with release, which starts a grace timer; when that fires, evict drops
 * the session, or re-arms the timer while a save is still pending. A session leaves the map before
 * its write lease is released in a spawned task, so a slow or failing release holds nothing up.
 */
#include "state/file_preview/editor_sessions.h"

#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "state/markdown_editor/editor_write_lease.h"

namespace vessa {
namespace {

// A save whose pieces still come, or that was asked for recently, is
// waited for.
constexpr Duration kSavePieceFreshness = std::chrono::seconds(15);
constexpr Duration kSaveRequestFreshness = std::chrono::seconds(30);

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

bool within(const std::optional<MonoTime>& at, Duration limit) { return at && monotonicNow() - *at < limit; }

// Takes the lease by value so the coroutine keeps it alive across the await. A failed release is
// logged and swallowed, so dispose still runs.
Task<void> releaseThenDispose(std::shared_ptr<EditorWriteLease> lease) {
  try {
    co_await lease->release();
  } catch (...) {
    logFailure("editor sessions", "releasing a write lease", std::current_exception());
  }
  lease->dispose();
}

}  // namespace

bool EditorSaveAssembler::receivePiece(const Bytes& piece) {
  // Checked before appending: exactly 256 MiB is accepted, one byte more drops everything
  // gathered.
  if (static_cast<std::int64_t>(bytes_.size() + piece.size()) > kSizeLimit) {
    clear();
    return false;
  }
  bytes_.insert(bytes_.end(), piece.begin(), piece.end());
  lastPieceAt_ = monotonicNow();
  return true;
}

void EditorSaveAssembler::clear() {
  // Swapping with an empty buffer gives the memory back; a plain clear would keep the capacity of
  // a large save.
  Bytes().swap(bytes_);
  lastPieceAt_.reset();
}

EditorSession::EditorSession(EditorSessionRegistry& registry, EditorSessionKey key)
    : registry_(registry), key_(std::move(key)) {}

bool EditorSession::release(const void* view) {
  // A view that was displaced gets false here and cannot start the grace under the new owner.
  if (owner_.view == nullptr || owner_.view != view) return false;
  owner_ = {};
  registry_.startGrace(*this);
  return true;
}

bool EditorSession::hasPendingSave() const {
  if (pendingSave) return true;
  if (!saveInFlight) return false;
  // A save in flight counts only while fresh. Requested at 0 s with its last piece at 20 s, it is
  // pending until 35 s, so a stalled save cannot hold the session forever.
  return within(assembler.lastPieceAt(), kSavePieceFreshness) || within(saveRequestedAt, kSaveRequestFreshness);
}

void EditorSession::advanceLoadEpoch() {
  // Settled before the completer is replaced, or those waiting on the old future would never hear.
  mount_.tryComplete(false);
  ++loadEpoch_;
  loadMarker = false;
  canUndo = false;
  canRedo = false;
  mount_ = Completer<bool>();
}

void EditorSession::settleMount(bool mounted) { mount_.tryComplete(mounted); }

std::shared_ptr<EditorSession> EditorSessionRegistry::acquire(const EditorSessionKey& key, const void* view) {
  auto& slot = sessions_[key];
  if (!slot) slot = std::make_shared<EditorSession>(*this, key);
  auto session = slot;
  session->grace_ = Timer();
  std::function<void()> displaced;
  if (session->owner_.view != nullptr && session->owner_.view != view) {
    displaced = std::move(session->owner_.onLostOwnership);
  }
  // The new owner installs its own callback.
  session->owner_ = EditorSessionOwner{.view = view, .onLostOwnership = nullptr};
  // Called last, when the new owner is already in place, so a release from inside the callback
  // finds another owner and changes nothing.
  if (displaced) displaced();
  return session;
}

std::shared_ptr<EditorSession> EditorSessionRegistry::find(const EditorSessionKey& key) const {
  const auto found = sessions_.find(key);
  return found == sessions_.end() ? nullptr : found->second;
}

void EditorSessionRegistry::startGrace(EditorSession& session) {
  session.grace_ = Timer::oneShot(kEditorSessionGrace, [this, key = session.key_] { evict(key, false); });
}

void EditorSessionRegistry::evict(const EditorSessionKey& key, bool force) {
  const auto found = sessions_.find(key);
  if (found == sessions_.end()) return;
  auto session = found->second;
  if (!force) {
    if (session->owner_.view != nullptr) return;
    if (session->hasPendingSave()) {
      startGrace(*session);
      return;
    }
  }
  sessions_.erase(found);
  session->grace_ = Timer();
  // The lease is taken out of the session because a view may still hold the session after
  // eviction.
  if (auto lease = std::exchange(session->writeLease, nullptr)) {
    spawn(releaseThenDispose(std::move(lease)), "editor write lease release");
  }
}

// Forced, since an unforced evict leaves owned or saving sessions in the map and the loop would
// not end.
void EditorSessionRegistry::dispose() {
  while (!sessions_.empty()) evict(sessions_.begin()->first, true);
}

const Provider<EditorSessionRegistry> editorSessionRegistryProvider("editorSessionRegistry", [](Ref ref) {
  auto registry = std::make_shared<EditorSessionRegistry>();
  ref.onDispose([weak = std::weak_ptr<EditorSessionRegistry>(registry)] {
    if (auto registry = weak.lock()) registry->dispose();
  });
  return registry;
});

}  // namespace vessa
