/*
 * Shows one host file as a body with an action bar, both chosen from the inputs, the editing state
 * and the latest preview. Values from the preview provider either extend the body in place,
 * through growBody(), or make showBody() build another, and the bar is then rebuilt. place() sets
 * the long-lived body holder and bar into a frame that can be replaced without rebuilding them. A
 * change of file, placement or editing mode resets the state it touches first, because choice() is
 * worked out anew from that state at each call.
 */
#include "ui/files/file_preview_view.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <utility>

#include "domain/browser/web_address.h"
#include "domain/file_preview/preview_paths.h"
#include "domain/kit/overlays/overlay_size_rules.h"
#include "domain/files/human_bytes.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/chat_links/web_link_router.h"
#include "ui/browser/web_preview_view.h"
#include "ui/chat_links/file_path_link_scope.h"
#include "ui/file_preview/rendered_document.h"
#include "ui/file_preview/selectable_region.h"
#include "ui/file_preview/code_text_preview.h"
#include "ui/file_preview/editor_host_view.h"
#include "ui/file_preview/outline_overlay.h"
#include "ui/file_preview/pdf_preview_view.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/file_preview/progressive_text_shell.h"
#include "state/file_preview/progressive_file_preview.h"
#include "services/files/file_transfer_service.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/markdown_editor/markdown_collab.h"
#include "state/markdown_editor/markdown_source_model.h"
#include "ui/file_preview/progressive_markup_body.h"
#include "ui/file_preview/table_body.h"
#include "ui/files/file_dock_content.h"
#include "ui/files/file_geometry_toggle_button.h"
#include "ui/files/file_image_gallery_page.h"
#include "ui/files/swipeable_image_gallery.h"
#include "ui/markdown_editor/markdown_source_editor.h"
#include "ui/files/file_transfer_flows.h"
#include "ui/files/file_upload_picker.h"
#include "ui/markdown_preview_edits/markdown_preview_edit_views.h"
#include "ui/files/pan_zoom_image.h"
#include "ui/files/preview_page_shell.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/bars/adaptive_bar_row.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr double kBarPadding = 16;

}  // namespace

FilePreviewView::FilePreviewView(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                                 SnackBarSlot& snackBars, FilePreviewInputs inputs, FilePreviewViews views)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      snackBars_(snackBars),
      inputs_(std::move(inputs)),
      views_(std::move(views)),
      bodyHolder_(Gtk::ORIENTATION_VERTICAL) {
  set_name("file-preview-view");
  setAccessibleId(*this, "file-preview-view");
  bodyHolder_.set_name("file-preview-body");
  bar_ = std::make_shared<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  bar_->set_name("file-preview-bar");
  barPlacement_ = std::make_unique<BarPlacement>(bar_);
  // Must exist before watchPreview(), since a markdown body built there is given these edits.
  markdownEdits_ = makeMarkdownEdits();
  watchPreview();
  // Comes last, as it wraps bodyHolder_ and bar_ in the frame that fits the choice made above.
  place();
}

// The order matters. Weak references and the subscription are cut first, so late results cannot
// reach a view half gone. disposeCollab() still needs the editor, which sits in the body holder
// until the members go. takeApart() uses barPlacement_, so that is reset after it, and the slot's
// listener is dropped before the slot is disposed.
FilePreviewView::~FilePreviewView() {
  markdownEdits_->detach();
  weak_.invalidate();
  watching_.close();
  disposeCollab();
  web_->dispose();
  takeApart();
  barPlacement_.reset();
  ownSlotListening_ = {};
  ownSlot_->dispose();
}

// Nothing is cached here: body_ tells what was last built, this tells what should be shown now,
// and a difference between the two is what calls for a new body.
FilePreviewChoice FilePreviewView::choice() const {
  return chooseFilePreview(inputs_, state_, preview_);
}

void FilePreviewView::watchPreview() {
  // Without a watch no value will arrive to trigger a build, so body and bar are made at once.
  if (!choice().watchesPreview) {
    showBody();
    buildBar();
    return;
  }
  const ProgressivePreviewKey key{inputs_.hostId, inputs_.entry.name, inputs_.entry.path};
  watching_ = container_.listen(
      progressiveFilePreviewProvider(key),
      [this](const auto&, const AsyncValue<ProgressivePreview>& next) {
        progressive_ = next;
        // A value is looked for first, so the error branch is reached only when there is none. The
        // pointer made here shares ownership of the whole progressive value, which stays alive as
        // long as preview_ points into it.
        if (const auto& value = next.sharedValue()) {
          // The detected preview inside the growing value, shared with it.
          preview_ = AsyncValue<FilePreview>::data(std::shared_ptr<const FilePreview>(value, &value->preview));
        } else if (next.hasError()) {
          preview_ = AsyncValue<FilePreview>::error(next.error());
        } else {
          preview_ = AsyncValue<FilePreview>::loading();
        }
        // A file can arrive in several steps. Growing the body keeps its widgets, where showBody()
        // would replace them at each step.
        if (!growBody()) showBody();
        // Needed even when the body only grew, since the offer to edit depends on whether the file
        // is complete.
        buildBar();
      },
      true);
}

