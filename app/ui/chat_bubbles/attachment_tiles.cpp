/*
 * Draws the attachments of a chat message as square thumbnails and small chips, with shared press,
 * hover and key handling. AttachmentTapTarget turns input into a tap; AttachmentSquare puts a
 * painted face and a spinner on top of it, and the host, inline and overflow tiles decide what
 * that face shows. Image bytes are decoded in a coroutine that holds its tile weakly, and web
 * images arrive through a shared loader's listener. A file chip can be tapped only while a link
 * scope around it can open paths.
 */
#include "ui/chat_bubbles/attachment_tiles.h"

#include <cmath>

#include "domain/chat/path_scope.h"
#include "domain/markdown_images/markdown_image_uri.h"
#include "state/kit/kit_paint.h"
#include "state/markdown_images/web_image_loads.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/outlined_clip_box.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit_input/activation_keys.h"
#include "ui/chat_links/file_path_link_scope.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {

namespace {

constexpr double kTileRadius = 10;
constexpr double kChipRadius = 8;
constexpr int kFileChipMostWidth = 220;
constexpr double kGlyphSize = 28;
constexpr double kBadgeSize = 14;
constexpr double kSpinnerSize = 24;
constexpr int kSpinnerPeriodMs = 1200;

Argb faintFill(const AppTheme& theme) { return withOpacity(theme.colorScheme.onSurface, 0.04); }
BorderSide faintBorder(const AppTheme& theme) { return {1, withOpacity(theme.colorScheme.outlineVariant, 0.8)}; }

void styleGlyph(Gtk::Label& label, KitIcon icon, double size, Argb colour) {
  setIconGlyph(label, icon);
  setLabelAttributes(label, KitTextStyle{std::string(kitIconFontFamily), size, 400, 0}, colour);
}

// The chip look: a rounded outline around a glyph and a line of text.
OutlinedClipBox* chipFrame(Gtk::Box& row, const AppTheme& theme) {
  auto* frame = Gtk::make_managed<OutlinedClipBox>(kChipRadius, faintFill(theme), faintBorder(theme));
  row.set_margin_start(8);
  row.set_margin_end(10);
  row.set_margin_top(6);
  row.set_margin_bottom(6);
  frame->add(row);
  return frame;
}

// Takes the bytes by value so that they live in the coroutine's frame while it is suspended; a
// reference to the caller's string could dangle by then.
template <class Thumbnail>
Task<void> decodeOnto(WeakRef<Thumbnail> shown, std::string bytes, bool svg, std::optional<KitIcon> badge) {
  auto decoded = co_await decodeAttachmentImage(std::move(bytes), svg);
  // The tile may be destroyed during the decode, so the weak reference is resolved only after the
  // wait.
  auto* thumbnail = shown.get();
  if (thumbnail == nullptr) co_return;
  AttachmentTileFace& face = thumbnail->face();
  if (decoded) {
    face.setImage(std::move(decoded));
    face.setBadge(badge);
  } else if (!face.hasImage()) {
    // Reached only when no picture is held, so a failed later decode leaves the earlier image
    // standing.
    face.setGlyph(KitIcon::brokenImage);
  }
}

}  // namespace

AttachmentTapTarget::AttachmentTapTarget() {
  // Without a visible window the box paints no background of its own, yet GTK still delivers its
  // events through an input-only window.
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK |
             Gdk::KEY_PRESS_MASK);
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
}

void AttachmentTapTarget::tap() {
  if (tappable() && onTap_) onTap_();
}

void AttachmentTapTarget::setAccessibleName(const std::string& name) {
  auto accessible = get_accessible();
  accessible->set_name(name);
  accessible->set_role(Atk::ROLE_PUSH_BUTTON);
}

void AttachmentTapTarget::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  refreshTappable();
}

// Keyboard focus follows tappable(), so this must run again whenever the answer may have changed:
// setOnTap() does so, and HostFileChip does so on mapping.
void AttachmentTapTarget::refreshTappable() { set_can_focus(tappable()); }

bool AttachmentTapTarget::on_button_press_event(GdkEventButton* event) {
  // Returning false passes other buttons, and presses on a tile that can't be tapped, on to the
  // parents.
  if (event->button != GDK_BUTTON_PRIMARY || !tappable()) return false;
  pressed_ = true;
  if (get_can_focus()) grab_focus();
  queue_draw();
  return true;
}

