/*
 * Turns a composer's attachments and the paths pasted in its text into plain tile values plus an
 * optional count line. Attachments come first in list order, then pasted images, then pasted
 * files. Both sources share the two tile builders, so an uploaded picture and a pasted one differ
 * just in id, kept bytes and what follows from them. Nothing is stored between calls: the preview
 * path is passed in, and composerStripPreviewPath yields it for one owner.
 */
#include "state/composer/attachments/composer_attachment_strip_model.h"

#include <algorithm>

#include "l10n/gen/app_localizations.h"
#include "state/chat_bubbles/bubble_attachments_model.h"

namespace vessa {
namespace {

constexpr std::size_t kCountLineFrom = 5;

// "/tmp/a/b.txt" gives "b.txt"; a path without a slash comes back whole, and one ending in a slash
// gives an empty string.
std::string lastSegment(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ComposerAttachmentTile imageTile(const AppLocalizations& texts, std::string path, AttachmentBytes bytes,
                                 const std::optional<std::string>& previewPath) {
  ComposerAttachmentTile tile{.kind = ComposerAttachmentTileKind::image,
                              .key = "chat-composer-image-preview",
                              .path = std::move(path),
                              .bytes = std::move(bytes),
                              .isImage = true,
                              .removeTooltip = std::string(texts.chatRemoveImage())};
  // Compares with tile.path because the parameter has been moved from by now. An empty previewPath
  // equals no string, so without a preview no tile is selected.
  tile.selected = previewPath == tile.path;
  return tile;
}

ComposerAttachmentTile fileTile(const AppLocalizations& texts, std::string path, std::optional<std::string> name) {
  ComposerAttachmentTile tile{.kind = ComposerAttachmentTileKind::file,
                              .key = "chat-composer-file-preview",
                              .path = std::move(path),
                              .removeTooltip = std::string(texts.chatRemoveFile())};
  // An attachment passes its own name; a pasted path has none and falls back to its last segment.
  tile.name = name.value_or(lastSegment(tile.path));
  tile.extensionLabel = attachmentExtensionLabel(tile.path);
  return tile;
}

}  // namespace

ComposerAttachmentStripModel composerAttachmentStripModel(const AppLocalizations& texts,
                                                          const std::vector<ComposerAttachment>& attachments,
                                                          const std::vector<std::string>& imagePaths,
                                                          const std::vector<std::string>& filePaths,
                                                          const std::optional<std::string>& previewPath) {
  ComposerAttachmentStripModel model;
  std::int64_t images = 0;
  for (const auto& attachment : attachments) {
    if (attachment.isImage) ++images;
    ComposerAttachmentTile tile;
    // An attachment marked uploaded but lacking a path also stays pending, which is what lets the
    // branches below dereference remotePath.
    if (!attachment.isUploaded() || !attachment.remotePath) {
      const bool failed = attachment.state == ComposerAttachmentState::failed;
      tile = {.kind = ComposerAttachmentTileKind::pending,
              .key = "chat-composer-pending-attachment",
              .name = attachment.name,
              .bytes = attachment.bytes,
              .isImage = attachment.isImage,
              .failed = failed,
              .progress = attachment.progress,
              .errorTooltip =
                  failed ? attachment.error.value_or(std::string(texts.chatCouldNotUploadFile())) : std::string(),
              .removeTooltip = std::string(attachment.isImage ? texts.chatRemoveImage() : texts.chatRemoveFile())};
    } else if (attachment.isImage) {
      tile = imageTile(texts, *attachment.remotePath, attachment.bytes, previewPath);
      // Sending the picture again needs its kept bytes, which attachments restored from paths do
      // not have.
      tile.canSendOriginal = attachment.bytes != nullptr;
    } else {
      tile = fileTile(texts, *attachment.remotePath, attachment.name);
    }
    // Set after the branches, since each of them assigns the whole tile and would wipe an earlier
    // id.
    tile.attachmentId = attachment.id;
    model.tiles.push_back(std::move(tile));
  }
  for (const auto& path : imagePaths) model.tiles.push_back(imageTile(texts, path, nullptr, previewPath));
  for (const auto& path : filePaths) model.tiles.push_back(fileTile(texts, path, std::nullopt));
  images += static_cast<std::int64_t>(imagePaths.size());

  // With 3 image attachments, 1 file attachment and 2 pasted images, images is 5 and total 6: the
  // label gets 1 file and 5 images, and the mixed strip takes the attach icon.
  const auto total = static_cast<std::int64_t>(model.tiles.size());
  if (model.tiles.size() >= kCountLineFrom) {
    model.countLine = ComposerAttachmentCountLine{.icon = images == total ? KitIcon::image : KitIcon::attachFile,
                                                  .label = attachmentCountLabel(texts, total - images, images)};
  }
  return model;
}

std::optional<std::string> composerStripPreviewPath(const std::optional<ComposerImagePreview>& preview,
                                                    const std::string& owner) {
  if (!preview || preview->owner != owner) return std::nullopt;
  return preview->path;
}

}  // namespace vessa
