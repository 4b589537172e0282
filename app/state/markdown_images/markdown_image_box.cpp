/*
 * Measures, paints and handles taps for images in markdown, with a shared frame for caption, ratio
 * and label around a picture that each kind of box supplies. The base class asks for the picture's
 * natural size, fits it to the width, and then has it painted in the resulting rectangle. Data
 * images decode on the worker pool and have no size until that succeeds. Web images follow the
 * phase of their load and show a card until the picture is there. Both call `changed()` when a new
 * picture or phase alters what they show.
 */
#include "state/markdown_images/markdown_image_box.h"

#include <algorithm>
#include <cmath>

#include "core/async/task.h"
#include "core/async/worker_pool.h"
#include "domain/markdown_images/markdown_image_uri.h"
#include "state/kit/kit_paint.h"

namespace vessa {
namespace {

constexpr double kCaptionGap = 4;
constexpr double kCaptionScale = 0.86;
constexpr double kCardWidth = 280;
constexpr double kCardRadius = 8;
constexpr double kPictureRadius = 6;
constexpr double kCardPad = 12;
constexpr double kCardPadY = 8;
constexpr double kCardIconSize = 20;
constexpr double kCardLineGap = 2;
constexpr double kCardHeight = 56;
constexpr double kMinimumLabelRoom = 48;
constexpr Argb kDefaultText = 0xFF1F1F1F;

// Fields the markdown style leaves open fall back to size 14 and weight 400; the scale applies to
// the fallback size too.
KitTextStyle kitStyleOf(const MarkdownTextStyle& style, double scale) {
  KitTextStyle kit;
  if (style.family) kit.family = *style.family;
  kit.size = style.size.value_or(14) * scale;
  kit.weight = style.weight.value_or(400);
  return kit;
}

// Used for measuring and for painting, so that the caption wraps the same way in both for the same
// width. It takes at most three lines.
KitText captionText(cairo_t* cr, const MarkdownImageFrame& frame, double width) {
  KitText text(cr, frame.caption, kitStyleOf(frame.paragraphStyle, kCaptionScale));
  text.setWidth(width, 3);
  text.setCentered();
  return text;
}

// Scaled down to fit `width` and the height cap, never up.
MarkdownBoxSize fitted(MarkdownBoxSize picture, double width) {
  // An empty picture stays empty; this check also keeps the divisions below from dividing by zero.
  if (picture.width <= 0 || picture.height <= 0) return {};
  double scale = std::min(1.0, kMarkdownImageMaxHeight / picture.height);
  // With an infinite or non-positive width only the height cap limits the picture.
  if (std::isfinite(width) && width > 0) scale = std::min(scale, width / picture.width);
  return MarkdownBoxSize{picture.width * scale, picture.height * scale};
}

// A card is 280 wide unless less is available: 200 gives 200, while an infinite or non-positive
// width gives the full 280.
double cardWidth(double available) {
  return std::isfinite(available) && available > 0 ? std::min(available, kCardWidth) : kCardWidth;
}

}  // namespace

// With a ratio and a finite width the box takes that share of the width, and the picture is fitted
// into it. A picture of 800 by 400 at ratio 0.5 in 600 gives a box 300 wide and a picture 150
// high, if the height cap allows it. Without a ratio the box is as wide as the fitted picture. No
// picture means no size at all, even when there is a caption.
MarkdownBoxSize MarkdownImageBox::measure(double available) const {
  const MarkdownBoxSize picture = pictureSize(available);
  if (picture.width <= 0 || picture.height <= 0) return {};
  double width = 0;
  if (frame_.ratio && std::isfinite(available)) {
    width = std::clamp(frame_.ratio->ratio, 0.05, 1.0) * available;
  } else {
    width = fitted(picture, available).width;
  }
  const MarkdownBoxSize shown = fitted(picture, width);
  return MarkdownBoxSize{width, shown.height + captionHeight(width)};
}

double MarkdownImageBox::captionHeight(double width) const {
  if (frame_.caption.empty() || width <= 0) return 0;
  // Measuring happens outside painting, where no cairo context is at hand, so the text is laid out
  // on a scratch one.
  ScratchContext scratch;
  return kCaptionGap + captionText(scratch.cr, frame_, width).height();
}

KitRect MarkdownImageBox::pictureRect(const KitRect& bounds) const {
  const MarkdownBoxSize shown = fitted(pictureSize(bounds.width), bounds.width);
  // Centred across the bounds and flush with their top: a picture 400 wide in bounds of 600 starts
  // 100 in. The caption goes in the space below.
  return KitRect{bounds.x + (bounds.width - shown.width) / 2, bounds.y, shown.width, shown.height};
}

void MarkdownImageBox::paint(cairo_t* cr, const KitRect& bounds) const {
  const KitRect picture = pictureRect(bounds);
  if (picture.width <= 0 || picture.height <= 0) return;
  // `paintPicture` may leave a clip and a changed matrix behind; the caption has to be drawn
  // without either.
  cairo_save(cr);
  paintPicture(cr, picture);
  cairo_restore(cr);
  if (frame_.caption.empty()) return;
  const KitText caption = captionText(cr, frame_, bounds.width);
  const Argb color = frame_.paragraphStyle.color.value_or(kDefaultText);
  caption.paint(cr, bounds.x, picture.y + picture.height + kCaptionGap, color, 0.7);
}

// An empty label counts as none.
std::optional<std::string> MarkdownImageBox::accessibleLabel() const {
  if (frame_.semanticsLabel && !frame_.semanticsLabel->empty()) return frame_.semanticsLabel;
  return std::nullopt;
}

// The picture gets the tap first, and only a tap it doesn't take reaches the ratio picker. A web
// image that is loading or loaded therefore lets the picker have it. The result tells whether
// anything handled the tap.
bool MarkdownImageBox::tap(const MarkdownBoxTap& tap) {
  if (contentClickable() && tapPicture(tap, KitRect{})) return true;
  if (!frame_.pickRatio) return false;
  frame_.pickRatio(tap);
  return true;
}

MarkdownDataImageBox::MarkdownDataImageBox(std::string bytes, bool svg, MarkdownImageFrame frame)
    : MarkdownImageBox(std::move(frame)) {
  auto decode = [bytes = std::move(bytes), svg] { return decodeMarkdownImage(bytes, svg); };
  // This coroutine lambda captures nothing on purpose: it outlives the constructor's local
  // `finish`, so what it needs must come in as parameters, which live in the coroutine's frame.
  auto finish = [](WeakRef<MarkdownDataImageBox> self,
                   Task<std::optional<DecodedMarkdownImage>> decoding) -> Task<void> {
    auto decoded = co_await std::move(decoding);
    // The box may be destroyed while the decode runs; nothing of it may be touched before this
    // check.
    if (!self) co_return;
    self->decoding_ = false;
    // A failed decode leaves `image_` unset, so the box keeps its zero size.
    if (!decoded) co_return;
    self->image_ = std::make_shared<const DecodedMarkdownImage>(std::move(*decoded));
    self->changed();
  };
  spawn(finish(weak_.weakRef(), WorkerPool::shared().run(std::move(decode))), "markdown image decode");
}

MarkdownBoxSize MarkdownDataImageBox::pictureSize(double) const {
  if (!image_) return {};
  return MarkdownBoxSize{image_->width, image_->height};
}

namespace {

// Leaves its clip and matrix on the context, so the caller must save and restore around it. The
// clip is set before the move and scale because the rectangle is in the caller's coordinates.
void paintDecodedPicture(cairo_t* cr, const DecodedMarkdownImage& image, const KitRect& rect, double radius) {
  roundedRectangle(cr, rect, radius);
  cairo_clip(cr);
  cairo_translate(cr, rect.x, rect.y);
  cairo_scale(cr, rect.width / image.width, rect.height / image.height);
  cairo_set_source_surface(cr, image.surface.get(), 0, 0);
  // The filter belongs to the source pattern, so it can only be set once the surface has been made
  // the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
}

}  // namespace

void MarkdownDataImageBox::paintPicture(cairo_t* cr, const KitRect& rect) const {
  if (image_) paintDecodedPicture(cr, *image_, rect, 0);
}

// The parameters are moved from, so `host_` is derived from the member `uri_`, which must
// therefore be declared before it; the body uses `loads_` for the same reason. The listener
// captures `this` and must not be called after the box is gone.
MarkdownWebImageBox::MarkdownWebImageBox(std::string uri, std::string label, std::shared_ptr<WebImageLoads> loads,
                                         std::function<void()> open, MarkdownWebImageTexts texts,
                                         MarkdownImageFrame frame)
    : MarkdownImageBox(std::move(frame)),
      uri_(std::move(uri)),
      label_(std::move(label)),
      host_(webImageHost(uri_)),
      loads_(std::move(loads)),
      open_(std::move(open)),
      texts_(std::move(texts)) {
  listening_ = loads_->addListener([this] { changed(); });
}

MarkdownWebImageBox::~MarkdownWebImageBox() = default;

// The order matters: the first text is the title or label, the second says what a tap does. The
// failed phase must return at least one text, because the layout code reads the first without
// checking.
std::vector<std::string> MarkdownWebImageBox::shownTexts() const {
  switch (state().phase) {
    case WebImagePhase::notAsked:
      return {host_.empty() ? label_ : host_, texts_.tapToLoad};
    case WebImagePhase::loading:
      return {texts_.loading};
    case WebImagePhase::failed:
      if (open_) return {label_, texts_.couldNotLoadOpen};
      return {label_};
    case WebImagePhase::loaded:
      return {};
  }
  return {};
}

// Gives the picture's own size once loaded and a card's size before that. The loaded phase relies
// on `image` being set.
MarkdownBoxSize MarkdownWebImageBox::pictureSize(double available) const {
  const WebImageLoad load = state();
  switch (load.phase) {
    case WebImagePhase::loaded:
      return MarkdownBoxSize{load.image->width, load.image->height};
    case WebImagePhase::loading:
      return MarkdownBoxSize{cardWidth(available), 36};
    case WebImagePhase::notAsked:
      return MarkdownBoxSize{cardWidth(available), kCardHeight};
    case WebImagePhase::failed: {
      // A label on two lines may make the row taller.
      ScratchContext scratch;
      const double width = cardWidth(available);
      const auto lines = cardLines(scratch.cr, load.phase, width);
      // Two label lines that together measure 44 need 44 + 16 = 60, more than the usual 56; a
      // single line normally stays at 56.
      return MarkdownBoxSize{width, std::max(kCardHeight, lines[0].height() + 2 * kCardPadY)};
    }
  }
  return {};
}

// Must agree with `tapPicture`: it is true in just the phases where that method acts. A failed
// image counts only when there is something to open.
bool MarkdownWebImageBox::contentClickable() const {
  const WebImagePhase phase = state().phase;
  return phase == WebImagePhase::notAsked || (phase == WebImagePhase::failed && open_);
}

// The first tap starts the load. After a failure a tap opens the image through `open_` and doesn't
// try the load again.
bool MarkdownWebImageBox::tapPicture(const MarkdownBoxTap&, const KitRect&) {
  switch (state().phase) {
    case WebImagePhase::notAsked:
      loads_->load(uri_);
      return true;
    case WebImagePhase::failed:
      if (!open_) return false;
      open_();
      return true;
    default:
      return false;
  }
}

void MarkdownWebImageBox::paintPicture(cairo_t* cr, const KitRect& rect) const {
  const WebImageLoad load = state();
  const Argb text = frame().paragraphStyle.color.value_or(kDefaultText);
  if (load.phase == WebImagePhase::loaded) {
    paintDecodedPicture(cr, *load.image, rect, kPictureRadius);
    return;
  }
  const KitTextStyle style = kitStyleOf(frame().paragraphStyle, 0.9);
  roundedRectangle(cr, rect, kCardRadius);
  setSourceArgb(cr, text, 0.06);
  cairo_fill(cr);
  strokeRoundedBorder(cr, rect, kCardRadius, withOpacity(text, 0.18), 1);
  constexpr double pad = kCardPad;
  if (load.phase == WebImagePhase::loading) {
    // A ring: full when the fraction is unknown, else the part received.
    const double radius = 7;
    const double cx = rect.x + pad + radius;
    const double cy = rect.y + rect.height / 2;
    cairo_set_line_width(cr, 2);
    setSourceArgb(cr, text, 0.2);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_stroke(cr);
    setSourceArgb(cr, text, 0.8);
    // An unknown fraction draws a quarter turn. The arc starts at the top and runs clockwise, so
    // 0.5 ends at the bottom.
    const double sweep = load.fraction ? *load.fraction : 0.25;
    cairo_arc(cr, cx, cy, radius, -M_PI / 2, -M_PI / 2 + 2 * M_PI * sweep);
    cairo_stroke(cr);
    KitText line(cr, texts_.loading, style);
    // Takes off the ring's diameter and three paddings, at the left, after the ring and at the
    // right: 280 - 36 - 14 leaves 230.
    line.setWidth(rect.width - 3 * pad - 2 * radius, 1);
    line.paint(cr, cx + radius + pad, cy - line.height() / 2, text, 0.6);
    return;
  }
  KitText icon = KitText::icon(cr, shownIcon().value_or(KitIcon::cloudOff), kCardIconSize);
  icon.paint(cr, rect.x + pad, rect.y + (rect.height - icon.height()) / 2, text, 0.6);
  // Text starts after the padding, the icon and another padding, 44 in from the card's edge;
  // `cardLines` counts on the same layout for its room.
  const double left = rect.x + 2 * pad + kCardIconSize;
  const auto lines = cardLines(cr, load.phase, rect.width);
  if (load.phase == WebImagePhase::failed) {
    // One row: the dimmed label, then the action at the end in the link
    // colour.
    lines[0].paint(cr, left, rect.y + (rect.height - lines[0].height()) / 2, text, 0.6);
    if (lines.size() > 1) {
      const KitText& action = lines[1];
      action.paint(cr, rect.x + rect.width - pad - action.width(), rect.y + (rect.height - action.height()) / 2,
                   frame().linkColor);
    }
    return;
  }
  // The host above what a tap does.
  double y = rect.y + kCardPadY;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].paint(cr, left, y, text, i == 0 ? 0.6 : 1);
    y += lines[i].height() + kCardLineGap;
  }
}

