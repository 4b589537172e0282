#pragma once

// A host file's source edited in place: markdown with its highlighting and
// tools, any other text file in a plain mode with undo and redo only. The
// text is saved 2 s after the last change, on leaving and on Back, by
// compare-and-swap (MarkdownSourceEditorState); while a live-editing session
// is attached the text is the session's shared document instead, kept in
// step by MarkdownCollabBinding, with the other editors' carets drawn over
// it, and the session saves. Bare, it is the body inside
// the preview's frame and its bar row goes into the given bar slot; full, it
// is a page of its own with the bar row at its foot.

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/markdown_editor/source_edit_outcome.h"
#include "l10n/l10n_context.h"
#include "state/files/editor_leave_guard.h"
#include "services/files/picked_file.h"
#include "state/files/file_dock_origin.h"
#include "state/markdown_editor/markdown_image_drop.h"
#include "state/markdown_editor/markdown_source_model.h"
#include "state/markdown_editor/markdown_toolbar_model.h"
#include "theme/app_theme.h"

namespace vessa {
class FileDockBarSlot;
class MarkdownCollabBinding;
class MarkdownCollabSession;
class ProviderContainer;
class SnackBarSlot;
}  // namespace vessa

namespace vessa::ui {

class AppActionButton;
class AdaptiveBarRow;
class MarkdownHighlightTags;
class RemoteCaretLayer;

// A text command: from the text and the selection's base and extent (in
// either order, UTF-16 units) to the text and selection after it.
using MarkdownSourceCommand =
    std::function<SourceEditOutcome(std::u16string_view text, std::size_t base, std::size_t extent)>;

struct MarkdownSourceEditorInputs {
  // The file's name, at the start of the bar row.
  std::string title;
  std::function<Task<Bytes>()> loadBytes;
  std::function<Task<MarkdownSaveResult>(Bytes bytes, std::string expectedSha256)> onSave;
  // Leaves editing: after Back, or when the file cannot be edited.
  std::function<void()> onExit;
  // Given only while shown full screen over the dialog: back to it.
  std::function<void()> onLeaveFullScreen;
  std::function<void()> onCloseBrowser;
  // Any text file that is not markdown: no highlighting and no tools.
  bool plainText = false;
  bool bare = true;
  // Bare form: where the bar row goes after every frame.
  std::shared_ptr<FileDockBarSlot> barSlot;
  // Where a pending change is saved before the dock instance navigates.
  std::optional<FileDockOrigin> leaveGuardKey;
  bool autofocus = true;
  Duration autosaveDelay = std::chrono::seconds(2);
  // Given: the editor's warnings show there; else in the window's overlay.
  SnackBarSlot* snackBars = nullptr;
  // The platform's file chooser for the insert sheet's "Choose image"
  // (the file views' pickFileForUpload); without it the pick finds none.
  std::function<Task<std::optional<PickedFile>>(Gtk::Widget& from, std::string title)> pickFile;
  // The live-editing session of this file, owned by the host; none in
  // plain mode and until the host has one.
  std::shared_ptr<MarkdownCollabSession> collab;
};

class MarkdownSourceEditor : public Gtk::Box {
 public:
  MarkdownSourceEditor(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                       MarkdownSourceEditorInputs inputs);
  ~MarkdownSourceEditor() override;

  // The same file in another form or place (full screen toggled, another
  // slot or guard key): the text and its saves stay, with the load and
  // save actions first given.
  void setInputs(MarkdownSourceEditorInputs inputs);
  // The host's session for this file from now on, or none once it ends
  // editing or disposes it: attached as soon as the text is loaded.
  void setCollab(std::shared_ptr<MarkdownCollabSession> collab);

  // The bar's Back: saves a change first, asks when that fails, then leaves.
  void back();
  // Runs a tool on the text and selection as one change.
  void runTool(MarkdownTool tool);
  // Sets the heading level of the lines of the selection (0: paragraph).
  void setHeading(int level);
  // A final dictated segment, inserted at the selection without taking
  // the focus.
  void insertDictation(const std::string& segment);
  // An image dropped on the text: written as inline data at the selection.
  void insertDroppedImage(const MarkdownDroppedImage& image);
  // "Insert": the insert sheet over the window's overlay, its choice made
  // at the selection.
  void openInsertSheet();

  const MarkdownSourceEditorState& state() const { return *state_; }
  const MarkdownCollabBinding& collabBinding() const { return *binding_; }
  // None until the text is loaded.
  Gtk::TextView* textView() const { return text_; }
  // Shared with the bar slot in the bare form.
  const std::shared_ptr<Gtk::Box>& bar() const { return bar_; }
  const std::vector<MarkdownToolbarItem>& toolbarItems() const { return toolbarItems_; }
  // The text shown after the title, empty for none.
  std::string shownStatus() const;

 private:
  class CollabField;

  void onStateChanged();
  void showBody();
  Gtk::Widget* editorBody();
  void buildBar();
  void buildToolbar();
  void refreshStatus();
  void refreshPlaceholder();
  void place();
  void takeApart();
  void leaveSlot();
  void publishBar();
  void syncLeaveGuard();
  void disarmGuard();
  void notify(MarkdownEditorNotice notice);
  Future<bool> confirmLeave();
  void onBufferChanged();
  void onEndUserAction();
  // The selection, the preedit or the text moved.
  void onFieldChanged();
  // What the editor shows of the session: status, undo and redo, carets.
  void collabRedraw();
  void refreshUndoRedo();
  void apply(const MarkdownSourceCommand& command, bool refocus);
  void openHeadingMenu(Gtk::Widget& anchor);
  // The command behind a tool; none for undo, redo and the menus.
  std::optional<MarkdownSourceCommand> commandOf(MarkdownTool tool) const;
  // Runs `onExit` from the loop, never from inside a callback of this view.
  void exitSoon();
  Task<void> runInsertSheet();

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  MarkdownSourceEditorInputs inputs_;
  std::unique_ptr<MarkdownSourceEditorState> state_;
  // After state_: it goes first.
  std::unique_ptr<MarkdownCollabBinding> binding_;
  std::unique_ptr<CollabField> collabField_;
  bool shownLoading_ = true;
  bool shownError_ = false;
  bool filling_ = false;
  // While a command replaces text: the buffer's steps are one change.
  bool applying_ = false;
  bool insertSheetOpen_ = false;
  bool voiceShown_ = false;
  bool exiting_ = false;
  // A change inside one user action (typing over a selection deletes, then
  // inserts) reaches the session as one edit, when the action ends.
  bool inUserAction_ = false;
  bool pushAfterAction_ = false;
  bool shownCanUndo_ = false;
  bool shownCanRedo_ = false;
  Gtk::Box bodyHolder_;
  Gtk::Box toolbarHolder_;
  Gtk::TextView* text_ = nullptr;
  Gtk::Label* placeholder_ = nullptr;
  RemoteCaretLayer* caretLayer_ = nullptr;
  std::unique_ptr<MarkdownHighlightTags> highlight_;
  std::shared_ptr<Gtk::Box> bar_;
  AdaptiveBarRow* barRow_ = nullptr;
  std::vector<MarkdownToolbarItem> toolbarItems_;
  // The slot the bar was handed to, or is about to be.
  std::weak_ptr<FileDockBarSlot> publishedIn_;
  std::unique_ptr<Gtk::Widget> frame_;
  EditorLeaveGuard::Callback guardSave_;
  std::optional<FileDockOrigin> armedKey_;
  WeakRefFactory<MarkdownSourceEditor> weak_{this};
};

}  // namespace vessa::ui
