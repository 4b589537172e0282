#pragma once

// What the office documents' editor host does around its document surface,
// without drawing it: the words of a failed open, who may write, when a save
// counts as lost, the auto-save and flush rules, leaving, the write lease's
// beats, and the host file's freshness on resume. This build has no
// surface for these formats, so every read fails with the unavailable text
// and every message to the surface completes at once; the bookkeeping
// around it runs all the same.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "core/text/json.h"
#include "domain/files/file_preview.h"

namespace vessa {

class AppLifecycle;
class AppLocalizations;
class EditorFileGateway;
class EditorSession;
class EditorSessionRegistry;
class EditorWriteLease;
class ProviderContainer;
class RemoteContentCache;
class RemoteContentLease;

// What the error card says for a failed open: a host's refusal or a
// transfer failure by its kind, anything else as its own text.
std::string editorOpenErrorMessage(const AppLocalizations& texts, const std::exception_ptr& error);

// Slides and documents are written from the mounted surface; a workbook
// too, unless it is a delimited sheet, which is written from its text.
bool editorNeedsMountedBaseline(FileEditorKind kind, std::string_view name);
// Never mid-load; with a lease only as its writer and with the surface up.
bool editorCanWrite(bool transitioning, const EditorWriteLease* lease, bool containerMounted);

inline constexpr Duration kEditorSavePieceFreshness = std::chrono::seconds(15);
inline constexpr Duration kEditorSaveProgressFreshness = std::chrono::seconds(300);
inline constexpr Duration kEditorSaveRequestFreshness = std::chrono::seconds(30);
inline constexpr Duration kEditorAutoSaveDelay = std::chrono::milliseconds(2500);
inline constexpr Duration kEditorSaveRetry = std::chrono::seconds(1);
inline constexpr Duration kEditorFlushLimit = std::chrono::seconds(8);

// Whether the session's save is still under way at `now`. A save whose
// pieces, progress and request have all gone quiet is lost: its flag and
// bookkeeping are cleared and the answer is false.
bool readEditorSaveInFlight(EditorSession& session, MonoTime now);
// True records the request time; false clears the save's bookkeeping.
void writeEditorSaveInFlight(EditorSession& session, bool inFlight, MonoTime now);

struct EditorAutoSaveFacts {
  bool mounted = false;
  bool dirty = false;
  bool readOnly = false;
  bool canWrite = false;
  bool conflictUnresolved = false;
  bool saveInFlight = false;
  bool transitioning = false;
  // The lease's writer flag; none without a lease.
  std::optional<bool> isWriter;
  bool containerMounted = false;
};
enum class EditorAutoSaveAction { skip, blockedByConflict, retryLater, save, blockedCannotWrite };
struct EditorAutoSaveDecision {
  EditorAutoSaveAction action = EditorAutoSaveAction::skip;
  // The log line; empty when the tick says nothing.
  std::string log;
  bool operator==(const EditorAutoSaveDecision&) const = default;
};
EditorAutoSaveDecision decideEditorAutoSave(const EditorAutoSaveFacts& facts);

// One heading of the document outline.
struct OutlineEntry {
  // 0 (top) to 8.
  int level = 0;
  std::string text;
  // Where the surface jumps to; none for a heading it cannot reach.
  std::optional<int> pos;
  bool operator==(const OutlineEntry&) const = default;
};
// The surface's list of {"level", "text", "pos"}; entries that are not
// objects are skipped.
std::vector<OutlineEntry> parseOutlineEntries(const Json& list);

struct EditorHostServices {
  std::shared_ptr<EditorSessionRegistry> sessions;
  std::shared_ptr<EditorFileGateway> gateway;
  std::shared_ptr<RemoteContentCache> contentCache;
  // None: resumes are never heard.
  std::shared_ptr<AppLifecycle> lifecycle;
  std::shared_ptr<const AppLocalizations> texts;
};
EditorHostServices editorHostServicesOf(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts);

struct EditorHostFile {
  std::string hostId;
  std::string path;
  std::string name;
  FileEditorKind kind = FileEditorKind::docs;
  bool readOnly = false;
};

// What the view hears from its controller.
struct EditorHostHooks {
  // Loading or the error changed.
  std::function<void()> onChanged;
  // Another view took the file; the view draws itself again after the
  // current frame.
  std::function<void()> onOwnershipLost;
  // A warning notice for the user.
  std::function<void(std::string message)> onWarning;
};

// One editor host's state, from its start (the session and the content
// lease taken, the first read begun) to its end (both released).
class EditorHostController {
 public:
  EditorHostController(EditorHostServices services, EditorHostFile file, EditorHostHooks hooks);
  ~EditorHostController();
  EditorHostController(const EditorHostController&) = delete;
  EditorHostController& operator=(const EditorHostController&) = delete;

