#pragma once

// One session per open host file, shared by the views that show it, so
// its state survives a view being rebuilt or moved. A session outlives its
// last view by 5 s, and for as long as a save is pending.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/timer.h"
#include "core/providers/providers.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

class EditorSessionRegistry;
class EditorWriteLease;

inline constexpr Duration kEditorSessionGrace = std::chrono::seconds(5);

struct EditorSessionKey {
  std::string hostId;
  std::string path;
  auto operator<=>(const EditorSessionKey&) const = default;
};

// The pieces of one document save as the editor surface hands them over.
class EditorSaveAssembler {
 public:
  static constexpr std::int64_t kSizeLimit = std::int64_t{256} << 20;

  // False, and the assembly dropped, once the pieces pass the limit.
  bool receivePiece(const Bytes& piece);
  void clear();
  bool assembling() const { return lastPieceAt_.has_value(); }
  std::optional<MonoTime> lastPieceAt() const { return lastPieceAt_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::optional<MonoTime> lastPieceAt_;
};

// Who shows a session's file now, and how it hears that another view took
// the file over.
struct EditorSessionOwner {
  const void* view = nullptr;
  std::function<void()> onLostOwnership;
};

class EditorSession {
 public:
  EditorSession(EditorSessionRegistry& registry, EditorSessionKey key);

  const EditorSessionKey& key() const { return key_; }
  const void* owner() const { return owner_.view; }
  // The owner's callback for when another view takes the file.
  void setOnLostOwnership(std::function<void()> onLost) { owner_.onLostOwnership = std::move(onLost); }
  // False when `view` is not the owner; else the session is ownerless and
  // evicted after the grace unless taken or saving meanwhile.
  bool release(const void* view);
  bool hasPendingSave() const;

  // A new load: the previous mount, if unsettled, settles false.
  void advanceLoadEpoch();
  void settleMount(bool mounted);
  std::uint64_t loadEpoch() const { return loadEpoch_; }
  Future<bool> mounted() const { return mount_.future(); }

  // Document and save state the editor host keeps here between views.
  bool transitioning = false;
  bool transitionAbandonable = false;
  bool surfaceMounted = false;
  bool dirty = false;
  bool canUndo = false;
  bool canRedo = false;
  bool hasUndoHistory = false;
  bool loadMarker = false;
  bool saveInFlight = false;
  std::optional<MonoTime> saveRequestedAt;
  std::optional<MonoTime> saveProgressAt;
  std::optional<Bytes> pendingSave;
  std::optional<std::string> saveMessageId;
  std::optional<Bytes> saveSnapshot;
  bool savingBlocked = false;
  bool conflictUnresolved = false;
  std::optional<std::int64_t> baselineMtime;
  std::optional<std::string> baselineSha256;
  std::optional<std::string> savedSha256;
  std::optional<std::int64_t> savedMtime;
  EditorSaveAssembler assembler;
  std::shared_ptr<EditorWriteLease> writeLease;

 private:
  friend class EditorSessionRegistry;

  EditorSessionRegistry& registry_;
  EditorSessionKey key_;
  EditorSessionOwner owner_;
  Timer grace_;
  std::uint64_t loadEpoch_ = 0;
  Completer<bool> mount_;
};

class EditorSessionRegistry {
 public:
  EditorSessionRegistry() = default;
  EditorSessionRegistry(const EditorSessionRegistry&) = delete;
  EditorSessionRegistry& operator=(const EditorSessionRegistry&) = delete;
  ~EditorSessionRegistry() { dispose(); }

  // The key's session, made when missing; `view` becomes its owner, and a
  // view that owned it before hears that it lost the file.
  std::shared_ptr<EditorSession> acquire(const EditorSessionKey& key, const void* view);
  std::shared_ptr<EditorSession> find(const EditorSessionKey& key) const;
  // Evicts every session at once, pending saves included.
  void dispose();

 private:
  friend class EditorSession;
  void startGrace(EditorSession& session);
  void evict(const EditorSessionKey& key, bool force);

  std::map<EditorSessionKey, std::shared_ptr<EditorSession>> sessions_;
};

extern const Provider<EditorSessionRegistry> editorSessionRegistryProvider;

}  // namespace vessa
