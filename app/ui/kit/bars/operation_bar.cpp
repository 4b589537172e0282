/*
 * Computes the padding around a bar's content from its configuration and the window, and keeps it
 * current. applyPadding is the centre: construction, collapsing, new window metrics, a scale
 * change and a changed allocation all lead to it. It stores the padding, puts the content in or
 * takes it out, and sets the margins that the size requests then count. Controls inside find their
 * side by walking up to the bar.
 */
#include "ui/kit/bars/operation_bar.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>

#include "state/kit/kit_paint.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

// content_ can take its orientation from config_ because config_ is declared, and so initialised,
// before it.
OperationBar::OperationBar(OperationBarConfig config, std::function<AppTheme()> theme, Gtk::Widget* child)
    : config_(std::move(config)),
      theme_(std::move(theme)),
      content_(config_.side == OpBarSide::bottom ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL) {
  set_visible_window(false);
  get_style_context()->add_class("operation-bar");
  get_accessible()->set_role(Atk::ROLE_TOOL_BAR);
  if (child != nullptr) {
    content_.pack_start(*child, Gtk::PACK_EXPAND_WIDGET);
  } else if (config_.side == OpBarSide::bottom) {
    content_.set_halign(Gtk::ALIGN_CENTER);
  } else {
    content_.set_valign(Gtk::ALIGN_END);
  }
  // A bottom bar that starts collapsed never receives its content until it is opened.
  if (!(config_.side == OpBarSide::bottom && config_.collapsed)) add(content_);
  applyPadding();
  scale_ = std::make_unique<UiScaleFollower>(*this, [this] { applyPadding(); });
}

OperationBar::~OperationBar() = default;

WindowMetrics OperationBar::window() const {
  if (window_) return *window_;
  // For a widget not yet in a window, get_toplevel returns its topmost ancestor, so the result has
  // to be checked before its size is used.
  if (const auto* top = get_toplevel(); top != nullptr && top->get_is_toplevel()) {
    return UiScaleScope::metricsOf(*this, top->get_allocated_width(), top->get_allocated_height());
  }
  return UiScaleScope::metricsOf(*this, 0, 0);
}

void OperationBar::setWindowMetrics(const WindowMetrics& window) {
  // From now on these metrics replace the toplevel's size, and on_size_allocate no longer looks
  // for changes.
  window_ = window;
  applyPadding();
}

void OperationBar::setCollapsed(bool collapsed) {
  if (config_.collapsed == collapsed) return;
  config_.collapsed = collapsed;
  applyPadding();
}

void OperationBar::applyPadding() {
  padding_ = operationBarPadding(config_, window());
  // Collapsed, the content leaves the bar, so showing the window does not
  // bring it back.
  const bool strip = config_.side == OpBarSide::bottom && config_.collapsed;
  if (strip && get_child() != nullptr) {
    // content_ is a member, so taking it out keeps it and its children for the next opening.
    remove();
  } else if (!strip && get_child() == nullptr) {
    add(content_);
    // Content added after the window was shown would stay hidden without this.
    content_.show();
  }
  content_.set_margin_start(UiScaleScope::pixelsOf(*this, padding_.left));
  content_.set_margin_end(UiScaleScope::pixelsOf(*this, padding_.right));
  content_.set_margin_top(UiScaleScope::pixelsOf(*this, padding_.top));
  content_.set_margin_bottom(UiScaleScope::pixelsOf(*this, padding_.bottom));
  queue_resize();
}

// Takes the margins off the request, settles the content's size and adds them back. With thickness
// 44, margins 8 and 20 and content 50 high at scale 1, the bar asks for 44 + 28 = 72; unbounded it
// asks for 50 + 28 = 78.
void OperationBar::across(Gtk::Orientation orientation, int& minimum, int& natural) const {
  const bool vertical = orientation == Gtk::ORIENTATION_VERTICAL;
  const int padding = vertical ? content_.get_margin_top() + content_.get_margin_bottom()
                               : content_.get_margin_start() + content_.get_margin_end();
  int contentMinimum = 0, contentNatural = 0;
  if (vertical) {
    content_.get_preferred_height(contentMinimum, contentNatural);
  } else {
    content_.get_preferred_width(contentMinimum, contentNatural);
  }
  // Margins are part of the content's request; only the content is held.
  const int thickness = UiScaleScope::pixelsOf(*this, config_.thickness);
  contentMinimum = std::max(contentMinimum - padding, thickness);
  contentNatural = std::max(contentNatural - padding, thickness);
  if (!config_.unbounded) contentMinimum = contentNatural = thickness;
  minimum = contentMinimum + padding;
  natural = contentNatural + padding;
}

void OperationBar::get_preferred_height_vfunc(int& minimum, int& natural) const {
  if (config_.side != OpBarSide::bottom) return Gtk::EventBox::get_preferred_height_vfunc(minimum, natural);
  // A collapsed bottom bar is only its bottom padding high, whatever its thickness.
  if (config_.collapsed) {
    minimum = natural = UiScaleScope::pixelsOf(*this, padding_.bottom);
    return;
  }
  across(Gtk::ORIENTATION_VERTICAL, minimum, natural);
}

void OperationBar::get_preferred_width_vfunc(int& minimum, int& natural) const {
  if (config_.side == OpBarSide::bottom) return Gtk::EventBox::get_preferred_width_vfunc(minimum, natural);
  across(Gtk::ORIENTATION_HORIZONTAL, minimum, natural);
}

void OperationBar::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  // Stops here when the padding would stay the same, which also keeps the resize queued by
  // applyPadding from repeating without end.
  if (window_ || padding_ == operationBarPadding(config_, window())) return;
  // The window's width moved the bar across the wide breakpoint; padded
  // after this allocation, as a new request now would be lost.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef()] {
        // The bar may be destroyed before the idle call runs, hence the weak reference.
        if (auto* self = weak.get()) self->applyPadding();
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

bool OperationBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The bar's own area only: its clip holds its children's, and a stack's
  // child reports its clip in the stack's inner coordinates, which reaches
  // up over the whole frame above the bar.
  setSourceArgb(cr->cobj(), theme_().frameBackground);
  cr->rectangle(0, 0, get_allocated_width(), get_allocated_height());
  cr->fill();
  return Gtk::EventBox::on_draw(cr);
}

// Starts at the widget itself, so a bar answers with its own side, and the nearest bar wins when
// they are nested.
OpBarSide OpBarAxisScope::sideOf(const Gtk::Widget& widget) {
  for (const auto* ancestor = &widget; ancestor != nullptr; ancestor = ancestor->get_parent()) {
    if (const auto* bar = dynamic_cast<const OperationBar*>(ancestor)) return bar->config().side;
  }
  return OpBarSide::bottom;
}

}  // namespace vessa::ui