// Returns true when the present body has dealt with the new value, false when the caller must
// build one. If body_ is loading and the choice has become text, for example, the two differ, so
// it returns false and showBody() replaces the spinner.
bool FilePreviewView::growBody() {
  if (!progressive_.sharedValue() || choice().body != body_) return false;
  // The gallery stays as its pages turn; each page reads its own file.
  if (body_ == FilePreviewBody::gallery && gallery_ != nullptr) return true;
  if (body_ == FilePreviewBody::table && table_ != nullptr) {
    table_->update(progressive_.sharedValue());
    return true;
  }
  if (body_ == FilePreviewBody::markup && markup_ != nullptr) {
    markup_->update(progressive_.sharedValue());
    return true;
  }
  // Only the text and markdown bodies set a shell, so an image, for one, stops here and is built
  // anew.
  if (shell_ == nullptr) return false;
  // A named empty string keeps both sides of the choices below lvalues of one type, so choosing
  // does not itself copy a long text.
  static const std::string none;
  // Not null here: the listener set preview_ from the same value that passed the first test of
  // this method.
  const auto& text = preview_.valueOrNull()->text;
  if (body_ == FilePreviewBody::text && code_ != nullptr) {
    code_->setText(text ? *text : none);
  } else if (body_ == FilePreviewBody::markdown && document_) {
    document_->setText(text ? *text : none);
  } else {
    return false;
  }
  shell_->update(progressive_.sharedValue());
  return true;
}

FilePathLinkCallbacks FilePreviewView::linkCallbacks() {
  FilePathLinkCallbacks callbacks;
  // A link can be followed after the view is gone; the callback then finds null and does nothing.
  const auto weak = weak_.weakRef();
  // Paths in the document are read against its own folder; a diff or a
  // geometry given with a link does not apply here.
  callbacks.openPath = [weak](const std::string& path, std::optional<int> line, const FilePathOpenOptions&) {
    auto* self = weak.get();
    if (self == nullptr || !self->inputs_.openPath) return;
    // The line widens from int to 64 bits, and a link without a line stays without one.
    std::optional<std::int64_t> at;
    if (line) at = *line;
    self->inputs_.openPath(resolvePreviewLinkPath(self->inputs_.entry.path, path), at);
  };
  callbacks.openWebLink = [this, hostId = inputs_.hostId](const std::string& uri) { routeWebLink(container_, uri, hostId); };
  return callbacks;
}

// Returns null when no rendered document can be made, which showBody() takes as the sign to show
// the source instead. Otherwise the document is wrapped twice: in the scope that handles its path
// links, then in the shell that asks for more bytes.
Gtk::Widget* FilePreviewView::markdownBody() {
  const auto* value = preview_.valueOrNull();
  const Gtk::Widget* top = get_toplevel();
  // get_toplevel() returns the topmost ancestor even when that is no window, as for a view not yet
  // placed, hence the second test. The view's own width is then the fallback.
  const double width = top != nullptr && top->get_is_toplevel() ? top->get_allocated_width() : get_allocated_width();
  const double inset = overlayPaddingFor(width);
  document_ = makeRenderedDocument(
      RenderedDocumentInputs{.text = value->text.value_or(std::string()),
                             .page = inputs_.fullscreen,
                             .padding = inputs_.fullscreen ? MarkdownEdgeInsets{}
                                                           : MarkdownEdgeInsets{inset, inset, inset, inset},
                             .theme = theme_,
                             .l10n = l10n_,
                             .decorate =
                                 [this](ChatMarkdownInputs& document) {
                                   applyMarkdownPreviewEdits(
                                       document, markdownEdits_, progressive_.valueOrNull(), inputs_.fullscreen,
                                       MarkdownPreviewEditViews{*this, container_, l10n_, theme_});
                                 }});
  if (!document_) return nullptr;
  auto* scope = Gtk::make_managed<FilePathLinkScope>(document_->widget(), linkCallbacks());
  // The shell's callback uses this raw pointer, which is good only while document_ owns the
  // document. forgetBody() therefore clears document_ and shell_ together.
  RenderedDocument* document = document_.get();
  shell_ = Gtk::make_managed<ProgressiveTextShell>(
      theme_, l10n_, *scope, [document] { return document->scroller(); },
      [this](std::int64_t byteCount) { ensureLoaded(byteCount); }, true);
  shell_->update(progressive_.sharedValue());
  return shell_;
}

// The callbacks copy the host and path at this moment, so the edits belong to one file. That is
// why setInputs() detaches them and makes new ones when the file changes.
std::shared_ptr<MarkdownPreviewEdits> FilePreviewView::makeMarkdownEdits() {
  MarkdownPreviewEditHost host;
  const auto weak = weak_.weakRef();
  // Reads the value current at the time of the call, not the one present when the edits were made,
  // and gives null once the view is gone.
  host.current = [weak]() -> std::shared_ptr<const ProgressivePreview> {
    auto* self = weak.get();
    return self != nullptr ? self->progressive_.sharedValue() : nullptr;
  };
  auto gateway = container_.read(editorFileGatewayProvider);
  host.save = [gateway, hostId = inputs_.hostId, path = inputs_.entry.path](
                  Bytes bytes, std::string expectedSha256) -> Task<MarkdownSaveResult> {
    auto write = gateway->writeBytes(std::move(bytes), std::move(expectedSha256), hostId, path);
    co_return co_await markdownSaveResultOf(std::move(write), path);
  };
  host.reload = [weak, key = ProgressivePreviewKey{inputs_.hostId, inputs_.entry.name, inputs_.entry.path}] {
    if (auto* self = weak.get()) self->container_.invalidate(progressiveFilePreviewProvider(key));
  };
  // Adds to host, so it has to run before host is moved into the edits below.
  bindMarkdownPreviewEditViews(host, MarkdownPreviewEditViews{*this, container_, l10n_, theme_}, snackBars_);
  return std::make_shared<MarkdownPreviewEdits>(std::move(host));
}

