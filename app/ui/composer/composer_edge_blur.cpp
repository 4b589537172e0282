/*
 * Renders the widget behind the band into an offscreen image on each draw, then has
 * paintComposerEdgeBlur paint it with the theme's surface colour. The size request fixes the
 * height and leaves the width to the parent. No picture is kept between draws, so each one starts
 * from what `behind` looks like then.
 */
#include "ui/composer/composer_edge_blur.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>

#include "theme/cairo_owned.h"

namespace vessa::ui {

ComposerEdgeBlur::ComposerEdgeBlur(Gtk::Widget& behind, std::function<AppTheme()> theme, double height, double maxBlur)
    : Glib::ObjectBase("VessaComposerEdgeBlur"),
      behind_(behind),
      theme_(std::move(theme)),
      height_(height),
      maxBlur_(maxBlur) {
  set_has_window(false);
  set_can_focus(false);
  set_valign(Gtk::ALIGN_END);
}

void ComposerEdgeBlur::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 0; }

void ComposerEdgeBlur::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(height_));
}

bool ComposerEdgeBlur::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int width = get_allocated_width(), height = get_allocated_height();
  if (width <= 0 || height <= 0) return true;
  // The image has device pixels, the drawing logical ones: at scale 2 a 300 by 40 band gets 600 by
  // 80 pixels.
  const int scale = get_scale_factor();
  CairoSurfacePtr backdrop;
  int x = 0, y = 0;
  // x and y are the band's corner measured in `behind`. If `behind` is unrealized or shares no
  // toplevel with the band, the backdrop stays null and the painter is called without a picture.
  if (behind_.get_realized() && translate_coordinates(behind_, 0, 0, x, y)) {
    backdrop.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale));
    cairo_surface_set_device_scale(backdrop.get(), scale, scale);
    const CairoPtr picture(cairo_create(backdrop.get()));
    // Only the part under the band is painted, however large `behind` is.
    cairo_rectangle(picture.get(), 0, 0, width, height);
    cairo_clip(picture.get());
    // With the band's corner at (0, 500) in `behind`, this moves row 500 to the image's top.
    cairo_translate(picture.get(), -x, -y);
    gtk_widget_draw(behind_.gobj(), picture.get());
  }
  paintComposerEdgeBlur(cr->cobj(), backdrop.get(), width, height, maxBlur_, scale, theme_().colorScheme.surface);
  return true;
}

}  // namespace vessa::ui
