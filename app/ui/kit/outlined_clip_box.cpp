/*
 * Draws background and child inside a rounded clip, then the border on top.
 */
#include "ui/kit/outlined_clip_box.h"

#include "state/kit/kit_paint.h"

namespace vessa::ui {

OutlinedClipBox::OutlinedClipBox(double borderRadius, std::optional<Argb> color, std::optional<BorderSide> border)
    : radius_(borderRadius), color_(color), border_(border) {
  // Without a window of its own the box draws on its parent's, so the corners show what lies
  // behind.
  set_visible_window(false);
}

bool OutlinedClipBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto* raw = cr->cobj();
  const KitRect box{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
  cr->save();
  roundedRectangle(raw, box, radius_);
  cr->clip();
  if (color_) {
    setSourceArgb(raw, *color_);
    cr->paint();
  }
  Gtk::EventBox::on_draw(cr);
  cr->restore();
  // After the restore, so the clip does not cut the stroke.
  if (border_) strokeRoundedBorder(raw, box, radius_, border_->color, border_->width);
  return true;
}

}  // namespace vessa::ui