// Nothing is returned: what this loads comes back through the listener set up in watchPreview().
void FilePreviewView::ensureLoaded(std::int64_t byteCount) {
  const ProgressivePreviewKey key{inputs_.hostId, inputs_.entry.name, inputs_.entry.path};
  container_.read(progressiveFilePreviewProvider(key).notifier())->ensureLoaded(byteCount);
}

// Takes one of three paths. Another host or path resets everything bound to the file and watches
// the new one. The same file in another slot or full-screen state keeps its preview and is placed
// again. With neither changed, only the bar is rebuilt, to pick up new callbacks and actions.
void FilePreviewView::setInputs(FilePreviewInputs inputs, FilePreviewViews views) {
  // These comparisons need the old inputs, so they come before inputs_ is overwritten. A changed
  // name or size under the same host and path does not count as another file.
  const bool sameFile = inputs.hostId == inputs_.hostId && inputs.entry.path == inputs_.entry.path;
  const bool samePlace = inputs.barSlot == inputs_.barSlot && inputs.fullscreen == inputs_.fullscreen;
  // A page turned in the gallery names another file of the same gallery,
  // which keeps showing it.
  const bool galleryTurn = !sameFile && gallery_ != nullptr && body_ == FilePreviewBody::gallery &&
                           inputs.hostId == inputs_.hostId && inputs.gallery == inputs_.gallery;
  inputs_ = std::move(inputs);
  views_ = std::move(views);
  if (!sameFile) {
    // Another file ends editing and the page actions of the last one.
    disposeCollab();
    // The old edits still point at the last file's path, so they are cut off before new ones take
    // their place.
    markdownEdits_->detach();
    markdownEdits_ = makeMarkdownEdits();
    // Cleared before watchPreview(), whose choice() would otherwise still pick the source editor
    // for the new file.
    state_ = FilePreviewState{};
    web_->detachActions();
    outlineRequest_ = {};
    outlineJump_ = {};
    // Closed before the values are reset, so that nothing from the old file can overwrite them.
    watching_.close();
    preview_ = AsyncValue<FilePreview>::loading();
    progressive_ = AsyncValue<ProgressivePreview>::loading();
    // On a page turn gallery_ stays set, so growBody() can leave the pages alone when the new
    // file's value comes.
    if (!galleryTurn) forgetBody();
    watchPreview();
    // The new body went into bodyHolder_, which is already framed, so an unchanged place needs no
    // new frame.
    if (!samePlace) place();
    return;
  }
  if (!samePlace) {
    // The editor changes between its bare and full forms; a rendered
    // document between its document and page presets.
    if (editor_ != nullptr && choice().body == FilePreviewBody::source) {
      // Hands the existing editor its new form, so the widget being typed in is not replaced.
      editor_->setInputs(editorInputs());
    } else if (body_ == FilePreviewBody::markdown || body_ == FilePreviewBody::office || choice().body != body_) {
      showBody();
    }
    place();
  }
  buildBar();
}

// Drops pointers only, apart from document_, which is owned here; the widgets belong to their
// containers. With all of them null growBody() returns false for any value, so the next one leads
// to showBody().
void FilePreviewView::forgetBody() {
  text_ = nullptr;
  code_ = nullptr;
  document_.reset();
  shell_ = nullptr;
  table_ = nullptr;
  markup_ = nullptr;
  gallery_ = nullptr;
  editor_ = nullptr;
}

