/*
 * Keeps one optional preview as provider state and works out how to show it. Changes replace the
 * whole value: a method copies the current preview, alters the copy and passes it to setState, or
 * sets an empty optional to close it. The free functions are pure reads that turn a preview into
 * pages, a start index, a zoom limit and page bytes.
 */
#include "state/composer/attachments/composer_image_preview.h"

#include <algorithm>
#include <utility>

#include "domain/timeline/image_error_text.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

constexpr std::size_t kGalleryFrom = 4;

}  // namespace

std::vector<std::string> ComposerImagePreview::pages() const {
  // With four paths that include the shown one, all four are pages; with three, or when the shown
  // path is not in the list, the result is that path alone. So the result is never empty and
  // contains path.
  if (paths.size() >= kGalleryFrom && std::ranges::find(paths, path) != paths.end()) return paths;
  return {path};
}

std::string composerPreviewOwnerForNewSession(std::string_view hostId, std::string_view projectId) {
  return "new:" + std::string(hostId) + "|" + std::string(projectId);
}

void ComposerImagePreviewNotifier::toggle(ComposerImagePreview preview) {
  const auto& current = state();
  // Bytes and path lists are not compared, so a second tap closes the preview even if those have
  // changed since.
  if (current && current->owner == preview.owner && current->path == preview.path) {
    setState(std::optional<ComposerImagePreview>());
    return;
  }
  setState(std::optional(std::move(preview)));
}

void ComposerImagePreviewNotifier::showPath(const std::string& path) {
  const auto& current = state();
  if (!current || current->path == path) return;
  const auto pages = current->pages();
  if (std::ranges::find(pages, path) == pages.end()) return;
  ComposerImagePreview next = *current;
  next.path = path;
  const auto kept = current->bytesByPath.find(path);
  // Null bytes here mean that none were kept for this page.
  next.bytes = kept == current->bytesByPath.end() ? nullptr : kept->second;
  setState(std::optional(std::move(next)));
}

void ComposerImagePreviewNotifier::retain(const std::string& owner, const std::vector<std::string>& paths) {
  const auto& current = state();
  if (!current || current->owner != owner) return;
  if (std::ranges::find(paths, current->path) == paths.end()) {
    setState(std::optional<ComposerImagePreview>());
    return;
  }
  if (current->paths == paths) return;
  ComposerImagePreview next = *current;
  next.paths = paths;
  setState(std::optional(std::move(next)));
}

void ComposerImagePreviewNotifier::dismissOthers(const std::string& owner) {
  if (state() && state()->owner != owner) setState(std::optional<ComposerImagePreview>());
}

void ComposerImagePreviewNotifier::clear() { setState(std::optional<ComposerImagePreview>()); }

ComposerImagePreviewLayout composerImagePreviewLayout(const ComposerImagePreview& preview) {
  ComposerImagePreviewLayout layout{.pages = preview.pages()};
  const auto found = std::ranges::find(layout.pages, preview.path);
  // The clamp keeps the index inside the pages; size() - 1 cannot wrap because pages() returns at
  // least one entry.
  layout.index = std::min<std::size_t>(found - layout.pages.begin(), layout.pages.size() - 1);
  layout.gallery = layout.pages.size() >= kGalleryFrom;
  layout.maxScale = layout.gallery ? 6 : 5;
  return layout;
}

AttachmentBytes composerPreviewPageBytes(const ComposerImagePreview& preview, const std::string& path) {
  const auto kept = preview.bytesByPath.find(path);
  // A null entry counts as missing and falls through to the preview's own bytes.
  if (kept != preview.bytesByPath.end() && kept->second) return kept->second;
  return path == preview.path ? preview.bytes : nullptr;
}

std::string composerImageErrorText(const AppLocalizations& texts, std::string_view errorText) {
  return imageErrorText(errorText, texts.chatBadState());
}

const NotifierProvider<ComposerImagePreviewNotifier> composerImagePreviewProvider("composerImagePreview");

}  // namespace vessa
