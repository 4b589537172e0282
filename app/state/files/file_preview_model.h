#pragma once

// What the file preview shows of one host file, without drawing it: the
// bar's title and actions for the inputs the pane hands it, which body the
// read preview gets, and the preview itself, read once per file and host.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async_value.h"
#include "core/text/hashing.h"
#include "core/providers/providers.h"
#include "domain/files/file_preview.h"
#include "domain/files/project_directory.h"
#include "state/files/file_dock.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

// The inputs the pane hands the preview that are not views.
struct FilePreviewInputs {
  std::string hostId;
  // Its path, name and size are shown.
  ProjectFileEntry entry;
  // Back to the folder listing.
  std::function<void()> onClose;
  bool fullscreen = false;
  // The sheet only.
  std::function<void()> onToggleFullscreen;
  std::optional<FileDockGeometry> geometry;
  std::function<void()> onToggleGeometry;
  // Source editing stays in the frame instead of asking for full screen.
  bool editInPlace = true;
  std::optional<std::int64_t> targetLine;
  std::optional<std::string> diff;
  bool sourceOnly = false;
  std::vector<std::string> gallery;
  // Another host path in the same pane, at a line.
  std::function<void(std::string path, std::optional<std::int64_t> line)> openPath;
  // Beside chat: the bar goes there instead of above the body.
  std::shared_ptr<FileDockBarSlot> barSlot;
  std::function<void()> onCloseFileBrowser;
  std::function<void()> onMinimize;
  bool minimizeHighlighted = false;
  // Key of the unsaved-text guard of an editor in the preview.
  FileDockOrigin guardKey = RootOrigin{};
};

// Which preview a file's source key names: the same file on the same host
// shares one read.
struct FilePreviewSourceKey {
  std::string hostId;
  std::string name;
  std::string path;
  bool operator==(const FilePreviewSourceKey&) const = default;
  std::size_t hash() const { return hashValues(hostId, name, path); }
};

// The head of the file as `ProjectFileService::readFilePreview` reads it.
// Fails with "Host not connected" when the host has no link.
extern const ProviderFamily<FutureProvider<FilePreview>, FilePreviewSourceKey> filePreviewProvider;

// What fills the preview: `text` is code with line numbers, `markdown` the
// rendered document, `markup` HTML or SVG as text, `summary` the card of a
// file no body can show, `office` the document editor's card, `source` the
// text editor.
enum class FilePreviewBody { loading, failed, text, markdown, table, markup, image, summary, pdf, gallery, office, source };
// The body of the preview's value by its kind. Markdown opened at a line
// shows its source there.
FilePreviewBody filePreviewBody(const AsyncValue<FilePreview>& preview,
                                std::optional<std::int64_t> targetLine = std::nullopt);

// What the view shows on one build: a body inside the preview's frame and
// bar, or, full screen, an editor alone with its own bar.
enum class FilePreviewFrame { framed, sourceEditorAlone, officeEditorAlone };
struct FilePreviewChoice {
  FilePreviewFrame frame = FilePreviewFrame::framed;
  FilePreviewBody body = FilePreviewBody::loading;
  // The progressive preview is read (not for editors, PDFs or office files).
  bool watchesPreview = true;
  // The body goes into a web preview of the host folder.
  bool projected = false;
  // The document outline is offered in the bar.
  bool outline = false;
  bool operator==(const FilePreviewChoice&) const = default;
};
struct FilePreviewState {
  bool sourceEditing = false;
  bool plainTextEditing = false;
};
FilePreviewChoice chooseFilePreview(const FilePreviewInputs& inputs, const FilePreviewState& state,
                                    const AsyncValue<FilePreview>& preview);

// Which source editing the bar's Edit starts, if any: markdown files always
// have it where there is room to edit (full screen, a full-screen toggle or
// editing in place); other text only once the whole file is read.
enum class FilePreviewEdit { none, markdown, plainText };
FilePreviewEdit filePreviewEditOffer(const FilePreviewInputs& inputs, const FilePreviewState& state,
                                     const FilePreview* preview, bool complete);
// A PDF is shown by its pages, from its whole bytes, without the preview
// script.
bool isPdfFileName(std::string_view name);

// The words for a preview that failed: the host's refusal by its kind,
// anything else as a read to try again.
std::string previewErrorMessage(const AppLocalizations& texts, const std::exception_ptr& error);

// The title's two parts: the name, then in the secondary colour "  (size ·
// mime)" once the preview has data, else "  (size)" of the entry.
struct FilePreviewTitle {
  std::string name;
  std::string detail;
  bool operator==(const FilePreviewTitle&) const = default;
};
FilePreviewTitle filePreviewTitle(const ProjectFileEntry& entry, const AsyncValue<FilePreview>& preview,
                                  std::string_view locale);
// "1.5 KB · image/png": what a file without a body of its own shows.
std::string filePreviewSummary(const FilePreview& preview, std::string_view locale);

enum class FilePreviewAction { pin, outline, editBlock, edit, copyPath, geometry, fullscreen, extra, closeFileBrowser, minimize, back };
struct FilePreviewBarAction {
  FilePreviewAction action = FilePreviewAction::back;
  // The icon button's tooltip and accessible name; empty for views that
  // bring their own.
  std::string tooltip;
  KitIcon icon = KitIcon::arrowBack;
  bool operator==(const FilePreviewBarAction&) const = default;
};
// In the bar's order; `extraCount` views sit where `extra` is, once.
struct FilePreviewBarOffers {
  bool outline = false;
  // The block picker of a markdown file rendered as one body.
  bool editBlock = false;
  bool edit = false;
};
std::vector<FilePreviewBarAction> filePreviewBarActions(const FilePreviewInputs& inputs, bool hasPinButton,
                                                        std::size_t extraCount, const AppLocalizations& texts,
                                                        FilePreviewBarOffers offers = {});

// The geometry toggle: beside chat it offers the sheet, else beside chat.
struct FileGeometryToggleFace {
  std::string tooltip;
  KitIcon icon = KitIcon::viewSidebar;
  bool operator==(const FileGeometryToggleFace&) const = default;
};
FileGeometryToggleFace fileGeometryToggleFace(FileDockGeometry geometry, const AppLocalizations& texts);
inline constexpr std::string_view kFileGeometryToggleKey = "file-dock-geometry-toggle";
inline constexpr std::string_view kMarkdownEditBlockKey = "markdown-edit-block-entry";

}  // namespace vessa