std::optional<KitIcon> MarkdownWebImageBox::shownIcon() const {
  switch (state().phase) {
    case WebImagePhase::notAsked:
      return KitIcon::cloudOff;
    case WebImagePhase::failed:
      return KitIcon::brokenImage;
    default:
      return std::nullopt;
  }
}

// `phase` decides only how the lines are laid out, while the texts come from the current state, so
// callers must pass the current phase. A 280 wide card leaves 280 - 36 - 20 = 224 for text.
std::vector<KitText> MarkdownWebImageBox::cardLines(cairo_t* cr, WebImagePhase phase, double cardWidth) const {
  const KitTextStyle style = kitStyleOf(frame().paragraphStyle, 0.9);
  const double room = cardWidth - 3 * kCardPad - kCardIconSize;
  const auto texts = shownTexts();
  std::vector<KitText> lines;
  for (const auto& shown : texts) lines.emplace_back(cr, shown, style);
  if (phase == WebImagePhase::failed) {
    // The action keeps its one line; the label wraps beside it, at most
    // twice.
    double labelRoom = room;
    if (lines.size() > 1) {
      // Caps the action so that a long one can't take the whole row. With room 224, a natural
      // width of 300 is set to 176 + 1 = 177; if it fills that, the label gets 224 - 177 - 12 =
      // 35.
      lines[1].setWidth(std::min(lines[1].width(), room - kMinimumLabelRoom) + 1, 1);
      labelRoom -= lines[1].width() + kCardPad;
    }
    // On a narrow card the room left can fall to zero or below; the label still gets a positive
    // width.
    lines[0].setWidth(std::max(1.0, labelRoom), 2);
    return lines;
  }
  for (auto& line : lines) line.setWidth(room, 1);
  return lines;
}

}  // namespace vessa