// Builds the body that choice() names and puts it into bodyHolder_. The old children are taken out
// and the pointers to them cleared first, so the ones set below describe the new body alone.
void FilePreviewView::showBody() {
  for (auto* child : bodyHolder_.get_children()) released_.release(bodyHolder_, *child);
  forgetBody();
  const FilePreviewChoice chosen = choice();
  // Recorded for growBody() and setInputs(), which compare it with a later choice.
  body_ = chosen.body;
  const auto texts = l10n_.l10n();
  const std::string locale = texts->localeName();
  Gtk::Widget* shown = nullptr;
  switch (body_) {
    case FilePreviewBody::gallery:
      shown = galleryBody();
      break;
    case FilePreviewBody::source: {
      editor_ = Gtk::make_managed<MarkdownSourceEditor>(container_, theme_, l10n_, editorInputs());
      shown = editor_;
      break;
    }
    case FilePreviewBody::table:
      // The table asks for more by byte count, and the larger value reaches it through
      // table_->update() in growBody().
      table_ = Gtk::make_managed<TableBody>(theme_, l10n_, progressive_.sharedValue(),
                                            [this](std::int64_t byteCount) { ensureLoaded(byteCount); });
      shown = table_;
      break;
    case FilePreviewBody::markup: {
      // Captured by value, so the request to load fully stays with the file this body was built
      // for. Unlike the table, markup asks for the whole file, not for a byte count.
      const ProgressivePreviewKey key{inputs_.hostId, inputs_.entry.name, inputs_.entry.path};
      markup_ = Gtk::make_managed<ProgressiveMarkupBody>(theme_, l10n_, progressive_.sharedValue(), [this, key] {
        container_.read(progressiveFilePreviewProvider(key).notifier())->loadFully();
      });
      shown = markup_;
      break;
    }
    case FilePreviewBody::office:
      // The flag separates the editor that is a page of its own from the read-only preview inside
      // this view's frame.
      shown = officeBody(chosen.frame == FilePreviewFrame::officeEditorAlone);
      break;
    case FilePreviewBody::loading:
      shown = Gtk::make_managed<PulseSpinner>(nullptr, theme_, 36);
      shown->set_halign(Gtk::ALIGN_CENTER);
      shown->set_valign(Gtk::ALIGN_CENTER);
      break;
    case FilePreviewBody::failed:
      // Retry invalidates the provider and changes nothing here itself; the subscription delivers
      // the new outcome, which replaces this card.
      shown = Gtk::make_managed<PreviewErrorBody>(
          theme_, previewErrorMessage(*texts, preview_.error()),
          [this] {
            container_.invalidate(progressiveFilePreviewProvider(
                ProgressivePreviewKey{inputs_.hostId, inputs_.entry.name, inputs_.entry.path}));
          },
          std::string(texts->commonRetry()));
      break;
    case FilePreviewBody::summary: {
      // A file no body can show: its size and why, with what can be done.
      const FilePreview& value = *preview_.valueOrNull();
      const std::string size = humanBytes(value.size, locale);
      // A binary of type application/zip reads as its size, a middle dot and application/zip on
      // the first line, with the no-preview text below. Any other kind gets the too-large text
      // with the size in it.
      const std::string message = value.kind == FilePreviewKind::binary
                                      ? size + " \u00b7 " + value.mime + "\n" + std::string(texts->filePreviewNoVisualPreview())
                                      : texts->filePreviewTooLargeToRender(size);
      shown = Gtk::make_managed<PreviewFallbackCard>(
          theme_, KitIcon::insertDriveFile, message,
          PreviewFallbackActions{.onCopyPath = [this] { copyPath(); }, .onDownload = [this] { download(); }},
          std::string(texts->commonOpen()), std::string(texts->commonDownload()), std::string(texts->commonCopyPath()));
      break;
    }
    case FilePreviewBody::pdf:
      shown = Gtk::make_managed<PdfPreviewView>(
          container_, theme_, l10n_, inputs_.hostId, inputs_.entry.path, [this] { copyPath(); },
          [this] { download(); });
      break;
    case FilePreviewBody::markdown:
      shown = markdownBody();
      if (shown != nullptr) break;
      // Without the markdown views (a build without them) it is its source.
      body_ = FilePreviewBody::text;
      [[fallthrough]];
    case FilePreviewBody::text: {
      const std::string hostId = inputs_.hostId;
      auto* code = Gtk::make_managed<CodeTextPreview>(
          theme_, CodeTextInputs{.text = preview_.valueOrNull()->text.value_or(std::string()),
                                 .targetLine = inputs_.targetLine,
                                 .diff = inputs_.diff,
                                 .onLink = [this, hostId](const std::string& address) { routeWebLink(container_, address, hostId); }});
      text_ = &code->textView();
      code_ = code;
      // The code view scrolls itself, so it is handed over as the shell's scroller too, next to
      // the callback that measures its content.
      shell_ = Gtk::make_managed<ProgressiveTextShell>(
          theme_, l10n_, selectableRegion(*code, theme_), [code]() -> Gtk::ScrolledWindow* { return code; },
          [this](std::int64_t byteCount) { ensureLoaded(byteCount); }, true, [code] { return code->contentHeight(); });
      // Gives the shell the value present now; later ones reach it through growBody().
      shell_->update(progressive_.sharedValue());
      shown = shell_;
      break;
    }
    case FilePreviewBody::image: {
      // The same zoom range as the gallery's pages, 1 to 6.
      auto* picture = Gtk::make_managed<PanZoomImage>(theme_, 1, 6);
      picture->set_name("file-preview-image");
      auto value = preview_.sharedValue();
      // A body built since then holds another picture, or none.
      decodeIntoPicture(value->imageBytes.value_or(std::string()), value->kind == FilePreviewKind::svg,
                        [weak = weak_.weakRef(), value, picture]() -> PanZoomImage* {
                          auto* self = weak.get();
                          return self != nullptr && self->preview_.sharedValue() == value ? picture : nullptr;
                        });
      shown = picture;
      break;
    }
  }
  // Comes after the switch because the web view wraps the body just built. body_ and the kept
  // pointers still describe that inner body, so growBody() goes on feeding it.
  if (chosen.projected) {
    // Served from the host into the system browser; the ordinary body stays
    // for a file that turns out not to be for the web.
    shown = Gtk::make_managed<WebPreviewView>(
        WebPreviewViewInputs{.hostId = inputs_.hostId,
                             .path = inputs_.entry.path,
                             .staticOnly = shouldForceStaticWebPreview(inputs_.entry.name),
                             .controller = web_,
                             .theme = theme_,
                             .l10n = l10n_,
                             .environment = webPreviewPageEnvironment(container_)},
        shown);
  }
  bodyHolder_.pack_start(*shown, Gtk::PACK_EXPAND_WIDGET);
  bodyHolder_.show_all();
}

Gtk::Widget* FilePreviewView::galleryBody() {
  const auto& paths = inputs_.gallery;
  const auto at = std::find(paths.begin(), paths.end(), inputs_.entry.path);
  // For paths a, b and c with b open the index is 1; a file missing from the list opens the
  // gallery at 0.
  const std::size_t index = at == paths.end() ? 0 : static_cast<std::size_t>(at - paths.begin());
  const auto weak = weak_.weakRef();
  gallery_ = makeFileImageGallery(container_, theme_, l10n_, inputs_.hostId, paths, index,
                                  [weak](const std::string& path) {
                                    auto* self = weak.get();
                                    // The page of the file already open needs no opening. Turning
                                    // from a to b does call openPath with b, and the entry that
                                    // setInputs() then brings makes b the current one.
                                    if (self == nullptr || path == self->inputs_.entry.path) return;
                                    if (self->inputs_.openPath) self->inputs_.openPath(path, std::nullopt);
                                  });
  setAccessibleId(*gallery_, "file-preview-gallery");
  // Opened from the list, the keyboard turns the pages at once.
  auto once = std::make_shared<sigc::connection>();
  *once = gallery_->signal_map().connect([gallery = gallery_, once] {
    // Acts on the first map only: a later change of frame maps the gallery again and must not pull
    // the focus back. The connection sits behind a shared pointer because it is not known until
    // connect() has returned.
    once->disconnect();
    gallery->grab_focus();
  });
  return gallery_;
}

