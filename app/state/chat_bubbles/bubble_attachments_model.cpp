/*
 * Works out what a user bubble shows for its attachments: which tiles are drawn, what is counted
 * as hidden, the labels, and the image data behind a tile or gallery. The plan uses only list
 * sizes and the image count, so no image is decoded for it. Pixels come later: inlineImageSource()
 * separates web addresses from embedded bytes, and decodeAttachmentImage() decodes bytes on the
 * worker pool.
 */
#include "state/chat_bubbles/bubble_attachments_model.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "core/text/base64.h"
#include "core/text/text_trim.h"
#include "core/async/worker_pool.h"
#include "domain/markdown_images/markdown_image_uri.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

// Six tiles fit when nothing is hidden; beyond that five are drawn and the overflow tile takes the
// sixth place.
constexpr std::size_t kMostTiles = 6;
constexpr std::size_t kTilesBeforeOverflow = 5;
constexpr std::int64_t kHeaderFromTotal = 5;
constexpr long kExtensionLetters = 5;

bool isWebAddress(std::string_view image) { return image.starts_with("https://") || image.starts_with("http://"); }

}  // namespace

bool isInlineOrNetworkImage(std::string_view image) {
  return image.starts_with("data:image/") || image.starts_with("https://") || image.starts_with("http://");
}

// Seven known images and no files give 5 shown and 2 hidden, while six give 6 and 0. With three
// known images but a count of 4, all three are shown and 1 is hidden.
BubbleAttachmentsPlan planBubbleAttachments(const BubbleAttachmentsInputs& inputs) {
  BubbleAttachmentsPlan plan;
  for (std::size_t i = 0; i < inputs.hostImages.size(); ++i) plan.tiles.push_back({AttachmentTileKind::hostImage, i});
  for (std::size_t i = 0; i < inputs.inlineImages.size(); ++i) {
    plan.tiles.push_back({AttachmentTileKind::inlineImage, i});
  }
  for (std::size_t i = 0; i < inputs.files.size(); ++i) plan.tiles.push_back({AttachmentTileKind::file, i});

  const auto tileCount = static_cast<std::int64_t>(plan.tiles.size());
  // The image count may exceed the known images, so the total can be larger than the number of
  // tiles.
  const std::int64_t total = inputs.imageCount + static_cast<std::int64_t>(inputs.files.size());
  plan.shown = plan.tiles.size() > kMostTiles || total > tileCount ? std::min(plan.tiles.size(), kTilesBeforeOverflow)
                                                                   : plan.tiles.size();
  plan.hidden = std::max<std::int64_t>(0, total - static_cast<std::int64_t>(plan.shown));
  if (plan.hidden >= 1) {
    // Tiles are ordered by kind, so the first hidden position maps back to a list by subtraction.
    // With 3 host and 4 inline images, position 5 is inline image 2. A file, or an image that is
    // only counted, leaves the target unset.
    const std::size_t first = plan.shown;
    const std::size_t hosts = inputs.hostImages.size();
    if (first < hosts) {
      plan.overflow = AttachmentOverflowTarget{AttachmentTileKind::hostImage, first};
    } else if (first - hosts < inputs.inlineImages.size()) {
      plan.overflow = AttachmentOverflowTarget{AttachmentTileKind::inlineImage, first - hosts};
    }
  }
  // With no tile to draw, the header is the only thing that tells of the attachments: a count of 2
  // without any known image gives a header for 2 images.
  if (total >= kHeaderFromTotal || plan.shown == 0) {
    const auto files = static_cast<std::int64_t>(inputs.files.size());
    plan.header = AttachmentHeader{files > 0, files, inputs.imageCount};
  }
  return plan;
}

