#pragma once

// The one large preview of a composer's image, shown over the content area
// above the composer that opened it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/providers.h"
#include "state/composer/attachments/composer_attachments.h"

namespace vessa {

class AppLocalizations;

struct ComposerImagePreview {
  // The composer that opened it.
  std::string owner;
  // Where images without bytes are read from.
  std::string hostId;
  std::string path;
  AttachmentBytes bytes;
  // The composer's images when opened or last retained.
  std::vector<std::string> paths;
  std::map<std::string, AttachmentBytes> bytesByPath;

  // The gallery from four images on; otherwise the shown image alone.
  std::vector<std::string> pages() const;

  bool operator==(const ComposerImagePreview&) const = default;
};

std::string composerPreviewOwnerForNewSession(std::string_view hostId, std::string_view projectId);

class ComposerImagePreviewNotifier : public Notifier<std::optional<ComposerImagePreview>> {
 public:
  std::optional<ComposerImagePreview> build() override { return std::nullopt; }

  // A second tap on the shown image of the same owner closes it.
  void toggle(ComposerImagePreview preview);
  // A swipe in the gallery; a path that is not a page changes nothing.
  void showPath(const std::string& path);
  // The owner's images now: the gallery follows them, and the preview
  // closes when its image is gone.
  void retain(const std::string& owner, const std::vector<std::string>& paths);
  void dismissOthers(const std::string& owner);
  void clear();
};

extern const NotifierProvider<ComposerImagePreviewNotifier> composerImagePreviewProvider;

// How the panel shows a preview: a gallery of its pages from four on
// (zoomed through the gallery up to 6), else the one image zoomable up to 5.
struct ComposerImagePreviewLayout {
  std::vector<std::string> pages;
  std::size_t index = 0;
  bool gallery = false;
  double maxScale = 5;

  bool operator==(const ComposerImagePreviewLayout&) const = default;
};
ComposerImagePreviewLayout composerImagePreviewLayout(const ComposerImagePreview& preview);
// The kept bytes of a page, none when it is read from the host.
AttachmentBytes composerPreviewPageBytes(const ComposerImagePreview& preview, const std::string& path);

// A failed host image's error as shown, without "Bad state: ".
std::string composerImageErrorText(const AppLocalizations& texts, std::string_view errorText);

}  // namespace vessa
