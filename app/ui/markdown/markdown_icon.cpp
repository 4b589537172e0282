/*
 * Draws one markdown icon as a widget without a window of its own. Both preferred sizes are the
 * style's size rounded up, and drawing centres the unrounded square in whatever was allocated.
 */
#include "ui/markdown/markdown_icon.h"

#include <cmath>

namespace vessa::ui {

MarkdownIcon::MarkdownIcon(MarkdownIconStyle style) : Glib::ObjectBase("VessaMarkdownIcon"), style_(style) {
  set_has_window(false);
}

void MarkdownIcon::setStyle(MarkdownIconStyle style) {
  if (style == style_) return;
  // Compared before the assignment below replaces the old size. A change that keeps the size
  // leaves the layout alone and only repaints.
  const bool resized = style.size != style_.size;
  style_ = style;
  if (resized) {
    queue_resize();
  } else {
    queue_draw();
  }
}

void MarkdownIcon::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(style_.size));
}

void MarkdownIcon::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(style_.size));
}

void MarkdownIcon::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  // The drop paints below the allocation; the clip lets it show there.
  Gtk::Allocation clip = allocation;
  clip.set_height(allocation.get_height() + static_cast<int>(std::ceil(markdownIconDrop)));
  set_clip(clip);
}

bool MarkdownIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // A size of 14.5 asks for 15, so in that allocation the icon starts at 0.25.
  const double x = (get_allocated_width() - style_.size) / 2;
  const double y = (get_allocated_height() - style_.size) / 2;
  paintMarkdownIcon(cr->cobj(), style_, x, y);
  return true;
}

}  // namespace vessa::ui
