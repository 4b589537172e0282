#include "ui/setup_assistant/centred_wrap_row.h"

#include <algorithm>

namespace vessa::ui {

CentredWrapRow::CentredWrapRow(const std::vector<Gtk::Widget*>& children, int gap) : children_(children), gap_(gap) {
  set_has_window(false);
  for (auto* child : children_) child->set_parent(*this);
}

CentredWrapRow::~CentredWrapRow() {
  for (auto* child : children_) {
    if (child) child->unparent();
  }
}

void CentredWrapRow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  int count = 0;
  for (auto* child : shown()) {
    int childMinimum = 0, childNatural = 0;
    child->get_preferred_width(childMinimum, childNatural);
    minimum = std::max(minimum, childMinimum);
    natural += childNatural + (count++ > 0 ? gap_ : 0);
  }
}

void CentredWrapRow::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = place(width, false);
}

void CentredWrapRow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int widthMinimum = 0, widthNatural = 0;
  get_preferred_width_vfunc(widthMinimum, widthNatural);
  get_preferred_height_for_width_vfunc(widthNatural, minimum, natural);
}

void CentredWrapRow::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void CentredWrapRow::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  origin_ = {allocation.get_x(), allocation.get_y()};
  place(allocation.get_width(), true);
}

void CentredWrapRow::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // A copy: the callback may remove the child it is given.
  const auto children = children_;
  for (auto* child : children) {
    if (child) callback(child->gobj(), data);
  }
}

void CentredWrapRow::on_remove(Gtk::Widget* child) {
  std::replace(children_.begin(), children_.end(), child, static_cast<Gtk::Widget*>(nullptr));
  if (child) child->unparent();
}

std::vector<Gtk::Widget*> CentredWrapRow::shown() const {
  std::vector<Gtk::Widget*> visible;
  for (auto* child : children_) {
    if (child && child->get_visible()) visible.push_back(child);
  }
  return visible;
}

int CentredWrapRow::place(int width, bool allocate) const {
  struct Item {
    Gtk::Widget* widget;
    int width;
    int height;
  };
  std::vector<std::vector<Item>> lines(1);
  int lineWidth = 0;
  for (auto* child : shown()) {
    int minimum = 0, natural = 0, heightMinimum = 0, heightNatural = 0;
    child->get_preferred_width(minimum, natural);
    const int childWidth = std::max(minimum, std::min(natural, width));
    child->get_preferred_height_for_width(childWidth, heightMinimum, heightNatural);
    if (!lines.back().empty() && lineWidth + gap_ + childWidth > width) {
      lines.emplace_back();
      lineWidth = 0;
    }
    lineWidth += (lines.back().empty() ? 0 : gap_) + childWidth;
    lines.back().push_back({child, childWidth, heightNatural});
  }
  int y = 0;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    int used = -gap_, height = 0;
    for (const auto& item : line) {
      used += item.width + gap_;
      height = std::max(height, item.height);
    }
    if (allocate) {
      int x = std::max(0, (width - used) / 2);
      for (const auto& item : line) {
        Gtk::Allocation box(origin_.first + x, origin_.second + y + (height - item.height) / 2, item.width,
                            item.height);
        item.widget->size_allocate(box);
        x += item.width + gap_;
      }
    }
    y += height + gap_;
  }
  return std::max(0, y - gap_);
}

}  // namespace vessa::ui