// Used both to build the editor and to update it after a change of place, so everything the editor
// should keep, such as the session and the plain text mode, has to be filled in each time.
MarkdownSourceEditorInputs FilePreviewView::editorInputs() {
  MarkdownSourceEditorInputs editing;
  editing.title = inputs_.entry.name;
  const std::string hostId = inputs_.hostId;
  const std::string path = inputs_.entry.path;
  auto gateway = container_.read(editorFileGatewayProvider);
  // The limit is 16 shifted left by 20, which is 16777216 bytes or 16 MiB, the same as
  // kMarkdownReadLimit.
  editing.loadBytes = [gateway, hostId, path]() { return gateway->readBytes(hostId, std::int64_t{16} << 20, path); };
  editing.onSave = [gateway, hostId, path](Bytes bytes, std::string expectedSha256) -> Task<MarkdownSaveResult> {
    auto write = gateway->writeBytes(std::move(bytes), std::move(expectedSha256), hostId, path);
    co_return co_await markdownSaveResultOf(std::move(write), path);
  };
  const auto weak = weak_.weakRef();
  editing.onExit = [weak] {
    if (auto* self = weak.get()) self->exitSourceEditing();
  };
  // Full screen over the dialog, the bar offers the way back to it.
  if (inputs_.fullscreen) editing.onLeaveFullScreen = inputs_.onToggleFullscreen;
  // Without a browser to close, closing falls back to closing this preview.
  editing.onCloseBrowser = inputs_.onCloseFileBrowser ? inputs_.onCloseFileBrowser : inputs_.onClose;
  editing.plainText = state_.plainTextEditing;
  // Outside full screen the editor gives its bar to a slot: the caller's when there is one,
  // otherwise ownSlot_, which place() listens to and shows below the body.
  editing.bare = !inputs_.fullscreen;
  if (editing.bare) editing.barSlot = inputs_.barSlot ? inputs_.barSlot : ownSlot_;
  editing.leaveGuardKey = inputs_.guardKey;
  // A view given no geometry also differs from stack, so it takes the focus as well.
  editing.autofocus = inputs_.geometry != FileDockGeometry::stack;
  editing.snackBars = &snackBars_;
  editing.pickFile = pickFileForUpload;
  // Null while a session is still starting; connectCollab() hands it to the editor later.
  editing.collab = collab_;
  return editing;
}

// The state is set first, since rebuild() chooses the body from it and connectCollab() checks it
// before keeping a session.
void FilePreviewView::enterSourceEditing(bool plainText) {
  state_.sourceEditing = true;
  state_.plainTextEditing = plainText;
  // Plain text editing gets no shared session.
  if (!plainText) startCollab();
  rebuild();
  // Comes last, so that a setInputs() following from the toggle finds the editor already built and
  // only changes its form.
  if (!inputs_.editInPlace && !inputs_.fullscreen && inputs_.onToggleFullscreen) inputs_.onToggleFullscreen();
}

namespace {

// As much as the source editor reads of a file.
constexpr std::int64_t kMarkdownReadLimit = std::int64_t{16} << 20;

// A free coroutine with its arguments by value keeps them in its own frame, so the write does not
// depend on the closure that started it while it is suspended.
Task<MarkdownSaveResult> writeMarkdownToHost(std::shared_ptr<EditorFileGateway> gateway, std::string hostId,
                                             std::string path, Bytes bytes, std::string expectedSha256) {
  auto write = gateway->writeBytes(std::move(bytes), std::move(expectedSha256), hostId, path);
  co_return co_await markdownSaveResultOf(std::move(write), path);
}

Task<std::optional<std::string>> hostMarkdownSha256(std::shared_ptr<EditorFileGateway> gateway, std::string hostId,
                                                    std::string path) {
  // Reads the file again instead of using loaded bytes, so the digest is that of the host's
  // present content.
  Bytes bytes = co_await gateway->readBytes(hostId, kMarkdownReadLimit, path);
  std::string digest = co_await FileTransferService::computeSha256(std::move(bytes));
  co_return digest;
}

// The callbacks share the gateway and copy the host and path, so the session can write and check
// the file without the view.
MarkdownCollabFile hostMarkdownFile(std::shared_ptr<EditorFileGateway> gateway, const std::string& hostId,
                                    const std::string& path) {
  MarkdownCollabFile file;
  file.write = [gateway, hostId, path](Bytes bytes, std::string expectedSha256) {
    return writeMarkdownToHost(gateway, hostId, path, std::move(bytes), std::move(expectedSha256));
  };
  file.currentSha256 = [gateway, hostId, path] { return hostMarkdownSha256(gateway, hostId, path); };
  return file;
}

}  // namespace

