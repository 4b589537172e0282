#pragma once

// A host file's markdown or plain text, edited as source in the code font
// and saved back by compare-and-swap (MarkdownSourceSession). Bare, it is
// the body inside the preview's frame and its bar goes into the given bar
// slot (as a std::shared_ptr<Gtk::Widget>, the slot's agreed type); full,
// it is a page of its own with the bar above the text.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "state/files/editor_leave_guard.h"
#include "state/files/file_dock_origin.h"
#include "state/markdown_editor/markdown_source_model.h"
#include "theme/app_theme.h"

namespace vessa {
class FileDockBarSlot;
class SnackBarSlot;
}  // namespace vessa

namespace vessa::ui {

class AppActionButton;

struct MarkdownSourceEditorInputs {
  std::string fileName;
  std::function<Task<Bytes>()> load;
  std::function<Task<MarkdownSaveResult>(Bytes bytes, std::string expectedSha256)> save;
  // Leaves editing: after Done has saved, or when the file cannot be edited.
  std::function<void()> onExit;
  // Full form only, when given.
  std::function<void()> onToggleFullscreen;
  // Full form only.
  std::function<void()> onClose;
  // Editing a plain-text file rather than markdown.
  bool plainText = true;
  bool bare = true;
  // Bare form: where the bar goes; without one it stands below the text.
  std::shared_ptr<FileDockBarSlot> barSlot;
  // Where the save of unsaved text waits for the dock instance to leave.
  std::optional<FileDockOrigin> leaveGuardKey;
  bool autofocus = true;
  Duration autoSaveDelay = std::chrono::seconds(2);
  // Given: the warning for a file that is not plain text shows there too,
  // since leaving editing takes the editor away.
  SnackBarSlot* snackBars = nullptr;
};

class MarkdownSourceEditor : public Gtk::Box {
 public:
  MarkdownSourceEditor(std::function<AppTheme()> theme, L10nContext l10n, MarkdownSourceEditorInputs inputs);
  ~MarkdownSourceEditor() override;

  // The same file in another form or place (full screen toggled, another
  // slot or guard key): the text and its saves stay, with the load and
  // save actions first given.
  void setInputs(MarkdownSourceEditorInputs inputs);

  // Saves now, as Ctrl+S and the Save button do.
  void save();
  // Saves unsaved text, then leaves; a failed save keeps editing.
  void done();

  const MarkdownSourceSession& session() const { return *session_; }
  // None until the text is loaded.
  Gtk::TextView* textView() const { return text_; }
  // Shared with the bar slot in the bare form.
  const std::shared_ptr<Gtk::Box>& bar() const { return bar_; }
  const Gtk::Label& statusLabel() const { return *status_; }
  AppActionButton* saveButton() const { return saveButton_; }
  AppActionButton* doneButton() const { return doneButton_; }

 private:
  void onSessionChanged();
  void showBody();
  void buildBar();
  void refreshStatus();
  void place();
  void takeApart();
  void leaveSlot();
  void armGuard();
  void disarmGuard();
  bool onKey(GdkEventKey* event);
  // Runs `onExit` from the loop, never from inside a callback of this view.
  void exitSoon();
  static Task<void> finishDone(WeakRef<MarkdownSourceEditor> weak, Future<bool> flushed);

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  MarkdownSourceEditorInputs inputs_;
  std::unique_ptr<MarkdownSourceSession> session_;
  MarkdownSourceLoad shownLoad_ = MarkdownSourceLoad::loading;
  bool filling_ = false;
  bool exiting_ = false;
  Gtk::Box bodyHolder_;
  Gtk::TextView* text_ = nullptr;
  std::shared_ptr<Gtk::Box> bar_;
  Gtk::Label* status_ = nullptr;
  AppActionButton* saveButton_ = nullptr;
  AppActionButton* doneButton_ = nullptr;
  // The slot the bar was handed to, or is about to be.
  std::weak_ptr<FileDockBarSlot> publishedIn_;
  std::unique_ptr<Gtk::Widget> frame_;
  EditorLeaveGuard::Callback guardSave_;
  std::optional<FileDockOrigin> armedKey_;
  WeakRefFactory<MarkdownSourceEditor> weak_{this};
};

}  // namespace vessa::ui
