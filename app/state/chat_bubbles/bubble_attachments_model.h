#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.h"
#include "state/markdown_images/markdown_image_decode.h"

namespace vessa {

class AppLocalizations;

// What a prompt carries above its text, as the user bubble works it out.
struct BubbleAttachmentsInputs {
  // Image paths on the host.
  std::vector<std::string> hostImages;
  // "data:" URIs or http(s) addresses.
  std::vector<std::string> inlineImages;
  // Pasted file paths on the host.
  std::vector<std::string> files;
  // At least hostImages + inlineImages.
  std::int64_t imageCount = 0;
  std::string hostId;
  bool operator==(const BubbleAttachmentsInputs&) const = default;
};

// An image that is not a host file: "data:image/", "https://" or "http://".
bool isInlineOrNetworkImage(std::string_view image);

enum class AttachmentTileKind { hostImage, inlineImage, file };

// One tile of the block: the entry `index` of its kind's input list.
struct AttachmentTile {
  AttachmentTileKind kind = AttachmentTileKind::hostImage;
  std::size_t index = 0;
  bool operator==(const AttachmentTile&) const = default;
};

// What tapping the overflow tile opens: the first image it hides, when that
// is an image the block knows.
struct AttachmentOverflowTarget {
  AttachmentTileKind kind = AttachmentTileKind::hostImage;
  std::size_t index = 0;
  bool operator==(const AttachmentOverflowTarget&) const = default;
};

struct AttachmentHeader {
  // The attach-file glyph, else the image glyph.
  bool filesGlyph = false;
  std::int64_t files = 0;
  std::int64_t images = 0;
  bool operator==(const AttachmentHeader&) const = default;
};

struct BubbleAttachmentsPlan {
  // Host images, then inline images, then files.
  std::vector<AttachmentTile> tiles;
  // The first `shown` tiles are drawn.
  std::size_t shown = 0;
  // Attachments counted but not drawn; the overflow tile shows "+hidden".
  std::int64_t hidden = 0;
  std::optional<AttachmentOverflowTarget> overflow;
  std::optional<AttachmentHeader> header;
  bool operator==(const BubbleAttachmentsPlan&) const = default;
};

BubbleAttachmentsPlan planBubbleAttachments(const BubbleAttachmentsInputs& inputs);

// "3 attachments", "2 files", "1 image", "4 images".
std::string attachmentCountLabel(const AppLocalizations& texts, std::int64_t files, std::int64_t images);
// The upper-cased extension of the path's last segment, at most 5 letters;
// empty without one.
std::string attachmentExtensionLabel(std::string_view path);

// Standard base64 after the first "base64,"; none when absent or malformed.
std::optional<std::string> inlineImageBytes(std::string_view image);

// Where an inline image's pixels come from: the web (fetched only once the
// user asks) or bytes the prompt carries.
struct InlineImageSource {
  // An http(s) address; empty for bytes held in memory.
  std::string webUri;
  std::string bytes;
  bool svg = false;
  bool isWeb() const { return !webUri.empty(); }
  bool operator==(const InlineImageSource&) const = default;
};

// None when the string is neither a web address nor decodable bytes.
std::optional<InlineImageSource> inlineImageSource(std::string_view image);

// A host image tile reads the host only for a real path.
bool canPreviewHostImage(std::string_view path);

// The sources of `images` in order, those without one left out, and where
// the string at `index` landed among them (0 when it has none).
struct InlineGallery {
  std::vector<InlineImageSource> sources;
  std::size_t start = 0;
};
InlineGallery inlineGalleryOf(const std::vector<std::string>& images, std::size_t index);

// Pixels of an attachment's bytes, decoded on a worker; none when they are
// no image. Bytes not known to be SVG are tried as SVG after a raster miss.
Task<std::shared_ptr<const DecodedMarkdownImage>> decodeAttachmentImage(std::string bytes, bool svg);

// The preview's first page: `position` clamped to the pages there are.
std::size_t previewStartPage(std::size_t pageCount, std::int64_t position);

}  // namespace vessa
