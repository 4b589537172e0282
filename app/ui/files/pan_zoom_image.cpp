#include "ui/files/pan_zoom_image.h"

#include <cmath>

#include "core/async/task.h"
#include "core/async/worker_pool.h"
#include "state/kit/kit_paint.h"
#include "ui/kit_input/activation_keys.h"

namespace vessa::ui {

namespace {

constexpr double kGlyphSize = 48;
constexpr double kWheelStep = 1.1;
// A press that moved further than this was a drag, not a tap.
constexpr double kTapSlop = 8;

Task<void> showDecoded(Task<std::optional<DecodedMarkdownImage>> decoding, std::function<PanZoomImage*()> target) {
  auto decoded = co_await std::move(decoding);
  auto* picture = target();
  if (picture == nullptr) co_return;
  if (decoded) {
    picture->setImage(std::make_shared<const DecodedMarkdownImage>(std::move(*decoded)));
  } else {
    picture->setBroken();
  }
}

}  // namespace

void decodeIntoPicture(std::string bytes, bool svg, std::function<PanZoomImage*()> target) {
  auto work = [bytes = std::move(bytes), svg] { return decodeMarkdownImage(bytes, svg); };
  spawn(showDecoded(WorkerPool::shared().run(std::move(work)), std::move(target)), "image decode");
}

PanZoomImage::PanZoomImage(std::function<AppTheme()> theme, double minScale, double maxScale)
    : theme_(std::move(theme)), model_(minScale, maxScale) {
  set_can_focus(true);
  set_hexpand(true);
  set_vexpand(true);
  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
             Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK | Gdk::TOUCH_MASK);

  pinch_ = Gtk::GestureZoom::create(*this);
  pinch_->signal_begin().connect([this](GdkEventSequence*) { pinchScale_ = 1; });
  pinch_->signal_scale_changed().connect([this](double scale) {
    if (pinchScale_ <= 0 || scale <= 0) return;
    double x = get_allocated_width() / 2.0, y = get_allocated_height() / 2.0;
    pinch_->get_bounding_box_center(x, y);
    zoomBy(scale / pinchScale_, x, y);
    pinchScale_ = scale;
  });

  drag_ = Gtk::GestureDrag::create(*this);
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->signal_drag_begin().connect([this](double, double) {
    dragX_ = 0;
    dragY_ = 0;
  });
  drag_->signal_drag_update().connect([this](double dx, double dy) {
    if (!dragPans_) return;
    panBy(dx - dragX_, dy - dragY_);
    dragX_ = dx;
    dragY_ = dy;
  });

  press_ = Gtk::GestureMultiPress::create(*this);
  press_->set_button(GDK_BUTTON_PRIMARY);
  press_->signal_pressed().connect([this](int, double x, double y) {
    pressX_ = x;
    pressY_ = y;
    grab_focus();
  });
  press_->signal_released().connect([this](int, double x, double y) {
    if (std::hypot(x - pressX_, y - pressY_) > kTapSlop) return;
    if (onActivate_) onActivate_();
  });
}

PanZoomImage::~PanZoomImage() = default;

void PanZoomImage::setImage(std::shared_ptr<const DecodedMarkdownImage> image) {
  if (!image) return;
  image_ = std::move(image);
  broken_ = false;
  model_.setContent(image_->width, image_->height);
  queue_draw();
}

void PanZoomImage::setBroken() {
  image_.reset();
  broken_ = true;
  message_.clear();
  queue_draw();
}

void PanZoomImage::setMessage(std::string message) {
  message_ = std::move(message);
  queue_draw();
}

void PanZoomImage::setDragPans(bool pans) {
  dragPans_ = pans;
  drag_->set_propagation_phase(pans ? Gtk::PHASE_BUBBLE : Gtk::PHASE_NONE);
}

void PanZoomImage::zoomBy(double factor, double focusX, double focusY) {
  model_.zoomBy(factor, focusX, focusY);
  queue_draw();
}

void PanZoomImage::panBy(double dx, double dy) {
  model_.panBy(dx, dy);
  queue_draw();
}

void PanZoomImage::resetZoom() {
  model_.reset();
  queue_draw();
}

void PanZoomImage::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  model_.setViewport(allocation.get_width(), allocation.get_height());
}

bool PanZoomImage::on_scroll_event(GdkEventScroll* event) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return false;
  double factor = 1;
  if (event->direction == GDK_SCROLL_UP) factor = kWheelStep;
  if (event->direction == GDK_SCROLL_DOWN) factor = 1 / kWheelStep;
  // Smooth deltas are about one per notch, upwards negative.
  if (event->direction == GDK_SCROLL_SMOOTH) factor = std::pow(kWheelStep, -event->delta_y);
  zoomBy(factor, event->x, event->y);
  return true;
}

bool PanZoomImage::on_key_press_event(GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      model_.zoomIn();
      queue_draw();
      return true;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      model_.zoomOut();
      queue_draw();
      return true;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      resetZoom();
      return true;
    default:
      break;
  }
  if (isActivationKey(event->keyval) && onActivate_) {
    onActivate_();
    return true;
  }
  return Gtk::DrawingArea::on_key_press_event(event);
}

bool PanZoomImage::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const AppTheme theme = theme_();
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  if (image_ && image_->surface && image_->width > 0 && image_->height > 0) {
    const auto rect = model_.pictureRect();
    cairo_save(cr);
    cairo_translate(cr, rect.x, rect.y);
    cairo_scale(cr, rect.width / image_->width, rect.height / image_->height);
    cairo_set_source_surface(cr, image_->surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
  }
  const Argb colour = theme.colorScheme.onSurfaceVariant;
  auto glyph = KitText::icon(cr, broken_ ? KitIcon::brokenImage : KitIcon::image, kGlyphSize);
  double top = (height - glyph.height()) / 2;
  std::optional<KitText> line;
  if (!message_.empty()) {
    line.emplace(cr, message_, KitTextStyle{theme.fontFamily, 14, 400, 0});
    line->setWidth(std::max(1.0, width - 32));
    line->setCentered();
    top -= (line->height() + 8) / 2;
  }
  glyph.paint(cr, (width - glyph.width()) / 2, top, colour);
  if (line) line->paint(cr, 16, top + glyph.height() + 8, colour);
  return true;
}

}  // namespace vessa::ui
