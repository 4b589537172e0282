#pragma once

// The markdown source editor's state without GTK: loading the file, the
// text the host is known to hold, saving it 2 s after the last change, on
// leaving and on Back, and what the bar says. Every save sends the SHA-256
// of the bytes last loaded or saved, so the host refuses it when someone
// else changed the file meanwhile; after such a conflict nothing is saved
// by itself again. While a live-editing session is attached the session
// saves instead, and leaving waits for it. Main loop only.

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

namespace vessa {

class AppLocalizations;
class MarkdownCollabSession;
enum class MarkdownCollabConnectionState;

using Bytes = std::vector<std::uint8_t>;

enum class MarkdownSaveResult { saved, conflict, failed };

// What the editor tells the user in a snack bar.
enum class MarkdownEditorNotice {
  // The bytes are not plain UTF-8; editing ends right after.
  notPlainText,
  saveFailed,
  fileChangedOnHost,
};

// Whether `bytes` decode to text that encodes back to exactly them. A NUL
// byte is refused too: the text field cannot hold one, so saving would
// change the file.
bool isUtf8RoundTrip(std::string_view bytes);

// A host write (EditorFileGateway::writeBytes) as the editor sees it:
// refused because the host copy changed is `conflict`, any other failure
// `failed`. It takes the write, not the gateway, which sits above this
// folder.
Task<MarkdownSaveResult> markdownSaveResultOf(Task<void> write, std::string path);

struct MarkdownSourceActions {
  // The file's bytes as the host has them.
  std::function<Task<Bytes>()> load;
  // Writes `bytes` when the host file's SHA-256 is still `expectedSha256`.
  std::function<Task<MarkdownSaveResult>(Bytes bytes, std::string expectedSha256)> save;
  // Leaves editing.
  std::function<void()> onExit;
  std::function<void(MarkdownEditorNotice)> notify;
  // Asks whether to leave although the latest changes were not saved;
  // true leaves. Without it Back never leaves unsaved text.
  std::function<Future<bool>()> confirmLeave;
};

class MarkdownSourceEditorState {
 public:
  MarkdownSourceEditorState(MarkdownSourceActions actions, Duration autosaveDelay);
  ~MarkdownSourceEditorState();
  MarkdownSourceEditorState(const MarkdownSourceEditorState&) = delete;
  MarkdownSourceEditorState& operator=(const MarkdownSourceEditorState&) = delete;

  // Reads the file; heard through the change callback when it is known.
  void start();
  // After a failed read: reads again.
  void retry();

  bool loading() const { return loading_; }
  // Why the last read failed; none while loading or loaded.
  std::exception_ptr loadError() const { return error_; }
  bool loaded() const { return !loading_ && !error_; }
  // The text as the user has it now.
  const std::string& text() const { return text_; }
  // The text the host file is known to hold.
  const std::string& savedText() const { return savedText_; }
  // Lowercase hex SHA-256 of the bytes last loaded or saved.
  const std::optional<std::string>& baselineSha() const { return baselineSha_; }
  bool dirty() const { return !loading_ && text_ != savedText_; }
  bool saving() const { return saving_; }
  bool savedOnce() const { return savedOnce_; }
  // A save met a change made on the host: nothing saves by itself again.
  bool conflict() const { return conflict_; }
  // Whether a live-editing session saves instead of the editor: exactly
  // while one is attached.
  bool collabOwnsPersistence() const { return collab_ != nullptr; }
  // The attached session's connection state as last heard; none without one.
  const std::optional<MarkdownCollabConnectionState>& collabState() const { return collabState_; }

  // From now on `session` saves the text and leaving awaits its flush; the
  // pending autosave is dropped.
  void attachCollab(std::shared_ptr<MarkdownCollabSession> session, MarkdownCollabConnectionState state);
  // Back to saving by itself, from the text and baseline it last had.
  void detachCollab();
  void setCollabState(MarkdownCollabConnectionState state);
  // The session met a change on the host it cannot merge: as after a save
  // conflict, nothing saves by itself again, and the user is told once the
  // current turn ends.
  void collabConflict();

  // Every change of the text by the user or a tool: saved once it has
  // rested for the delay (by the session instead, while one is attached).
  void changed(std::string text);
  // The field took the live document's text: no change of the user's, so
  // nothing is saved for it.
  void textReplaced(std::string text);
  // True when the host file holds the text afterwards, or a session saves
  // it. A save asked for while one runs answers false at once.
  Future<bool> save();
  // Before the browser leaves: saves a dirty text, or waits for the
  // session's pending saves.
  Future<void> flushBeforeLeave();
  // The bar's Back: saves a dirty text; when that fails, asks whether to
  // leave anyway; then leaves. With a session: waits for its saves, then
  // leaves.
  Future<void> handleBack();

  // What the bar says after the title; empty for nothing.
  std::string statusLabel(const AppLocalizations& texts) const;

  // Heard after every change of what the view shows.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  static Task<void> loadSource(WeakRef<MarkdownSourceEditorState> weak, std::function<Task<Bytes>()> load);
  static Task<bool> runSave(WeakRef<MarkdownSourceEditorState> weak);
  static Task<void> runFlush(WeakRef<MarkdownSourceEditorState> weak);
  static Task<void> runBack(WeakRef<MarkdownSourceEditorState> weak);
  void notify(MarkdownEditorNotice notice) const;
  void redraw() const;

  MarkdownSourceActions actions_;
  Duration autosaveDelay_;
  bool loading_ = true;
  std::exception_ptr error_;
  std::string text_;
  std::string savedText_;
  std::optional<std::string> baselineSha_;
  bool saving_ = false;
  bool savedOnce_ = false;
  bool conflict_ = false;
  std::shared_ptr<MarkdownCollabSession> collab_;
  std::optional<MarkdownCollabConnectionState> collabState_;
  Timer autosave_;
  std::function<void()> onChange_;
  WeakRefFactory<MarkdownSourceEditorState> weak_{this};
};

}  // namespace vessa
