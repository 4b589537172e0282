/*
 * Shows images from tool calls in framed tiles. ToolImageFrame holds the state (picture, error
 * text, broken flag, spinner), and its ImageFace child reads that state back whenever it measures
 * or draws, so a new picture or error ends in a queued resize. ImagePreviewTile feeds a frame from
 * a provider subscription and InlineImageFrame from bytes it is given; both go through showBytes,
 * which decodes in a coroutine and applies the result only if the frame still exists.
 * InlineImagesTile subscribes on the first tap and swaps its children when a new value changes
 * what it shows.
 */
#include "ui/tool_cards/tool_card_images.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>

#include "core/base/errors.h"
#include "domain/markdown_images/markdown_image_uri.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat_bubbles/bubble_attachments_model.h"
#include "state/kit/kit_paint.h"
#include "ui/chat_bubbles/chat_image_preview.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/outlined_clip_box.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {

namespace {

constexpr double kFrameRadius = 8;
constexpr double kSpinnerSize = 20;
constexpr int kSpinnerPeriodMs = 1200;

// A colour of 0 counts as not set, so a scheme without the container tone falls back to its plain
// surface.
Argb boxColor(const ColorScheme& scheme) {
  return scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest : scheme.surface;
}

Argb mutedColor(const ColorScheme& scheme) { return withOpacity(scheme.onSurface, 0.6); }

KitTextStyle bodySmall(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 12, 400, 0}; }

// Paints the frame and whatever the tile shows inside it.
class ImageFace : public Gtk::DrawingArea {
 public:
  // Holds the frame by reference, so the face must not outlive it; it sits in that same frame's
  // overlay.
  explicit ImageFace(const ToolImageFrame& frame) : frame_(frame) { set_hexpand(true); }

