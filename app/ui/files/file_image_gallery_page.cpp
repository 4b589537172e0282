/*
 * Shows host images one per page and builds the gallery that holds the pages. A page listens to
 * the progressive preview of its file, and show() turns a value into a face that decides which
 * widget the page holds. The picture lives as long as the page and gets its bytes from decode(),
 * while the other widgets are made when their face comes up. A retry invalidates the same
 * provider, so its outcome returns through the same listener.
 */
#include "ui/files/file_image_gallery_page.h"

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/file_preview/progressive_file_preview.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr double kFileGalleryMinScale = 1;
constexpr double kFileGalleryMaxScale = 6;
constexpr double kSpinnerSize = 36;

// The listener and retry() both build their key here, so a retry invalidates the very read the
// page watches.
ProgressivePreviewKey keyOf(const std::string& hostId, const std::string& path) {
  return ProgressivePreviewKey{hostId, galleryPageName(path), path};
}

}  // namespace

FileImageGalleryPage::FileImageGalleryPage(ProviderContainer& container, std::function<AppTheme()> theme,
                                           L10nContext l10n, std::string hostId, std::string path)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      hostId_(std::move(hostId)),
      path_(std::move(path)),
      picture_(theme_, kFileGalleryMinScale, kFileGalleryMaxScale) {
  set_name("file-image-gallery-page");
  set_hexpand(true);
  set_vexpand(true);
  picture_.set_name("file-preview-image");
  watching_ = container_.listen(
      progressiveFilePreviewProvider(keyOf(hostId_, path_)),
      [this](const auto&, const AsyncValue<ProgressivePreview>& next) { show(next); }, true);
}

FileImageGalleryPage::~FileImageGalleryPage() {
  // Goes first, so that a decode finishing from here on finds no page to draw into.
  weak_.invalidate();
  watching_.close();
}

PanZoomImage* FileImageGalleryPage::zoomablePicture() {
  // picture_ exists in the other states too, but is not in the page then, so there is nothing to
  // zoom.
  return face_.body == FileImageGalleryPageBody::picture ? &picture_ : nullptr;
}

void FileImageGalleryPage::show(const AsyncValue<ProgressivePreview>& preview) {
  const auto texts = l10n_.l10n();
  FileImageGalleryPageFace face = fileImageGalleryPageFace(preview, *texts);
  // Runs before the face is compared: a file read again can bring new bytes under an equal face,
  // and these must still reach the picture.
  if (face.body == FileImageGalleryPageBody::picture) decode(preview.sharedValue());
  // The null check lets the first call build a widget even when the face equals the default one.
  if (shown_ != nullptr && face == face_) return;
  face_ = std::move(face);
  // A managed widget goes away when it is removed; picture_ is a member, so it survives and can be
  // packed again later.
  if (shown_ != nullptr) remove(*shown_);
  switch (face_.body) {
    case FileImageGalleryPageBody::loading:
      shown_ = Gtk::make_managed<PulseSpinner>(nullptr, theme_, kSpinnerSize);
      shown_->set_halign(Gtk::ALIGN_CENTER);
      shown_->set_valign(Gtk::ALIGN_CENTER);
      break;
    case FileImageGalleryPageBody::picture:
      shown_ = &picture_;
      break;
    case FileImageGalleryPageBody::tooLarge:
    case FileImageGalleryPageBody::broken: {
      const KitIcon icon =
          face_.body == FileImageGalleryPageBody::broken ? KitIcon::brokenImage : KitIcon::insertDriveFile;
      // No actions of its own: the preview's bar has the file's.
      shown_ = Gtk::make_managed<PreviewFallbackCard>(theme_, icon, face_.message, PreviewFallbackActions{},
                                                     std::string(texts->commonOpen()),
                                                     std::string(texts->commonDownload()),
                                                     std::string(texts->commonCopyPath()));
      break;
    }
    case FileImageGalleryPageBody::failed:
      shown_ = Gtk::make_managed<PreviewErrorBody>(
          theme_, face_.message, [this] { retry(); }, std::string(texts->commonRetry()));
      break;
  }
  pack_start(*shown_, Gtk::PACK_EXPAND_WIDGET);
  shown_->show_all();
}

void FileImageGalleryPage::decode(const std::shared_ptr<const ProgressivePreview>& value) {
  const auto& bytes = *value->preview.imageBytes;
  // Equal bytes keep the current picture, or the decode already under way, instead of starting
  // another.
  if (decoded_ && decoded_->preview.imageBytes == bytes) return;
  // Set before the decode starts, because its callback compares this value to tell whether it is
  // still wanted.
  decoded_ = value;
  // Another read of the file since then decodes its own bytes.
  decodeIntoPicture(bytes, false, [weak = weak_.weakRef(), value]() -> PanZoomImage* {
    auto* page = weak.get();
    return page && page->decoded_ == value ? &page->picture_ : nullptr;
  });
}

void FileImageGalleryPage::retry() { container_.invalidate(progressiveFilePreviewProvider(keyOf(hostId_, path_))); }

SwipeableImageGallery* makeFileImageGallery(ProviderContainer& container, std::function<AppTheme()> theme,
                                            L10nContext l10n, std::string hostId, std::vector<std::string> paths,
                                            std::size_t initialIndex,
                                            std::function<void(const std::string& path)> onPathShown) {
  // Both callbacks below hold this one list, so a page number means the same path in each.
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(paths));
  SwipeableImageGalleryInputs inputs;
  inputs.pageCount = shared->size();
  inputs.initialPage = initialIndex;
  inputs.minScale = kFileGalleryMinScale;
  inputs.maxScale = kFileGalleryMaxScale;
  inputs.onPageChanged = [shared, onPathShown = std::move(onPathShown)](std::size_t page) {
    // With three paths, pages 0 to 2 are reported and a page 3 is dropped.
    if (onPathShown && page < shared->size()) onPathShown((*shared)[page]);
  };
  // The container is held by reference and must outlive the gallery; the rest is owned by the
  // builder.
  inputs.pageBuilder = [&container, theme = std::move(theme), l10n = std::move(l10n), hostId = std::move(hostId),
                        shared](std::size_t page) -> Gtk::Widget* {
    return Gtk::make_managed<FileImageGalleryPage>(container, theme, l10n, hostId, (*shared)[page]);
  };
  auto* gallery = Gtk::make_managed<SwipeableImageGallery>(std::move(inputs));
  gallery->set_name("file-preview-gallery");
  return gallery;
}

}  // namespace vessa::ui
