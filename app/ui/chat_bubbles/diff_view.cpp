/*
 * Shows a diff as painted rows inside a two-way scroller of capped height. The canvas requests the
 * size of the whole diff, so the scroller has its full range, while drawing covers just the rows
 * in the clip. The view owns the model that the canvas refers to, so the model has to be built
 * first and live as long as the canvas.
 */
#include "ui/chat_bubbles/diff_view.h"

#include <gtkmm/viewport.h>

#include <algorithm>
#include <cmath>

namespace vessa::ui {

DiffLinesCanvas::DiffLinesCanvas(const DiffViewModel& model, const AppTheme& theme)
    : model_(model), colors_(diffColors(theme)) {}

void DiffLinesCanvas::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Measured on the first width request and reused afterwards, so the diff must not change under
  // the canvas.
  if (!width_) width_ = measureDiffWidth(model_);
  minimum = natural = static_cast<int>(std::ceil(*width_));
}

void DiffLinesCanvas::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = diffRowsHeight(model_);
}

bool DiffLinesCanvas::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double left = 0, top = 0, right = 0, bottom = 0;
  cr->get_clip_extents(left, top, right, bottom);
  paintedRows_ = diffRowsBetween(model_, top, bottom);
  paintDiffRows(cr->cobj(), model_, paintedRows_, get_allocated_width(), colors_);
  return true;
}

DiffView::DiffView(std::string diffText, const AppTheme& theme, int maxHeight)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      model_(std::move(diffText)),
      canvas_(model_, theme),
      content_(canvas_),
      handoff_(scroller_) {
  scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  scroller_.set_propagate_natural_height(true);
  // With a cap of 320, rows 90 high give a view 90 high, while rows 900 high give 320 and
  // scrolling.
  scroller_.set_max_content_height(maxHeight);
  // A list around the view may give it only its minimum height: that is
  // as tall as the rows, up to the cap, too.
  scroller_.set_min_content_height(std::min(diffRowsHeight(model_), maxHeight));
  scroller_.add(content_);
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller_.get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  pack_start(handoff_, Gtk::PACK_EXPAND_WIDGET);
}

}  // namespace vessa::ui