// Markdown is edited live with the account's other devices when the sync
// service can be reached with the account's token; otherwise, or when the
// session does not start within its bound, it is edited alone. A session
// that comes after editing ended, or for another file, is let go.
Task<void> FilePreviewView::connectCollab(WeakRef<FilePreviewView> weak, ProviderContainer& container,
                                          std::string hostId, std::string path, std::string bytes) {
  std::shared_ptr<MarkdownCollabSession> session;
  // session stays null when there is no config or anything throws, and the code after the block
  // treats both as editing alone.
  try {
    // Watched while it is asked for: it is let go of once nobody watches.
    const auto provider = markdownCollabConfigProvider(MarkdownCollabKey{hostId, path});
    const ProviderSubscription watching = container.listen(provider, [](const auto&, const auto&) {});
    auto pending = container.read(provider.future());
    auto config = co_await pending;
    // An empty config means no session is asked for.
    if (config) {
      MarkdownCollabConnect request;
      request.file = hostMarkdownFile(container.read(editorFileGatewayProvider), hostId, path);
      request.hostKey = config->hostKey;
      request.path = path;
      request.bytes = std::move(bytes);
      request.accessToken = config->accessToken;
      request.userLabel = config->userLabel;
      request.syncBaseUrl = config->syncBaseUrl;
      session = co_await MarkdownCollabSession::connect(std::move(request));
    }
  } catch (...) {
    // Editing goes on alone; nothing to report.
  }
  // Looked up only after the last wait of the attempt, because the view may have gone during any
  // of them.
  auto* self = weak.get();
  // Cleared on failure as well, or startCollab() would refuse every later attempt.
  if (self != nullptr) self->collabStarting_ = false;
  if (!session) co_return;
  if (self == nullptr || !self->state_.sourceEditing || self->inputs_.entry.path != path) {
    // Nobody else has been given this session yet, so it has to be ended here.
    co_await session->dispose();
    co_return;
  }
  self->collab_ = session;
  // Covers an editor built while the session was starting; one built from now on gets it through
  // editorInputs().
  if (self->editor_ != nullptr) self->editor_->setCollab(session);
}

void FilePreviewView::startCollab() {
  // One session at a time: entering editing again while one runs or is starting changes nothing.
  if (collab_ || collabStarting_) return;
  const auto* value = progressive_.valueOrNull();
  // The session begins from these bytes, so a file still loading would enter it cut short. Such a
  // file is edited alone.
  if (value == nullptr || !value->complete) return;
  collabStarting_ = true;
  // The bytes are copied because progressive_ can be replaced while the connection is still being
  // made.
  spawn(connectCollab(weak_.weakRef(), container_, inputs_.hostId, inputs_.entry.path, std::string(value->bytes())),
        "markdown collaboration start");
}

// The editor lets go of the session before its end is started. Moving out of collab_ leaves it
// null, so a second call, as when the view is destroyed after editing ended, spawns nothing.
void FilePreviewView::disposeCollab() {
  if (editor_ != nullptr) editor_->setCollab(nullptr);
  if (auto session = std::move(collab_)) spawn(session->dispose(), "markdown collaboration end");
}

// Leaves editing and starts over as a preview. The session ends while editor_ is still set, and
// the state is cleared before watchPreview() asks for the choice. The old values are dropped too,
// so text from before the edit is not shown as the file's current content.
void FilePreviewView::exitSourceEditing() {
  disposeCollab();
  state_ = FilePreviewState{};
  // The preview reads the file again, as the host now has it.
  container_.invalidate(
      progressiveFilePreviewProvider(ProgressivePreviewKey{inputs_.hostId, inputs_.entry.name, inputs_.entry.path}));
  // Closed after the invalidation and before the new watch, so watchPreview() begins with a fresh
  // read and the old listener is silent.
  watching_.close();
  preview_ = AsyncValue<FilePreview>::loading();
  progressive_ = AsyncValue<ProgressivePreview>::loading();
  editor_ = nullptr;
  watchPreview();
  place();
}

// Applies a changed state to the same file. preview_ and progressive_ are kept, unlike in
// exitSourceEditing(), since the file itself was not changed.
void FilePreviewView::rebuild() {
  watching_.close();
  if (choice().watchesPreview) {
    watchPreview();
  } else {
    showBody();
    buildBar();
  }
  // The frame depends on the choice as well, so it is renewed after the body.
  place();
}

// Shows in this view's frame whatever bar the editor has put into ownSlot_. It does nothing
// without a bar place, that is, when the frame has no bar of its own or the caller gave a slot.
void FilePreviewView::showOwnSlot() {
  if (barPlace_ == nullptr) return;
  for (auto* child : barPlace_->get_children()) barPlace_->remove(*child);
  // Kept so that takeApart() can recognise this bar among the children, and so that it stays alive
  // while shown.
  shownOwnBar_ = ownSlot_->view();
  if (auto* bar = static_cast<Gtk::Widget*>(shownOwnBar_.get())) {
    barPlace_->pack_start(*bar, Gtk::PACK_EXPAND_WIDGET);
    bar->show_all();
  }
}

Gtk::Widget* FilePreviewView::officeBody(bool alone) {
  const auto kind = detectFileEditor(inputs_.entry.name);
  EditorHostInputs office;
  office.hostId = inputs_.hostId;
  office.entry = inputs_.entry;
  // A name no editor is detected for falls back to docs.
  office.kind = kind.value_or(FileEditorKind::docs);
  office.onLeave = inputs_.onClose;
  office.onFullscreen = inputs_.onToggleFullscreen;
  if (inputs_.onCloseFileBrowser) office.onClose = inputs_.onCloseFileBrowser;
  // Framed here it is a read-only preview without a bar of its own.
  office.readOnly = !alone;
  office.bare = !alone;
  const auto weak = weak_.weakRef();
  // The editor hands over two functions, one that fetches the outline and one that jumps to an
  // entry. They wait here until showOutline() uses them.
  office.adoptOutline = [weak](EditorOutlineRequest request, EditorOutlineJump jump) {
    auto* self = weak.get();
    if (self == nullptr) return;
    self->outlineRequest_ = std::move(request);
    self->outlineJump_ = std::move(jump);
  };
  if (alone) {
    // Captures the theme and not the view, so framing the editor's page does not depend on the
    // view.
    office.frame = [theme = theme_](Gtk::Widget& body, Gtk::Widget& bar) -> Gtk::Widget* {
      return Gtk::make_managed<PreviewPageShell>(body, bar, nullptr, theme().colorScheme.surface, theme, true);
    };
  }
  return Gtk::make_managed<EditorHostView>(container_, theme_, l10n_, std::move(office));
}