  const EditorHostFile& file() const { return file_; }
  bool loading() const { return loading_; }
  const std::exception_ptr& error() const { return error_; }
  // Reads begun so far, the first one at start included.
  std::uint64_t readsBegun() const { return readsBegun_; }
  const std::shared_ptr<EditorSession>& session() const { return session_; }
  bool ownsSession() const;

  // False when the document was not read; on this build always, with the
  // unavailable text as the error.
  Task<bool> read(bool silent = false, bool rejoinRoom = false);
  // Completes once the surface has the message; at once on this build.
  Task<void> postToEditor(Json message);
  Task<std::vector<OutlineEntry>> requestOutline();
  void jumpToOutline(int position);
  // Dictation adds only final, non-empty text.
  void handleVoiceTranscript(const std::string& text, bool finalText);

  bool dirty() const;
  bool containerMounted() const;
  bool canWrite() const;
  bool saveInFlight();
  void setSaveInFlight(bool inFlight);

  // The surface reports edits the workbook writer cannot store.
  void noteUnwritableEdits() { unwritableEdits_ = true; }
  void requestSave();
  void autoSaveTick();
  bool autoSavePending() const { return autoSave_.isActive(); }
  // Whether the content is safe to leave: saved, nothing to save, or
  // another device writing it.
  Task<bool> flushSave();
  // Runs `then` at once for a clean document; a dirty one is flushed first,
  // and when that fails `askUser` gets the leave-anyway step instead.
  void leave(std::function<void()> then, std::function<void(std::function<void()> leaveAnyway)> askUser);

  void onLeaseBeat(const std::shared_ptr<EditorWriteLease>& lease);
  void onWriteLeaseChanged(const std::shared_ptr<EditorWriteLease>& lease);
  // Stale lease answers are asked again, and the host file's time is
  // checked: a file changed on the host is read again when clean.
  Task<void> resume();

 private:
  void followLease(const std::shared_ptr<EditorWriteLease>& lease);
  void followLifecycle();
  Task<void> checkFreshness();
  Task<void> adoptWriteOwnership(std::shared_ptr<EditorWriteLease> lease);
  Task<void> rebaseToCommitted(std::shared_ptr<EditorWriteLease> lease);
  bool leaseHeldByOther() const;
  void startAutoSave(Duration delay);
  void answerPendingFlush(bool saved);
  void stopProgressive();
  std::string nextMessageId();

  EditorHostServices services_;
  EditorHostFile file_;
  EditorHostHooks hooks_;
  std::shared_ptr<EditorSession> session_;
  std::unique_ptr<RemoteContentLease> contentLease_;
  ListenerRegistration lifecycleListener_;
  bool resumedBefore_ = false;
  bool loading_ = true;
  std::exception_ptr error_;
  std::uint64_t readsBegun_ = 0;
  int nextMessage_ = 1;
  Timer autoSave_;
  Timer retry_;
  // The progressive load of the document into the surface.
  std::int64_t progressiveLoaded_ = 0;
  std::int64_t progressiveTotal_ = 0;
  // What the save in flight started from.
  struct SaveStart {
    std::string messageId;
    std::uint64_t loadEpoch = 0;
    std::optional<std::string> baselineSha256;
    std::optional<std::string> savedSha256;
    std::optional<std::int64_t> savedMtime;
    std::uint64_t editCounter = 0;
  };
  std::optional<SaveStart> saveStart_;
  std::uint64_t editCounter_ = 0;
  bool unwritableEdits_ = false;
  std::shared_ptr<Completer<bool>> pendingFlush_;
  std::optional<std::string> rebasedTo_;
  bool rebasing_ = false;
  WeakRefFactory<EditorHostController> weak_{this};
};

}  // namespace vessa
