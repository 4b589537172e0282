#pragma once

// The text of the markdown source editor and its saves, without GTK. The
// file is edited only when its bytes are plain UTF-8; every save sends the
// SHA-256 of the bytes last loaded or saved, so the host refuses it when
// someone else changed the file meanwhile. Main loop only.

#include <cstdint>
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

using Bytes = std::vector<std::uint8_t>;

enum class MarkdownSaveResult { saved, conflict, failed };

enum class MarkdownSourceLoad { loading, ready, notPlainText, loadFailed };

// What the bar says about saving; `idle` says nothing.
enum class MarkdownSaveStatus { idle, saving, saved, conflict, failed };

// The editor's words for a status; empty for `idle`.
std::string markdownSaveStatusText(MarkdownSaveStatus status, const AppLocalizations& texts);

// Valid UTF-8 without NUL: such bytes and their text are the same thing.
bool isPlainUtf8Text(std::string_view bytes);

// A host write (EditorFileGateway::writeBytes) as the editor sees it:
// refused because the host copy changed is `conflict`, any other failure
// `failed`. It takes the write, not the gateway, which sits above this
// folder.
Task<MarkdownSaveResult> markdownSaveResultOf(Task<void> write, std::string path);

struct MarkdownSourceActions {
  // The file's bytes as the host has them.
  std::function<Task<Bytes>()> load;
  std::function<Task<MarkdownSaveResult>(Bytes bytes, std::string expectedSha256)> save;
};

class MarkdownSourceSession {
 public:
  MarkdownSourceSession(MarkdownSourceActions actions, Duration autoSaveDelay);
  ~MarkdownSourceSession();
  MarkdownSourceSession(const MarkdownSourceSession&) = delete;
  MarkdownSourceSession& operator=(const MarkdownSourceSession&) = delete;

  // Reads the file; heard through the change callback when it is known.
  void start();

  MarkdownSourceLoad load() const { return load_; }
  MarkdownSaveStatus status() const { return status_; }
  const std::string& text() const { return text_; }
  // The bytes last loaded or saved, and their SHA-256 in lowercase hex.
  const std::string& baseline() const { return baseline_; }
  const std::string& baselineSha256() const { return baselineSha256_; }
  bool dirty() const { return load_ == MarkdownSourceLoad::ready && text_ != baseline_; }
  bool saving() const { return saving_; }
  // After a conflict only a save the user asks for is tried.
  bool autoSaveStopped() const { return autoSaveStopped_; }

  // The user's text: auto-saved once it has rested for the delay.
  void edit(std::string text);
  // Saves the text now, or right after the save that runs; a clean text
  // answers `saved` at once.
  Future<MarkdownSaveResult> save();
  // True once the text is on the host: nothing was unsaved, or the save of
  // it succeeded.
  Future<bool> flush();

  // Heard after every change of the load, the status or the dirty flag.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  static Task<void> loadFile(WeakRef<MarkdownSourceSession> weak, std::function<Task<Bytes>()> load);
  static Task<void> saveLoop(WeakRef<MarkdownSourceSession> weak);
  void requestSave(std::optional<Completer<MarkdownSaveResult>> waiter);
  void changed() const;

  MarkdownSourceActions actions_;
  Duration autoSaveDelay_;
  MarkdownSourceLoad load_ = MarkdownSourceLoad::loading;
  MarkdownSaveStatus status_ = MarkdownSaveStatus::idle;
  std::string text_;
  std::string baseline_;
  std::string baselineSha256_;
  bool saving_ = false;
  // A save asked for while one ran; it runs right after.
  bool saveAgain_ = false;
  bool autoSaveStopped_ = false;
  std::vector<Completer<MarkdownSaveResult>> waiting_;
  Timer autoSave_;
  std::function<void()> onChange_;
  WeakRefFactory<MarkdownSourceSession> weak_{this};
};

}  // namespace vessa
