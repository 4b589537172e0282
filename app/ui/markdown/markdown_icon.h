#pragma once

#include <gtkmm/widget.h>

#include "state/markdown/markdown_icon.h"

namespace vessa::ui {

// An icon beside markdown text in a widget row: it takes its size square in
// the layout and paints `markdownIconDrop` lower, past its bottom edge.
class MarkdownIcon : public Gtk::Widget {
 public:
  explicit MarkdownIcon(MarkdownIconStyle style);
  void setStyle(MarkdownIconStyle style);
  const MarkdownIconStyle& style() const { return style_; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  MarkdownIconStyle style_;
};

}  // namespace vessa::ui
