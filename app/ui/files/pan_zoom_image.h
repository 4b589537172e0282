#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/gesturezoom.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "state/files/pan_zoom_model.h"
#include "state/markdown_images/markdown_image_decode.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A picture fitted inside the view that the user zooms (Control and the
// wheel, a pinch, the + - 0 keys) and, once zoomed in, pans by dragging.
// Until it has a picture it shows a centred glyph and an optional line.
class PanZoomImage : public Gtk::DrawingArea {
 public:
  PanZoomImage(std::function<AppTheme()> theme, double minScale, double maxScale);
  ~PanZoomImage() override;

  // The previous picture stays until a new one is given.
  void setImage(std::shared_ptr<const DecodedMarkdownImage> image);
  // The broken-image glyph in place of the picture.
  void setBroken();
  // A line under the glyph while there is no picture, e.g. what a tap does.
  void setMessage(std::string message);
  // A tap, Enter or space; unset, those do nothing.
  void setOnActivate(std::function<void()> onActivate) { onActivate_ = std::move(onActivate); }
  // Off when a gallery above takes the drags and hands pans on.
  void setDragPans(bool pans);
  bool dragPans() const { return dragPans_; }
  void setLimits(double minScale, double maxScale) { model_.setLimits(minScale, maxScale); queue_draw(); }

  const PanZoomModel& model() const { return model_; }
  bool hasImage() const { return image_ != nullptr; }
  bool broken() const { return broken_; }
  void zoomBy(double factor, double focusX, double focusY);
  void panBy(double dx, double dy);
  // Back to the fitted size, in the middle.
  void resetZoom();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_scroll_event(GdkEventScroll* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  std::function<AppTheme()> theme_;
  PanZoomModel model_;
  std::shared_ptr<const DecodedMarkdownImage> image_;
  bool broken_ = false;
  std::string message_;
  std::function<void()> onActivate_;
  Glib::RefPtr<Gtk::GestureZoom> pinch_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  Glib::RefPtr<Gtk::GestureMultiPress> press_;
  double pinchScale_ = 1;
  double pressX_ = 0;
  double pressY_ = 0;
  double dragX_ = 0;
  double dragY_ = 0;
  bool dragPans_ = true;
};

// Decodes an image's bytes on a worker, then shows it (or the broken-image
// glyph) in the picture `target` answers with at that time; nothing when it
// answers none, the view having gone or moved on to other bytes.
void decodeIntoPicture(std::string bytes, bool svg, std::function<PanZoomImage*()> target);

}  // namespace vessa::ui