 protected:
  // Height for width makes GTK settle the width first, which the picture's height is then worked
  // out from.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = 48;
    natural = 320;
  }
  // Asked without a width, answers for 320, the natural width given above, so that the two natural
  // sizes belong together.
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    get_preferred_height_for_width_vfunc(320, minimum, natural);
  }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    const auto& image = frame_.image();
    if (image && image->width > 0 && image->height > 0) {
      // At width 320 a 1600 by 900 picture asks for 180, while an 800 by 1600 one comes to 640 and
      // is held at 260. The lower bound of 1 keeps the height positive for extremely flat
      // pictures.
      const double fitted = width * static_cast<double>(image->height) / image->width;
      minimum = natural = std::clamp(static_cast<int>(std::ceil(fitted)), 1, kToolImageMaxHeight);
      return;
    }
    // The spinner, the error text and the broken glyph share this fixed height, as does a picture
    // without usable dimensions.
    minimum = natural = kToolImageBoxHeight;
  }

  // Fills the background, then paints at most one of picture, error or glyph. While loading none
  // of them applies, which leaves the middle free for the spinner laid over the face. The error is
  // tested before the broken flag because showError sets both.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    cairo_t* cr = context->cobj();
    const AppTheme theme = frame_.theme();
    const ColorScheme& scheme = theme.colorScheme;
    const KitRect box{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
    cairo_save(cr);
    roundedRectangle(cr, box, kFrameRadius);
    cairo_clip(cr);
    setSourceArgb(cr, boxColor(scheme));
    cairo_paint(cr);
    const auto& image = frame_.image();
    if (image && image->surface && image->width > 0 && image->height > 0) {
      paintPicture(cr, *image, box, scheme);
    } else if (!frame_.errorText().empty()) {
      paintError(cr, box, theme);
    } else if (frame_.broken()) {
      auto glyph = KitText::icon(cr, KitIcon::brokenImage, 22);
      glyph.paint(cr, (box.width - glyph.width()) / 2, (box.height - glyph.height()) / 2, scheme.onSurface, 0.7);
    }
    // Ends the rounded clip first, so that the border's stroke is not cut by it.
    cairo_restore(cr);
    strokeRoundedBorder(cr, box, kFrameRadius, withOpacity(scheme.onSurface, 0.12), 1);
    return true;
  }

 private:
  static void paintPicture(cairo_t* cr, const DecodedMarkdownImage& image, const KitRect& box,
                           const ColorScheme& scheme) {
    // Contained: the smaller ratio keeps the whole picture inside.
    const double scale = std::min(box.width / image.width, box.height / image.height);
    // The offset is set before the scale, so it counts in box units. An 800 by 1600 picture in a
    // box of 320 by 260 gets scale 0.1625, is 130 wide and starts at x 95. The restore brings back
    // box coordinates for the badge.
    cairo_save(cr);
    cairo_translate(cr, (box.width - image.width * scale) / 2, (box.height - image.height * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    auto badge = KitText::icon(cr, KitIcon::openInFull, 13);
    // A square with 4 of padding on each side of the glyph, placed 6 from the right and bottom
    // edges. A 13 by 13 glyph gives a side of 21, so in a 320 by 180 box the chip starts at 293,
    // 153.
    const double side = std::max(badge.width(), badge.height()) + 8;
    const KitRect chip{box.width - 6 - side, box.height - 6 - side, side, side};
    roundedRectangle(cr, chip, 6);
    setSourceArgb(cr, scheme.scrim != 0 ? scheme.scrim : 0xFF000000, 0.42);
    cairo_fill(cr);
    badge.paint(cr, chip.x + (side - badge.width()) / 2, chip.y + (side - badge.height()) / 2, 0xFFFFFFFF);
  }

  void paintError(cairo_t* cr, const KitRect& box, const AppTheme& theme) const {
    auto glyph = KitText::icon(cr, KitIcon::brokenImage, 18);
    KitText text(cr, frame_.errorText(), bodySmall(theme));
    // Takes off 12 of margin at both ends, the glyph and a gap of 8. With a glyph 18 wide, a 320
    // box leaves 270 for text; at the minimum width of 48 the sum is -2, hence the floor at 0.
    const double room = std::max(0.0, box.width - 24 - glyph.width() - 8);
    text.setWidth(room, 2);
    // Short text is centred together with its glyph; text that fills the room starts at the left
    // margin of 12.
    const double rowWidth = glyph.width() + 8 + std::min(room, text.width());
    const double x = std::max(12.0, (box.width - rowWidth) / 2);
    glyph.paint(cr, x, (box.height - glyph.height()) / 2, theme.colorScheme.onSurface, 0.7);
    text.paint(cr, x + glyph.width() + 8, (box.height - text.height()) / 2, mutedColor(theme.colorScheme));
  }

  const ToolImageFrame& frame_;
};

// The parameters are taken by value so that they live in the coroutine across the wait. The
// callback holds a raw pointer to the frame, so the weak reference has to be tested after the wait
// and before the call.
Task<void> decodeInto(WeakRef<ToolImageFrame> frame, std::string bytes, bool svg,
                      std::function<void(std::shared_ptr<const DecodedMarkdownImage>)> done) {
  auto decoded = co_await decodeAttachmentImage(std::move(bytes), svg);
  if (!frame) co_return;
  done(std::move(decoded));
}

}  // namespace

ToolImageFrame::ToolImageFrame(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
  set_halign(Gtk::ALIGN_FILL);
  set_hexpand(true);
  face_ = Gtk::make_managed<ImageFace>(*this);
  layers_.add(*face_);
  add(layers_);
  show_all();
}

ToolImageFrame::~ToolImageFrame() = default;

void ToolImageFrame::setSpinner(bool on) {
  setCentredSpinner(layers_, spinner_, on, theme_, kSpinnerSize, mutedColor(theme_().colorScheme), kSpinnerPeriodMs);
}

// Drops the picture, the error and the remembered bytes, so the next showBytes decodes even if it
// gets the same bytes again. Without a picture the frame is no longer tappable, which
// refreshTappable passes on.
void ToolImageFrame::showLoading() {
  image_.reset();
  broken_ = false;
  error_.clear();
  decodedBytes_.clear();
  setSpinner(true);
  refreshTappable();
  face_->queue_resize();
}

void ToolImageFrame::showBytes(const std::string& bytes, bool svg) {
  setSpinner(false);
  error_.clear();
  // The test for a picture or broken flag lets empty bytes through on a new frame, where the
  // remembered bytes are empty too and would compare equal.
  if (bytes == decodedBytes_ && (image_ || broken_)) return;
  decodedBytes_ = bytes;
  spawn(decodeInto(weak_.weakRef(), bytes, svg,
                   [this](std::shared_ptr<const DecodedMarkdownImage> decoded) {
                     // Null means the bytes could not be decoded. The flag has to be set before
                     // the pointer is moved from on the next line.
                     broken_ = decoded == nullptr;
                     image_ = std::move(decoded);
                     refreshTappable();
                     face_->queue_resize();
                   }),
        "tool image decode");
}

