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

enum class FilePreviewBody { loading, failed, text, image, summary, pdf };
// Text kinds as text, images as a picture, anything else as its size and
// type.
FilePreviewBody filePreviewBody(const AsyncValue<FilePreview>& preview);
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

enum class FilePreviewAction { pin, copyPath, geometry, fullscreen, extra, closeFileBrowser, minimize, back };
struct FilePreviewBarAction {
  FilePreviewAction action = FilePreviewAction::back;
  // The icon button's tooltip and accessible name; empty for views that
  // bring their own.
  std::string tooltip;
  KitIcon icon = KitIcon::arrowBack;
  bool operator==(const FilePreviewBarAction&) const = default;
};
// In the bar's order; `extraCount` views sit where `extra` is, once.
std::vector<FilePreviewBarAction> filePreviewBarActions(const FilePreviewInputs& inputs, bool hasPinButton,
                                                        std::size_t extraCount, const AppLocalizations& texts);

// The geometry toggle: beside chat it offers the sheet, else beside chat.
struct FileGeometryToggleFace {
  std::string tooltip;
  KitIcon icon = KitIcon::viewSidebar;
  bool operator==(const FileGeometryToggleFace&) const = default;
};
FileGeometryToggleFace fileGeometryToggleFace(FileDockGeometry geometry, const AppLocalizations& texts);
inline constexpr std::string_view kFileGeometryToggleKey = "file-dock-geometry-toggle";

}  // namespace vessa