void FilePreviewView::showOutline() {
  if (!outlineRequest_) return;
  // The lambda captures nothing. Its arguments are copied into the coroutine's frame, which
  // outlives the temporary lambda; captures would be gone by the time the request returns.
  spawn(
      [](WeakRef<FilePreviewView> weak, EditorOutlineRequest request, EditorOutlineJump jump,
         std::string path) -> Task<void> {
        auto entries = co_await request();
        auto* self = weak.get();
        // Only for the request still current: the same file, framed.
        if (self == nullptr || self->inputs_.fullscreen || self->inputs_.entry.path != path) co_return;
        showOutlineOverlay(*self, entries, jump, self->theme_, *self->l10n_.l10n());
      }(weak_.weakRef(), outlineRequest_, outlineJump_, inputs_.entry.path),
      "file preview outline");
}

void FilePreviewView::copyPath() {
  Gtk::Clipboard::get()->set_text(inputs_.entry.path);
  AppSnackBars::showInfo(snackBars_, std::string(l10n_.l10n()->filePreviewPathCopied()));
}

void FilePreviewView::back() {
  if (inputs_.onClose) inputs_.onClose();
}

void FilePreviewView::download() {
  const TransferFlowContext transfers{container_, l10n_, overlayAbove(*this)};
  startDownloadOf(transfers, inputs_.hostId, inputs_.entry.name, inputs_.entry.path, inputs_.entry.size);
}

void FilePreviewView::buildBar() {
  // The bar is rebuilt whole, so its buttons match the present inputs, state and preview; bar_
  // itself stays where place() put it.
  for (auto* child : bar_->get_children()) released_.release(*bar_, *child);
  const auto texts = l10n_.l10n();
  std::vector<Gtk::Widget*> extras;
  if (views_.extraActions) extras = views_.extraActions();
  Gtk::Widget* pin = views_.pinButton ? views_.pinButton() : nullptr;
  const auto weak = weak_.weakRef();
  // Turns a method into a button callback that does nothing once the view is gone.
  auto run = [weak](auto member) {
    return [weak, member] {
      if (auto* self = weak.get()) (self->*member)();
    };
  };
  std::vector<Gtk::Widget*> actions;
  const auto* progressive = progressive_.valueOrNull();
  // The offer is worked out once and copied into the edit button, so the mode entered is the one
  // the button was made for, even if the preview has changed since.
  const FilePreviewEdit edit =
      filePreviewEditOffer(inputs_, state_, preview_.valueOrNull(), progressive != nullptr && progressive->complete);
  // The block picker edits a file rendered as one body, full screen.
  const bool editBlock = inputs_.fullscreen && !state_.sourceEditing && isMarkdownFile(inputs_.entry.name) &&
                         progressive != nullptr && markdownRendersAsOneBody(*progressive);
  const FilePreviewBarOffers offers{
      .outline = choice().outline, .editBlock = editBlock, .edit = edit != FilePreviewEdit::none};
  // Which actions appear, and in what order, is decided by filePreviewBarActions(); the loop only
  // makes their widgets.
  for (const auto& action : filePreviewBarActions(inputs_, pin != nullptr, extras.size(), *texts, offers)) {
    switch (action.action) {
      case FilePreviewAction::pin:
        actions.push_back(pin);
        break;
      case FilePreviewAction::outline:
        actions.push_back(Gtk::make_managed<IconButton>(action.tooltip, action.icon, theme_,
                                                        run(&FilePreviewView::showOutline)));
        break;
      case FilePreviewAction::editBlock: {
        auto* button = Gtk::make_managed<IconButton>(action.tooltip, action.icon, theme_, [weak] {
          auto* self = weak.get();
          if (self == nullptr) return;
          openMarkdownBlockPicker(MarkdownPreviewEditViews{*self, self->container_, self->l10n_, self->theme_},
                                  self->markdownEdits_);
        });
        setAccessibleId(*button, std::string(kMarkdownEditBlockKey));
        actions.push_back(button);
        break;
      }
      case FilePreviewAction::edit:
        actions.push_back(Gtk::make_managed<IconButton>(action.tooltip, action.icon, theme_, [weak, edit] {
          if (auto* self = weak.get()) self->enterSourceEditing(edit == FilePreviewEdit::plainText);
        }));
        break;
      case FilePreviewAction::copyPath:
        actions.push_back(Gtk::make_managed<CopyFeedbackIconButton>(
            action.tooltip, std::string(texts->commonCopied()), run(&FilePreviewView::copyPath), theme_));
        // One action yields two buttons here: download always follows copy and has no entry of its
        // own in the list.
        actions.push_back(Gtk::make_managed<IconButton>(std::string(texts->filePreviewDownloadFile()),
                                                        KitIcon::cloudDownload, theme_,
                                                        run(&FilePreviewView::download)));
        break;
      case FilePreviewAction::geometry:
        // Dereferences the optional geometry, so this action may be listed only when one is set.
        actions.push_back(
            Gtk::make_managed<FileGeometryToggleButton>(*inputs_.geometry, inputs_.onToggleGeometry, theme_, l10n_));
        break;
      case FilePreviewAction::fullscreen:
        actions.push_back(Gtk::make_managed<IconButton>(action.tooltip, action.icon, theme_, inputs_.onToggleFullscreen));
        break;
      case FilePreviewAction::extra:
        // All the caller's widgets go in at this one position: two extras add two buttons, none
        // adds nothing.
        actions.insert(actions.end(), extras.begin(), extras.end());
        break;
      case FilePreviewAction::closeFileBrowser:
        actions.push_back(Gtk::make_managed<IconButton>(action.tooltip, action.icon, theme_, inputs_.onCloseFileBrowser));
        break;
      case FilePreviewAction::minimize: {
        auto* minimize = Gtk::make_managed<IconButton>(action.tooltip, action.icon, theme_, inputs_.onMinimize);
        if (inputs_.minimizeHighlighted) {
          minimize->setIconFill(1);
          minimize->setForeground(theme_().colorScheme.primary);
        }
        actions.push_back(minimize);
        break;
      }
      case FilePreviewAction::back:
        actions.push_back(Gtk::make_managed<IconButton>(action.tooltip, action.icon, theme_, run(&FilePreviewView::back)));
        break;
    }
  }
  const auto title = filePreviewTitle(inputs_.entry, preview_, texts->localeName());
  // The whole title, name and detail, is one text sharing the row with the actions.
  auto* row = Gtk::make_managed<AdaptiveBarRow>(title.name + title.detail, std::move(actions),
                                                KitTextStyle{theme_().fontFamily, 14, 500}, 2);
  row->set_name("file-preview-bar-row");
  bar_->pack_start(*row, Gtk::PACK_EXPAND_WIDGET);
  bar_->show_all();
}

