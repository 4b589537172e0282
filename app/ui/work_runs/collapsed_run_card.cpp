/*
 * Shows a button as one painted row and sizes it to match: the label is fixed at construction,
 * while the theme is asked for again at each draw and measure, so both use the current one.
 */
#include "ui/work_runs/collapsed_run_card.h"

#include <cmath>

#include "state/work_runs/collapsed_run_card_face.h"

namespace vessa::ui {

CollapsedRunCard::CollapsedRunCard(int hiddenCount, std::function<void()> onTap, std::function<AppTheme()> theme,
                                   const L10nContext& l10n)
    : text_(l10n.l10n()->chatShowMoreSteps(hiddenCount)), onTap_(std::move(onTap)), theme_(std::move(theme)) {
  set_relief(Gtk::RELIEF_NONE);
  set_hexpand(true);
  get_accessible()->set_name(text_);
}

// Does not call the base class, so the stock button look, focus ring included, is left out and the
// ring has to be rendered here.
bool CollapsedRunCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintCollapsedRunCard(cr->cobj(), text_, get_allocated_width(), theme_());
  if (has_visible_focus()) {
    get_style_context()->render_focus(cr, 0, 0, get_allocated_width(), get_allocated_height());
  }
  return true;
}

Gtk::SizeRequestMode CollapsedRunCard::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void CollapsedRunCard::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 80;
  natural = 200;
}

void CollapsedRunCard::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(measureCollapsedRunCard(theme_())));
}

void CollapsedRunCard::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void CollapsedRunCard::on_clicked() {
  if (onTap_) onTap_();
}

}  // namespace vessa::ui
