/*
 * Picks the body and message of a gallery page from its loaded preview, and cuts a file name from
 * a path.
 */
#include "state/file_preview/file_image_gallery_page_model.h"

#include "domain/files/human_bytes.h"
#include "l10n/gen/app_localizations.h"
#include "state/files/file_preview_model.h"

namespace vessa {

FileImageGalleryPageFace fileImageGalleryPageFace(const AsyncValue<ProgressivePreview>& preview,
                                                  const AppLocalizations& texts) {
  // The last value stands while a fresh read runs, as in the preview itself.
  const ProgressivePreview* value = preview.valueOrNull();
  if (value == nullptr) {
    // An error shows only when no earlier value is held; a failed refresh leaves the old picture
    // up.
    if (preview.hasError()) return {FileImageGalleryPageBody::failed, previewErrorMessage(texts, preview.error())};
    return {};
  }
  const FilePreview& file = value->preview;
  // An image whose bytes are absent or empty falls through to the broken card.
  if (file.kind == FilePreviewKind::image && file.imageBytes && !file.imageBytes->empty()) {
    return {FileImageGalleryPageBody::picture, {}};
  }
  if (file.kind == FilePreviewKind::tooLarge) {
    const std::string size = humanBytes(file.size, texts.localeName());
    return {FileImageGalleryPageBody::tooLarge, texts.filePreviewTooLargeToRender(size)};
  }
  return {FileImageGalleryPageBody::broken, std::string(texts.filePreviewBrokenImage())};
}

std::string galleryPageName(std::string_view path) {
  // "a/b.png" gives "b.png", "b.png" gives itself, and "a/" gives an empty name.
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace vessa
