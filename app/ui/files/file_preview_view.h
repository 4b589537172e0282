#pragma once

#include <gtkmm/box.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "domain/file_preview/progressive_preview.h"
#include "state/browser/web_preview_controller.h"
#include "state/file_preview/editor_host_model.h"
#include "state/file_preview/markdown_preview_edits.h"
#include "state/files/file_preview_model.h"
#include "state/timeline/file_path_link_scope.h"
#include "theme/app_theme.h"
#include "ui/files/file_dock_content.h"
#include "ui/kit/child_release.h"

namespace vessa {
class MarkdownCollabSession;
class SnackBarSlot;
}  // namespace vessa

namespace vessa::ui {

// The views the pane adds to the preview's bar, made anew each time the bar
// is built (managed).
struct FilePreviewViews {
  // First in the bar.
  std::function<Gtk::Widget*()> pinButton;
  // After the built-in actions.
  std::function<std::vector<Gtk::Widget*>()> extraActions;
};

// One host file inside the files pane: its body as the preview read it
// (text as read-only monospace text, an image as a picture, anything else
// as "size · mime") and a bar with its name and size, the pin button,
// "Copy file path", the geometry and full-screen toggles, the extra
// actions, the browser's close and minimise, and back (which closes the
// preview). Beside chat the bar goes into the bar slot; full screen the
// preview is a page of its own.
class CodeTextPreview;
class MarkdownSourceEditor;
class ProgressiveMarkupBody;
class ProgressiveTextShell;
class RenderedDocument;
class SwipeableImageGallery;
class TableBody;
struct MarkdownSourceEditorInputs;

class FilePreviewView : public Gtk::Box {
 public:
  FilePreviewView(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                  SnackBarSlot& snackBars, FilePreviewInputs inputs, FilePreviewViews views = {});
  ~FilePreviewView() override;

  // The same file keeps its body; another file is read anew.
  void setInputs(FilePreviewInputs inputs, FilePreviewViews views = {});
  const FilePreviewInputs& inputs() const { return inputs_; }
  FilePreviewBody body() const { return body_; }
  // The text body's view; none for other bodies.
  Gtk::TextView* textView() const { return text_; }
  ProgressiveTextShell* textShell() const { return shell_; }
  // Shared with the bar slot beside chat.
  const std::shared_ptr<Gtk::Box>& bar() const { return bar_; }
  // Back closes the preview.
  void back();
  // The bar's Edit: the text as source, plain text unless markdown.
  void enterSourceEditing(bool plainText);
  const FilePreviewState& editState() const { return state_; }
  // The source editor while editing; none otherwise.
  MarkdownSourceEditor* sourceEditor() const { return editor_; }

 private:
  // What this build shows, from the inputs, the edit state and the value.
  FilePreviewChoice choice() const;
  void watchPreview();
  Gtk::Widget* markdownBody();
  Gtk::Widget* galleryBody();
  MarkdownSourceEditorInputs editorInputs();
  void exitSourceEditing();
  void startCollab();
  static Task<void> connectCollab(WeakRef<FilePreviewView> weak, ProviderContainer& container, std::string hostId,
                                  std::string path, std::string bytes);
  void disposeCollab();
  // Framed without a slot: the editor's bar, from the view's own slot.
  void showOwnSlot();
  void rebuild();
  void showOutline();
  Gtk::Widget* officeBody(bool alone);
  FilePathLinkCallbacks linkCallbacks();
  // A grown text keeps its body; anything else builds it again.
  bool growBody();
  void showBody();
  // The body's parts are gone (or about to be).
  void forgetBody();
  void ensureLoaded(std::int64_t byteCount);
  // The edits of a rendered markdown file, for the file shown now.
  std::shared_ptr<MarkdownPreviewEdits> makeMarkdownEdits();
  void buildBar();
  void place();
  void takeApart();
  void copyPath();
  void download();

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  SnackBarSlot& snackBars_;
  FilePreviewInputs inputs_;
  FilePreviewViews views_;
  AsyncValue<FilePreview> preview_ = AsyncValue<FilePreview>::loading();
  // The growing value behind `preview_`, whose preview it is.
  AsyncValue<ProgressivePreview> progressive_ = AsyncValue<ProgressivePreview>::loading();
  FilePreviewBody body_ = FilePreviewBody::loading;
  FilePreviewState state_;
  std::shared_ptr<WebPreviewController> web_ = std::make_shared<WebPreviewController>();
  CodeTextPreview* code_ = nullptr;
  TableBody* table_ = nullptr;
  ProgressiveMarkupBody* markup_ = nullptr;
  SwipeableImageGallery* gallery_ = nullptr;
  MarkdownSourceEditor* editor_ = nullptr;
  // Where the editor's bar goes when the pane gave no slot.
  std::shared_ptr<FileDockBarSlot> ownSlot_ = std::make_shared<FileDockBarSlot>();
  ListenerRegistration ownSlotListening_;
  std::shared_ptr<void> shownOwnBar_;
  // The live editing session of a markdown file, when one connected.
  std::shared_ptr<MarkdownCollabSession> collab_;
  std::shared_ptr<MarkdownPreviewEdits> markdownEdits_;
  bool collabStarting_ = false;
  // What the embedded document editor lends the bar's outline action.
  std::function<Task<std::vector<OutlineEntry>>()> outlineRequest_;
  std::function<void(int position)> outlineJump_;
  // Old bodies and bars are freed after the handler that replaced them.
  DeferredChildRelease released_;
  // The rendered markdown body, whose widgets the body holder owns.
  std::unique_ptr<RenderedDocument> document_;
  ProgressiveTextShell* shell_ = nullptr;
  ProviderSubscription watching_;
  Gtk::Box bodyHolder_;
  Gtk::TextView* text_ = nullptr;
  std::shared_ptr<Gtk::Box> bar_;
  std::unique_ptr<BarPlacement> barPlacement_;
  std::unique_ptr<Gtk::Widget> frame_;
  Gtk::Box* bodyPlace_ = nullptr;
  Gtk::Box* barPlace_ = nullptr;
  WeakRefFactory<FilePreviewView> weak_{this};
};

}  // namespace vessa::ui
