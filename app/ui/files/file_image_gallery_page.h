#pragma once

// The file preview's gallery of a folder's images: one page per host image,
// each read through the same preview as the file preview of that file.

#include <gtkmm/box.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/file_preview/file_image_gallery_page_model.h"
#include "theme/app_theme.h"
#include "ui/files/pan_zoom_image.h"
#include "ui/files/swipeable_image_gallery.h"

namespace vessa::ui {

// One host image: a spinner while it is read, then the picture fitted (the
// gallery zooms it), a card when it is too large or not an image, or the
// failure with a retry that reads it again.
class FileImageGalleryPage : public Gtk::Box, public GalleryPage {
 public:
  FileImageGalleryPage(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                       std::string hostId, std::string path);
  ~FileImageGalleryPage() override;

  PanZoomImage* zoomablePicture() override;
  const std::string& path() const { return path_; }
  const FileImageGalleryPageFace& face() const { return face_; }

 private:
  void show(const AsyncValue<ProgressivePreview>& preview);
  void decode(const std::shared_ptr<const ProgressivePreview>& value);
  void retry();

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::string hostId_;
  std::string path_;
  FileImageGalleryPageFace face_;
  // Kept for the page's life so the gallery's limits, once set, stay.
  PanZoomImage picture_;
  Gtk::Widget* shown_ = nullptr;
  // The value whose bytes the picture shows or is being decoded from.
  std::shared_ptr<const ProgressivePreview> decoded_;
  ProviderSubscription watching_;
  WeakRefFactory<FileImageGalleryPage> weak_{this};
};

// The gallery the file preview shows for an image among others: `paths` in
// the order the browser lists them, opened at `initialIndex`, each page
// zooming between 1 and 6; `onPathShown` hears of the page turned to.
SwipeableImageGallery* makeFileImageGallery(ProviderContainer& container, std::function<AppTheme()> theme,
                                            L10nContext l10n, std::string hostId, std::vector<std::string> paths,
                                            std::size_t initialIndex,
                                            std::function<void(const std::string& path)> onPathShown);

}  // namespace vessa::ui
