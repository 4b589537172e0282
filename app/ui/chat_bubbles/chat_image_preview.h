#pragma once

#include <gtkmm/widget.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "state/chat_bubbles/bubble_attachments_model.h"
#include "ui/files/pan_zoom_image.h"

namespace vessa {
class ProviderContainer;
class WebImageLoads;
}

namespace vessa::ui {

// The smallest and largest zoom of the full-screen preview.
inline constexpr double kImagePreviewMinScale = 0.5;
inline constexpr double kImagePreviewMaxScale = 4;

// What the preview needs for web images; without a container they show the
// broken-image glyph.
struct ImagePreviewServices {
  ProviderContainer* container = nullptr;
  L10nContext l10n;
};

// Opens a host image through the nearest FilePathLinkScope's open-path with
// the gallery; nothing without a scope.
void showAgentImagePreview(Gtk::Widget& from, const std::string& path, std::vector<std::string> imageGallery = {});
// One image held in memory, full screen.
void showInlineImagePreview(Gtk::Widget& from, std::string bytes);
// The inline images that have a source, starting at the one at `index`;
// nothing when none has one.
void openInlineImageGallery(Gtk::Widget& from, const std::vector<std::string>& images, std::size_t index,
                            const ImagePreviewServices& services);
// The full-screen preview of the overlay above `from`: one zoomable picture,
// or a swipeable gallery of several.
void showImagePreview(Gtk::Widget& from, std::vector<InlineImageSource> sources, std::int64_t index,
                      const ImagePreviewServices& services);

// One page of the preview: bytes decoded off the loop, or a web image the
// user asks for with a tap, through the app's web image loads.
class ChatImagePreviewPage : public PanZoomImage {
 public:
  ChatImagePreviewPage(InlineImageSource source, const ImagePreviewServices& services,
                       std::function<AppTheme()> theme);
  ~ChatImagePreviewPage() override;

 private:
  void followWebImage();

  InlineImageSource source_;
  L10nContext l10n_;
  std::shared_ptr<WebImageLoads> webLoads_;
  ListenerRegistration webListening_;
  WeakRefFactory<ChatImagePreviewPage> weak_{this};
};

}  // namespace vessa::ui
