#pragma once

// What one page of the file preview's image gallery shows for the preview of
// its file, without drawing it.

#include <memory>
#include <string>
#include <string_view>

#include "core/async/async_value.h"
#include "domain/file_preview/progressive_preview.h"

namespace vessa {

class AppLocalizations;

// A file too large to send and one that is no image each get a card.
enum class FileImageGalleryPageBody { loading, picture, tooLarge, broken, failed };

struct FileImageGalleryPageFace {
  FileImageGalleryPageBody body = FileImageGalleryPageBody::loading;
  // The card's or the failure's words; empty for a spinner or a picture.
  std::string message;
  bool operator==(const FileImageGalleryPageFace&) const = default;
};

// An image with its bytes is the picture; a file too large to send is a
// card with its size; anything else is a broken image, since every page of
// the gallery was picked as an image by its name.
FileImageGalleryPageFace fileImageGalleryPageFace(const AsyncValue<ProgressivePreview>& preview,
                                                  const AppLocalizations& texts);

// The name a preview is classified under: the path's last "/" segment.
std::string galleryPageName(std::string_view path);

}  // namespace vessa