// Sets the broken flag along with the text, so broken() covers both kinds of failure; with an
// empty text the face falls back to the bare glyph.
void ToolImageFrame::showError(std::string text) {
  setSpinner(false);
  image_.reset();
  broken_ = true;
  error_ = std::move(text);
  refreshTappable();
  face_->queue_resize();
}

void ToolImageFrame::setPictureTap(std::function<void()> onTap) {
  // Keeps a copy because tappable() asks whether there is an action; the copy must come before the
  // move below.
  pictureTap_ = onTap;
  setOnTap(std::move(onTap));
}

ImagePreviewTile::ImagePreviewTile(ProviderContainer& container, std::string hostId, std::string path,
                                   std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), path_(std::move(path)), l10n_(std::move(l10n)), frame_(std::move(theme)) {
  set_name("tool-image-preview-tile");
  pack_start(frame_, Gtk::PACK_SHRINK);
  frame_.setPictureTap([this] { showAgentImagePreview(*this, path_); });
  // The subscription is the last member declared, so it is destroyed before the frame that
  // follow() writes to.
  watching_ = container.listen(
      agentImageProvider(HostImageKey{std::move(hostId), path_}),
      [this](const auto&, const AsyncValue<AgentImageBytes>& image) { follow(image); }, true);
  show_all();
}

// A value is tested first, so a picture wins over an error that comes with it; loading shows only
// when there is neither. Whether it is an SVG is judged from the path, not from the bytes.
void ImagePreviewTile::follow(const AsyncValue<AgentImageBytes>& image) {
  if (image.hasValue()) {
    frame_.showBytes(image.valueOrNull()->imageBytes, isSvgImageUri(path_));
  } else if (image.hasError()) {
    frame_.showError(agentImageErrorText(*l10n_.l10n(), image.error()));
  } else {
    frame_.showLoading();
  }
}

InlineImageFrame::InlineImageFrame(const GrokDecodedImage& image, std::function<AppTheme()> theme)
    : ToolImageFrame(std::move(theme)) {
  set_name("tool-inline-image-frame");
  // The tap action owns this copy, so it doesn't depend on the caller's image staying alive.
  const std::string bytes = image.bytes;
  setPictureTap([this, bytes] { showInlineImagePreview(*this, bytes); });
  // An image without a MIME type is decoded as a non-SVG; "image/svg+xml" would match.
  showBytes(image.bytes, image.mimeType && image.mimeType->find("svg") != std::string::npos);
}

ToolStatusRow::ToolStatusRow(KitIcon leading, Argb leadingColor, const std::string& text,
                             const std::optional<std::string>& trailing, std::function<void()> onTap,
                             const AppTheme& theme) {
  // The theme comes as a value, not as a source, so the row keeps the colours it was built with.
  set_name("tool-status-row");
  set_halign(Gtk::ALIGN_FILL);
  set_hexpand(true);
  const ColorScheme& scheme = theme.colorScheme;
  setIconGlyph(leading_, leading);
  setLabelAttributes(leading_, KitTextStyle{std::string(kitIconFontFamily), 16, 400, 0}, leadingColor);
  text_.set_text(text);
  setLabelAttributes(text_, bodySmall(theme), mutedColor(scheme));
  text_.set_xalign(0);
  text_.set_line_wrap(true);
  text_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // GTK honours the line limit only with both wrapping and ellipsizing on.
  text_.set_lines(2);
  text_.set_ellipsize(Pango::ELLIPSIZE_END);
  row_.pack_start(leading_, Gtk::PACK_SHRINK);
  row_.pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  if (trailing) {
    trailing_.set_text(*trailing);
    setLabelAttributes(trailing_, KitTextStyle{theme.fontFamily, 12, 600, 0}, scheme.primary);
    row_.pack_start(trailing_, Gtk::PACK_SHRINK);
  }
  row_.set_border_width(8);
  auto* surface = Gtk::make_managed<OutlinedClipBox>(kFrameRadius, boxColor(scheme));
  surface->add(row_);
  add(*surface);
  setOnTap(std::move(onTap));
  setAccessibleName(trailing ? text + " " + *trailing : text);
  show_all();
}