std::string attachmentCountLabel(const AppLocalizations& texts, std::int64_t files, std::int64_t images) {
  if (files >= 1 && images >= 1) return texts.chatAttachments(files + images);
  if (files >= 1) return texts.chatFilesCount(std::to_string(files));
  // Zero images also take the singular text.
  if (images <= 1) return texts.chatImage2(std::to_string(images));
  return texts.chatImages(std::to_string(images));
}

std::string attachmentExtensionLabel(std::string_view path) {
  // Only "/" separates: a trailing one leaves an empty last part, and a
  // backslash is a character of the file name.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // Nothing after the last dot means no label, as in "notes.". A leading dot counts as a separator
  // too, so ".bashrc" gives "BASHR", and "a.tar.gz" gives "GZ".
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  const std::string_view extension = name.substr(dot + 1);
  // Paths come from hosts: text that is not UTF-8 is cut by bytes instead.
  if (!g_utf8_validate(extension.data(), static_cast<gssize>(extension.size()), nullptr)) {
    std::string bytes(extension.substr(0, kExtensionLetters));
    std::transform(bytes.begin(), bytes.end(), bytes.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return bytes;
  }
  std::unique_ptr<gchar, decltype(&g_free)> upper(
      g_utf8_strup(extension.data(), static_cast<gssize>(extension.size())), &g_free);
  // Counted after upper-casing, which can lengthen the text: "ß" becomes "SS". Characters are
  // counted, not bytes, so the cut never splits one.
  const long letters = g_utf8_strlen(upper.get(), -1);
  if (letters <= kExtensionLetters) return upper.get();
  const gchar* end = g_utf8_offset_to_pointer(upper.get(), kExtensionLetters);
  return std::string(upper.get(), static_cast<std::size_t>(end - upper.get()));
}

std::optional<std::string> inlineImageBytes(std::string_view image) {
  constexpr std::string_view marker = "base64,";
  const auto at = image.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return base64Decode(image.substr(at + marker.size()));
}

std::optional<InlineImageSource> inlineImageSource(std::string_view image) {
  // Tested before the bytes, so an address that happens to contain "base64," is not decoded.
  if (isWebAddress(image)) return InlineImageSource{std::string(image), {}, isSvgImageUri(image)};
  auto bytes = inlineImageBytes(image);
  if (!bytes) return std::nullopt;
  return InlineImageSource{{}, std::move(*bytes), isSvgImageUri(image)};
}

bool canPreviewHostImage(std::string_view path) {
  return !trimWhiteSpace(path).empty() && !path.starts_with("data:");
}

InlineGallery inlineGalleryOf(const std::vector<std::string>& images, std::size_t index) {
  InlineGallery gallery;
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto source = inlineImageSource(images[i]);
    if (!source) continue;
    // Taken before the push, so it is the index this source is about to get. If the second of
    // three images has no source, index 2 starts at 1.
    if (i == index) gallery.start = gallery.sources.size();
    gallery.sources.push_back(std::move(*source));
  }
  return gallery;
}

Task<std::shared_ptr<const DecodedMarkdownImage>> decodeAttachmentImage(std::string bytes, bool svg) {
  // The closure owns the bytes, so the worker does not depend on the caller's string.
  auto decode = [bytes = std::move(bytes), svg]() -> std::shared_ptr<const DecodedMarkdownImage> {
    auto decoded = decodeMarkdownImage(bytes, svg);
    if (!decoded && !svg) decoded = decodeMarkdownImage(bytes, true);
    if (!decoded) return nullptr;
    return std::make_shared<const DecodedMarkdownImage>(std::move(*decoded));
  };
  co_return co_await WorkerPool::shared().run(std::move(decode));
}

std::size_t previewStartPage(std::size_t pageCount, std::int64_t position) {
  // Zero pages must return here, since pageCount - 1 would wrap around; a negative position must
  // not reach the unsigned cast. With 3 pages, position 7 gives page 2.
  if (pageCount == 0 || position <= 0) return 0;
  return std::min(static_cast<std::size_t>(position), pageCount - 1);
}

}  // namespace vessa