// Empties the frame before destroying it. bodyHolder_ and the bar outlive the frame, while
// bodyPlace_ and barPlace_ are managed and go with it, so the contents come out first and the
// pointers are cleared. With no frame present it just withdraws the bar, so calling it again does
// no harm.
void FilePreviewView::takeApart() {
  if (bodyPlace_ != nullptr) releaseBar(*bodyPlace_, &bodyHolder_);
  // The editor's bar is its own, shared with the slot: only let go of it.
  if (barPlace_ != nullptr) {
    for (auto* child : barPlace_->get_children()) {
      if (child == shownOwnBar_.get()) barPlace_->remove(*child);
    }
  }
  // Released after the loop, which needs it for the comparison.
  shownOwnBar_.reset();
  barPlacement_->withdraw();
  bodyPlace_ = nullptr;
  barPlace_ = nullptr;
  if (frame_) {
    remove(*frame_);
    frame_.reset();
  }
}

// Builds one of three frames: the body alone for an editor that is its own page, the body alone
// with the bar sent to the caller's slot, or body and bar together. barPlace_ is set in the last
// case only, which is how showOwnSlot() knows whether there is room for the editor's bar.
void FilePreviewView::place() {
  takeApart();
  // Dropped before the new frame is built; it is taken up again below only if the editor's bar is
  // to be shown here.
  ownSlotListening_ = {};
  bodyPlace_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  const FilePreviewChoice chosen = choice();
  const bool editing = chosen.body == FilePreviewBody::source;
  if (chosen.frame != FilePreviewFrame::framed) {
    // Full screen an editor is the page itself, with its own bar.
    auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column->pack_start(*bodyPlace_, Gtk::PACK_EXPAND_WIDGET);
    frame_ = std::move(column);
  } else if (inputs_.barSlot) {
    // The body alone; the bar goes to the row above the composer after
    // this frame, while the view is still there.
    auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column->pack_start(*bodyPlace_, Gtk::PACK_EXPAND_WIDGET);
    frame_ = std::move(column);
    // The editor hands its own bar to the slot.
    if (!editing) barPlacement_->inSlot(*this, inputs_.barSlot);
  } else {
    barPlace_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    if (inputs_.fullscreen) {
      frame_ = std::make_unique<PreviewPageShell>(*bodyPlace_, *barPlace_, nullptr, theme_().colorScheme.surface,
                                                  theme_, true);
    } else {
      auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
      column->pack_start(*bodyPlace_, Gtk::PACK_EXPAND_WIDGET);
      auto* divider = Gtk::make_managed<Gtk::DrawingArea>();
      // A width of -1 leaves the width to the column; the height is fixed at one pixel.
      divider->set_size_request(-1, 1);
      divider->set_margin_start(kBarPadding);
      divider->set_margin_end(kBarPadding);
      divider->signal_draw().connect([this, divider](const Cairo::RefPtr<Cairo::Context>& cr) {
        cr->rectangle(0, 0, divider->get_allocated_width(), divider->get_allocated_height());
        setSourceArgb(cr->cobj(), theme_().colorScheme.onSurface, 0.08);
        cr->fill();
        return true;
      });
      column->pack_start(*divider, Gtk::PACK_SHRINK);
      barPlace_->set_margin_start(kBarPadding);
      // The end margin is 16 less 10, so 6 pixels against 16 at the start.
      barPlace_->set_margin_end(kBarPadding - 10);
      barPlace_->set_margin_top(4);
      column->pack_start(*barPlace_, Gtk::PACK_SHRINK);
      frame_ = std::move(column);
    }
    if (editing) {
      // The editor was built before this and may have filled the slot already. A listener hears of
      // later changes only, so the present bar is shown by the direct call that follows.
      ownSlotListening_ = ownSlot_->addListener([this] { showOwnSlot(); });
      showOwnSlot();
    } else {
      barPlacement_->inBox(*barPlace_);
    }
  }
  // The body holder moves in with all its widgets, so a change of frame alone builds no new body.
  adoptBar(*bodyPlace_, bodyHolder_);
  pack_start(*frame_, Gtk::PACK_EXPAND_WIDGET);
  frame_->show_all();
}

}  // namespace vessa::ui
