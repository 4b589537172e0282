#pragma once

// What the strip above a composer's field shows: a tile per attachment, then
// per pasted image path and pasted file path of the text without one.

#include <optional>
#include <string>
#include <vector>

#include "state/composer/attachments/composer_attachments.h"
#include "state/composer/attachments/composer_image_preview.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

enum class ComposerAttachmentTileKind { image, file, pending };

struct ComposerAttachmentTile {
  ComposerAttachmentTileKind kind = ComposerAttachmentTileKind::file;
  // "chat-composer-image-preview", "chat-composer-file-preview" or
  // "chat-composer-pending-attachment".
  std::string key;
  // The host path an image or file tile opens; empty while pending.
  std::string path;
  // Set for attachments, none for pasted paths.
  std::optional<std::string> attachmentId;
  // The file body's name; the extension label only on file tiles.
  std::string name;
  std::string extensionLabel;
  AttachmentBytes bytes;
  bool isImage = false;
  bool selected = false;
  bool canSendOriginal = false;
  bool failed = false;
  double progress = 0;
  // The failed tile's error icon.
  std::string errorTooltip;
  std::string removeTooltip;

  bool operator==(const ComposerAttachmentTile&) const = default;
};

struct ComposerAttachmentCountLine {
  KitIcon icon = KitIcon::attachFile;
  std::string label;
  bool operator==(const ComposerAttachmentCountLine&) const = default;
};

struct ComposerAttachmentStripModel {
  std::vector<ComposerAttachmentTile> tiles;
  // From five tiles on.
  std::optional<ComposerAttachmentCountLine> countLine;

  bool visible() const { return !tiles.empty(); }
  bool operator==(const ComposerAttachmentStripModel&) const = default;
};

ComposerAttachmentStripModel composerAttachmentStripModel(const AppLocalizations& texts,
                                                          const std::vector<ComposerAttachment>& attachments,
                                                          const std::vector<std::string>& imagePaths,
                                                          const std::vector<std::string>& filePaths,
                                                          const std::optional<std::string>& previewPath);

// The path the preview shows for this owner; none while it shows another's.
std::optional<std::string> composerStripPreviewPath(const std::optional<ComposerImagePreview>& preview,
                                                    const std::string& owner);

}  // namespace vessa