bool AttachmentTapTarget::on_button_release_event(GdkEventButton* event) {
  // A release counts only after a press this tile accepted and has not dropped since.
  if (event->button != GDK_BUTTON_PRIMARY || !pressed_) return false;
  pressed_ = false;
  queue_draw();
  // The pointer can be released off the tile, which cancels the tap. The far edges are excluded:
  // in a tile 80 wide, x of 79.5 is inside and 80 is not.
  const bool inside = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() &&
                      event->y < get_allocated_height();
  if (inside) tap();
  return true;
}

bool AttachmentTapTarget::on_key_press_event(GdkEventKey* event) {
  if (isActivationKey(event->keyval) && tappable()) {
    tap();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

bool AttachmentTapTarget::on_enter_notify_event(GdkEventCrossing* event) {
  // A tile that can't be tapped doesn't count as hovered, so it gets no tint.
  hovered_ = tappable();
  queue_draw();
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool AttachmentTapTarget::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  // Leaving also drops the press, so dragging off the tile and back before the release does not
  // tap.
  pressed_ = false;
  queue_draw();
  return Gtk::EventBox::on_leave_notify_event(event);
}

AttachmentTileFace::AttachmentTileFace(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
  set_size_request(kAttachmentTileSize, kAttachmentTileSize);
}

void AttachmentTileFace::setImage(std::shared_ptr<const DecodedMarkdownImage> image) {
  if (!image) return;
  image_ = std::move(image);
  queue_draw();
}

void AttachmentTileFace::setGlyph(std::optional<KitIcon> glyph) {
  glyph_ = glyph;
  queue_draw();
}

void AttachmentTileFace::setText(std::string text) {
  text_ = std::move(text);
  queue_draw();
}

void AttachmentTileFace::setBadge(std::optional<KitIcon> badge) {
  badge_ = badge;
  queue_draw();
}

void AttachmentTileFace::setTint(bool tint) {
  if (tint_ == tint) return;
  tint_ = tint;
  queue_draw();
}

bool AttachmentTileFace::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const AppTheme theme = theme_();
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  const Argb ink = theme.colorScheme.onSurfaceVariant;
  // An image wins over a glyph, and a glyph over text, so a placeholder glyph need not be cleared
  // when the picture arrives. The size test also keeps a zero out of the divisions below.
  if (image_ && image_->surface && image_->width > 0 && image_->height > 0) {
    // Cropped to fill: the larger of the two ratios covers the square.
    const double scale = std::max(width / image_->width, height / image_->height);
    // Saved so that the clip, offset and scale below end with the picture and don't affect the
    // badge or tint.
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    // Moved before scaling, so the offset is in tile units. An image of 200 by 100 in a tile of 80
    // by 80 has ratios 0.4 and 0.8; at 0.8 it is 160 by 80, and an offset of -40 crops 40 from
    // each side.
    cairo_translate(cr, (width - image_->width * scale) / 2, (height - image_->height * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image_->surface.get(), 0, 0);
    // Set after the source, because setting a source surface makes a new pattern with the default
    // filter.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    if (badge_) {
      // The disc is 14 + 6 = 20 across and stays 4 from the right and bottom edges, so in an 80
      // wide tile it starts at 56.
      constexpr double disc = kBadgeSize + 6;
      const double x = width - disc - 4, y = height - disc - 4;
      cairo_arc(cr, x + disc / 2, y + disc / 2, disc / 2, 0, 2 * M_PI);
      setSourceArgb(cr, theme.colorScheme.surface, 0.85);
      cairo_fill(cr);
      auto badge = KitText::icon(cr, *badge_, kBadgeSize);
      badge.paint(cr, x + (disc - badge.width()) / 2, y + (disc - badge.height()) / 2, ink);
    }
  } else if (glyph_) {
    auto glyph = KitText::icon(cr, *glyph_, kGlyphSize);
    glyph.paint(cr, (width - glyph.width()) / 2, (height - glyph.height()) / 2, ink);
  } else if (!text_.empty()) {
    KitText text(cr, text_, KitTextStyle{theme.fontFamily, 16, 600, 0});
    text.paint(cr, (width - text.width()) / 2, (height - text.height()) / 2, theme.colorScheme.onSurface);
  }
  // Painted last, so the hover tint lies over whichever content was drawn.
  if (tint_) {
    setSourceArgb(cr, theme.colorScheme.onSurface, 0.08);
    cairo_paint(cr);
  }
  return true;
}

// The argument has been moved from by the time face_ is made, so face_ copies the member; theme_
// must therefore be declared ahead of face_ in the class.
AttachmentSquare::AttachmentSquare(std::function<AppTheme()> theme) : theme_(std::move(theme)), face_(theme_) {
  const AppTheme look = theme_();
  clip_ = Gtk::make_managed<OutlinedClipBox>(kTileRadius, faintFill(look), faintBorder(look));
  clip_->set_size_request(kAttachmentTileSize, kAttachmentTileSize);
  layers_.add(face_);
  clip_->add(layers_);
  add(*clip_);
  show_all();
}

AttachmentSquare::~AttachmentSquare() = default;

void AttachmentSquare::setLoading(bool loading) {
  setCentredSpinner(layers_, spinner_, loading, theme_, kSpinnerSize, std::nullopt, kSpinnerPeriodMs);
}

bool AttachmentSquare::on_enter_notify_event(GdkEventCrossing* event) {
  // The base handler goes first because it sets the hovered state that the tint reads.
  const bool handled = AttachmentTapTarget::on_enter_notify_event(event);
  face_.setTint(hovered());
  return handled;
}

bool AttachmentSquare::on_leave_notify_event(GdkEventCrossing* event) {
  const bool handled = AttachmentTapTarget::on_leave_notify_event(event);
  face_.setTint(false);
  return handled;
}

HostImageThumbnail::HostImageThumbnail(ProviderContainer& container, std::string path, std::string hostId,
                                       std::vector<std::string> gallery, std::function<AppTheme()> theme)
    : AttachmentSquare(std::move(theme)), path_(std::move(path)), gallery_(std::move(gallery)) {
  set_name("chat-image-thumbnail");
  watching_ = container.listen(
      agentImageProvider(HostImageKey{std::move(hostId), path_}),
      [this](const auto&, const AsyncValue<AgentImageBytes>& image) { follow(image); }, true);
}

HostImageThumbnail::~HostImageThumbnail() = default;

void HostImageThumbnail::follow(const AsyncValue<AgentImageBytes>& image) {
  // Only a first load counts as waiting: a reload that still has a value or an error keeps its
  // tile and its tap.
  const bool waiting = image.isLoading() && !image.hasValue() && !image.hasError();
  setLoading(waiting);
  if (waiting) {
    setOnTap(nullptr);
    return;
  }
  setOnTap([this] { showAgentImagePreview(*this, path_, gallery_); });
  if (!image.hasValue()) {
    // The reason stays off the tile: the file viewer a tap opens says it.
    face().setGlyph(KitIcon::brokenImage);
    return;
  }
  const std::string& bytes = image.valueOrNull()->imageBytes;
  // Equal bytes are not decoded twice. An empty file equals the initial empty decodedBytes_, so
  // the second test sends it to the decoder instead of leaving the tile blank.
  if (bytes == decodedBytes_ && !decodedBytes_.empty()) return;
  // Recorded before the decode starts, so the same bytes reported again meanwhile don't start a
  // second one.
  decodedBytes_ = bytes;
  spawn(decodeOnto(weak_.weakRef(), bytes, isSvgImageUri(path_), KitIcon::openInFull), "attachment thumbnail decode");
}

InlineImageThumbnail::InlineImageThumbnail(std::string image, InlineImageSource source, std::vector<std::string> gallery,
                                           ImagePreviewServices services, std::function<AppTheme()> theme)
    : AttachmentSquare(std::move(theme)),
      image_(std::move(image)),
      source_(std::move(source)),
      gallery_(std::move(gallery)),
      services_(std::move(services)) {
  set_name("chat-inline-image-thumbnail");
  setOnTap([this] {
    if (gallery_.empty()) {
      openInlineImageGallery(*this, {image_}, 0, services_);
      return;
    }
    // Finds where the gallery should open: for a, b, c and image b this gives 1. The first of
    // equal entries wins, and an image not in the gallery opens it at the start.
    std::size_t at = 0;
    for (std::size_t i = 0; i < gallery_.size(); ++i) {
      if (gallery_[i] == image_) {
        at = i;
        break;
      }
    }
    openInlineImageGallery(*this, gallery_, at, services_);
  });
  if (!source_.isWeb()) {
    spawn(decodeOnto(weak_.weakRef(), source_.bytes, source_.svg, std::nullopt), "attachment thumbnail decode");
    return;
  }
  // Stands in until the web image arrives, and stays when there is no container to load it
  // through.
  face().setGlyph(KitIcon::publicWeb);
  if (!services_.container) return;
  webLoads_ = services_.container->read(webImageLoadsProvider);
  webListening_ = webLoads_->addListener([this] { followWebImage(); });
  // Called once directly, since the image may already be loaded with no further change to report.
  followWebImage();
}

InlineImageThumbnail::~InlineImageThumbnail() = default;

void InlineImageThumbnail::followWebImage() {
  const WebImageLoad load = webLoads_->stateOf(source_.webUri);
  setLoading(load.phase == WebImagePhase::loading);
  if (load.phase == WebImagePhase::loaded && load.image) face().setImage(load.image);
  // on_draw() prefers an image, so this shows only if none was set before the failure.
  if (load.phase == WebImagePhase::failed) face().setGlyph(KitIcon::brokenImage);
}

HostFileChip::HostFileChip(std::string path, std::function<AppTheme()> theme) : path_(std::move(path)) {
  const AppTheme look = theme();
  name_.set_text(lastPathSegment(path_));
  setLabelAttributes(name_, KitTextStyle{look.fontFamily, 13, 500, 0}, look.colorScheme.onSurface);
  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  name_.set_single_line_mode(true);
  name_.set_xalign(0);
  styleGlyph(glyph_, KitIcon::insertDriveFile, 16, look.colorScheme.onSurfaceVariant);
  row_.pack_start(glyph_, Gtk::PACK_SHRINK);
  row_.pack_start(name_, Gtk::PACK_EXPAND_WIDGET);
  auto* frame = chipFrame(row_, look);
  add(*frame);
  setOnTap([this] {
    // Looked up at the moment of the tap, so the chip uses the scope it sits in then.
    auto* scope = FilePathLinkScope::maybeOf(*this);
    if (scope && scope->callbacks().openPath) scope->callbacks().openPath(path_, std::nullopt, FilePathOpenOptions{});
  });
  show_all();
}

bool HostFileChip::tappable() const {
  auto* scope = FilePathLinkScope::maybeOf(*this);
  return scope && scope->callbacks().openPath;
}

void HostFileChip::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Both sizes are capped, so the minimum can't exceed the natural width: a natural width of 300
  // becomes 220, while 150 stays as it is.
  AttachmentTapTarget::get_preferred_width_vfunc(minimum, natural);
  // Past its widest the name ends in "…".
  minimum = std::min(minimum, kFileChipMostWidth);
  natural = std::min(natural, kFileChipMostWidth);
}

