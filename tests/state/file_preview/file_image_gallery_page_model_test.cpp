#include "state/file_preview/file_image_gallery_page_model.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/errors.h"
#include "domain/files/file_preview.h"
#include "l10n/l10n_context.h"

namespace vessa {
namespace {

AsyncValue<ProgressivePreview> valueOf(FilePreview preview) {
  return AsyncValue<ProgressivePreview>::data(ProgressivePreview::initial("page", std::move(preview)));
}

TEST(FileImageGalleryPageModelTest, an_image_with_bytes_is_the_picture_and_anything_else_a_card_or_the_failure) {
  const auto texts = L10nContext().l10n();
  const auto notFound = std::make_exception_ptr(FilePreviewException(FilePreviewErrorKind::notFound, "/w/a.png"));
  using Body = FileImageGalleryPageBody;
  const struct {
    const char* name;
    AsyncValue<ProgressivePreview> preview;
    FileImageGalleryPageFace face;
  } cases[] = {
      {"still reading", AsyncValue<ProgressivePreview>::loading(), {Body::loading, ""}},
      {"an image", valueOf({.kind = FilePreviewKind::image, .mime = "image/png", .size = 9, .imageBytes = "png bytes"}),
       {Body::picture, ""}},
      {"an image the host sent nothing of",
       valueOf({.kind = FilePreviewKind::image, .mime = "image/png", .size = 9, .imageBytes = ""}),
       {Body::broken, "Broken image"}},
      {"too large to send", valueOf({.kind = FilePreviewKind::tooLarge, .mime = "image/png", .size = 70 << 20}),
       {Body::tooLarge, "70 MB \u00b7 too large to render on this device"}},
      {"text named as an image",
       valueOf({.kind = FilePreviewKind::text, .mime = "text/plain", .size = 4, .text = "hi\n"}),
       {Body::broken, "Broken image"}},
      {"an svg is not among the gallery's images",
       valueOf({.kind = FilePreviewKind::svg, .mime = "image/svg+xml", .size = 6, .text = "<svg/>"}),
       {Body::broken, "Broken image"}},
      {"unknown bytes", valueOf({.kind = FilePreviewKind::binary, .mime = "application/octet-stream", .size = 3}),
       {Body::broken, "Broken image"}},
      {"a refused read", AsyncValue<ProgressivePreview>::error(notFound),
       {Body::failed, "File not found. Choose another file."}},
      {"any other failure", AsyncValue<ProgressivePreview>::error(std::make_exception_ptr(StateError("boom"))),
       {Body::failed, "Couldn't read the file. Try again."}},
      {"a failed read again keeps the picture it had",
       AsyncValue<ProgressivePreview>::error(notFound).withPrevious(
           valueOf({.kind = FilePreviewKind::image, .mime = "image/png", .size = 9, .imageBytes = "png bytes"})),
       {Body::picture, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileImageGalleryPageFace(c.preview, *texts), c.face);
  }
}

}  // namespace
}  // namespace vessa