InlineImagesTile::InlineImagesTile(ProviderContainer& container, GrokInlineImageKey key,
                                   std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      key_(std::move(key)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)) {
  set_name("tool-inline-images-tile");
  // Shows the face from before loading without touching the provider. Nothing has been shown yet,
  // so the check for an equal face cannot skip this first build.
  show(nullptr);
}

InlineImagesTile::~InlineImagesTile() = default;

std::function<void()> InlineImagesTile::later(std::function<void()> action) {
  // The action rebuilds the tile and so removes the row being tapped: not
  // from inside the row's own handler.
  return [weak = weak_.weakRef(), action = std::move(action)] {
    Glib::signal_idle().connect_once([weak, action] {
      if (weak) action();
    });
  };
}

void InlineImagesTile::requestLoad() {
  if (loadRequested_) return;
  // Set before listening, so that show() already sees it as true in whichever callback comes
  // first. A second tap queued before the row is replaced stops at the check above.
  loadRequested_ = true;
  watching_ = container_.listen(
      grokInlineImagesProvider(key_),
      [this](const auto&, const AsyncValue<GrokInlineImages>& images) { show(&images); }, true);
}

// Builds nothing itself: the subscription made in requestLoad brings the new states to show().
void InlineImagesTile::retry() { container_.invalidate(grokInlineImagesProvider(key_)); }

void InlineImagesTile::show(const AsyncValue<GrokInlineImages>* images) {
  face_ = inlineImagesTileFace(loadRequested_, images, *l10n_.l10n());
  // The pointer is null until a load has been requested, so it is followed only in the images
  // state.
  const GrokInlineImages* value =
      face_.state == InlineImagesTileState::images ? images->valueOrNull() : nullptr;
  // An equal value keeps the decoded frames.
  if (shown_ == face_ && (value == nullptr || *value == shownImages_)) return;
  shown_ = face_;
  // Outside the images state the copy is emptied, so the bytes of earlier images aren't held on
  // to.
  shownImages_ = value ? *value : GrokInlineImages{};
  for (auto* child : get_children()) remove(*child);
  // Pointed at a child just removed; it stays null in the loading and images states, which have no
  // status row.
  statusRow_ = nullptr;
  const AppTheme theme = theme_();
  const ColorScheme& scheme = theme.colorScheme;
  const Argb brokenColor = withOpacity(scheme.onSurface, 0.7);
  switch (face_.state) {
    case InlineImagesTileState::beforeLoad:
      statusRow_ = Gtk::make_managed<ToolStatusRow>(KitIcon::image, scheme.primary, face_.text, std::nullopt,
                                                    later([this] { requestLoad(); }), theme);
      break;
    case InlineImagesTileState::noImages:
      statusRow_ = Gtk::make_managed<ToolStatusRow>(KitIcon::brokenImage, brokenColor, face_.text, std::nullopt,
                                                    nullptr, theme);
      break;
    case InlineImagesTileState::failed:
      statusRow_ = Gtk::make_managed<ToolStatusRow>(KitIcon::brokenImage, brokenColor, face_.text, face_.trailing,
                                                    later([this] { retry(); }), theme);
      break;
    case InlineImagesTileState::loading: {
      // An empty frame in its loading state, so the wait takes the same fixed box as a picture
      // still being decoded.
      auto* box = Gtk::make_managed<ToolImageFrame>(theme_);
      box->showLoading();
      pack_start(*box, Gtk::PACK_SHRINK);
      break;
    }
    case InlineImagesTileState::images: {
      auto* frames = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
      for (const auto& image : value->images) {
        frames->pack_start(*Gtk::make_managed<InlineImageFrame>(image, theme_), Gtk::PACK_SHRINK);
      }
      pack_start(*frames, Gtk::PACK_SHRINK);
      if (face_.truncatedNote) {
        auto* note = Gtk::make_managed<Gtk::Label>(*face_.truncatedNote);
        setLabelAttributes(*note, bodySmall(theme), mutedColor(scheme));
        note->set_xalign(0);
        note->set_line_wrap(true);
        note->set_lines(2);
        note->set_ellipsize(Pango::ELLIPSIZE_END);
        note->set_margin_top(6);
        pack_start(*note, Gtk::PACK_SHRINK);
      }
      break;
    }
  }
  if (statusRow_) pack_start(*statusRow_, Gtk::PACK_SHRINK);
  show_all();
}

}  // namespace vessa::ui