void HostFileChip::on_map() {
  AttachmentTapTarget::on_map();
  // The constructor runs before the chip has a parent, so its link scope can be found, and focus
  // granted, only once it is in place.
  refreshTappable();
}

OfflineImageChip::OfflineImageChip(const L10nContext& l10n, std::function<AppTheme()> theme) {
  const AppTheme look = theme();
  // Glyph and text share this fainter colour, and the chip has no tap handler.
  const Argb dim = withOpacity(look.colorScheme.onSurfaceVariant, 0.8);
  styleGlyph(glyph_, KitIcon::image, 16, dim);
  label_.set_text(std::string(l10n.l10n()->chatImageOffline()));
  setLabelAttributes(label_, KitTextStyle{look.fontFamily, 12, 400, 0}, dim);
  row_.pack_start(glyph_, Gtk::PACK_SHRINK);
  row_.pack_start(label_, Gtk::PACK_SHRINK);
  pack_start(*chipFrame(row_, look), Gtk::PACK_SHRINK);
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
  show_all();
}

AttachmentOverflowTile::AttachmentOverflowTile(std::int64_t count, std::function<void()> onTap,
                                               std::function<AppTheme()> theme)
    : AttachmentSquare(std::move(theme)) {
  set_name("attachment-overflow-tile");
  // A count of 5 reads +5. The face shows it because this tile sets neither an image nor a glyph,
  // which would be drawn in its place.
  face().setText("+" + std::to_string(count));
  setOnTap(std::move(onTap));
}

}  // namespace vessa::ui
