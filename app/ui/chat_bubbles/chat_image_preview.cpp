/*
 * Opens chat pictures full screen in the overlay above the widget that asked, as one zoomable page
 * or a swipeable gallery. Images held in memory and web images all pass through showImagePreview,
 * while a host image goes to the open-path callback of the nearest link scope. A page either
 * decodes its bytes in a spawned task or follows the state of a web image in the shared loader,
 * and both ways end in a picture or the broken-image glyph.
 */
#include "ui/chat_bubbles/chat_image_preview.h"

#include "core/providers/provider_container.h"
#include "state/markdown_images/web_image_loads.h"
#include "ui/files/swipeable_image_gallery.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/chat_links/file_path_link_scope.h"

namespace vessa::ui {

namespace {

// The page can be destroyed while the decode is suspended, so the task holds a weak reference and
// looks it up only after the co_await. The bytes are taken by value because the coroutine outlives
// the call that started it.
Task<void> decodeInto(WeakRef<ChatImagePreviewPage> shown, std::string bytes, bool svg) {
  auto decoded = co_await decodeAttachmentImage(std::move(bytes), svg);
  auto* page = shown.get();
  if (page == nullptr) co_return;
  if (decoded) {
    page->setImage(std::move(decoded));
  } else {
    page->setBroken();
  }
}

}  // namespace

ChatImagePreviewPage::ChatImagePreviewPage(InlineImageSource source, const ImagePreviewServices& services,
                                           std::function<AppTheme()> theme)
    : PanZoomImage(std::move(theme), kImagePreviewMinScale, kImagePreviewMaxScale),
      source_(std::move(source)),
      l10n_(services.l10n) {
  if (!source_.isWeb()) {
    spawn(decodeInto(weak_.weakRef(), source_.bytes, source_.svg), "image preview decode");
    return;
  }
  // Only web images need the container, so this check comes after the branch for bytes.
  if (!services.container) {
    setBroken();
    return;
  }
  webLoads_ = services.container->read(webImageLoadsProvider);
  webListening_ = webLoads_->addListener([this] { followWebImage(); });
  setOnActivate([this] {
    // A tap starts a load only from the notAsked phase; taps while loading, after success or after
    // a failure do nothing here.
    if (webLoads_->stateOf(source_.webUri).phase == WebImagePhase::notAsked) webLoads_->load(source_.webUri);
  });
  // The loader is shared, so the image may already be loading or loaded when the page opens. The
  // state is read once here instead of waiting for the next change.
  followWebImage();
}

ChatImagePreviewPage::~ChatImagePreviewPage() = default;

void ChatImagePreviewPage::followWebImage() {
  const WebImageLoad load = webLoads_->stateOf(source_.webUri);
  auto texts = l10n_.l10n();
  switch (load.phase) {
    case WebImagePhase::notAsked: setMessage(std::string(texts->chatInlineImageTapToLoad())); break;
    case WebImagePhase::loading: setMessage(std::string(texts->chatLoadingImage())); break;
    case WebImagePhase::loaded:
      // A finished load can still carry no image, which is shown as broken.
      if (load.image) setImage(load.image);
      else setBroken();
      break;
    case WebImagePhase::failed: setBroken(); break;
  }
}

void showAgentImagePreview(Gtk::Widget& from, const std::string& path, std::vector<std::string> imageGallery) {
  auto* scope = FilePathLinkScope::maybeOf(from);
  if (!scope || !scope->callbacks().openPath) return;
  FilePathOpenOptions options;
  options.imageGallery = std::move(imageGallery);
  scope->callbacks().openPath(path, std::nullopt, options);
}

void showInlineImagePreview(Gtk::Widget& from, std::string bytes) {
  std::vector<InlineImageSource> sources;
  sources.push_back(InlineImageSource{{}, std::move(bytes), false});
  // Default services are enough, since the container they lack is needed only for web images.
  showImagePreview(from, std::move(sources), 0, ImagePreviewServices{});
}

void openInlineImageGallery(Gtk::Widget& from, const std::vector<std::string>& images, std::size_t index,
                            const ImagePreviewServices& services) {
  // Entries without a source are dropped, which shifts positions, so gallery.start is passed on
  // and not the caller's index.
  InlineGallery gallery = inlineGalleryOf(images, index);
  if (gallery.sources.empty()) return;
  showImagePreview(from, std::move(gallery.sources), static_cast<std::int64_t>(gallery.start), services);
}

void showImagePreview(Gtk::Widget& from, std::vector<InlineImageSource> sources, std::int64_t index,
                      const ImagePreviewServices& services) {
  auto* overlay = overlayAbove(from);
  if (!overlay || sources.empty()) return;
  const std::size_t start = previewStartPage(sources.size(), index);
  const auto theme = overlay->theme();
  Gtk::Widget* content = nullptr;
  Gtk::Widget* focus = nullptr;
  if (sources.size() > 1) {
    SwipeableImageGalleryInputs inputs;
    // The count must be read before `sources` is moved into the page builder below.
    inputs.pageCount = sources.size();
    inputs.initialPage = start;
    inputs.minScale = kImagePreviewMinScale;
    inputs.maxScale = kImagePreviewMaxScale;
    // The builder owns the sources and copies one out per page, so a page can be built more than
    // once. The services are copied too, but their container is a bare pointer that has to outlive
    // the gallery.
    inputs.pageBuilder = [sources = std::move(sources), services, theme](std::size_t page) -> PanZoomImage* {
      return Gtk::make_managed<ChatImagePreviewPage>(sources[page], services, theme);
    };
    auto* gallery = Gtk::make_managed<SwipeableImageGallery>(std::move(inputs));
    content = gallery;
    focus = gallery->currentPage();
  } else {
    content = Gtk::make_managed<ChatImagePreviewPage>(std::move(sources.front()), services, theme);
    focus = content;
  }
  content->set_name("chat-image-preview-sheet");
  atk_object_set_accessible_id(gtk_widget_get_accessible(GTK_WIDGET(content->gobj())), "chat-image-preview-sheet");
  content->set_hexpand(true);
  content->set_vexpand(true);
  content->show_all();
  OverlayOptions options;
  options.content = content;
  options.expandContent = true;
  options.fillHeight = true;
  overlay->show(std::move(options));
  // Focus can be taken only once the widget sits in a window, so this follows overlay->show().
  if (focus) focus->grab_focus();
}

}  // namespace vessa::ui
