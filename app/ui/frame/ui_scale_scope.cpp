#include "ui/frame/ui_scale_scope.h"

#include <gtkmm/stylecontext.h>

#include <cmath>
#include <string>

namespace vessa::ui {

UiScaleScope::UiScaleScope(Gtk::Widget& child, double factor) : css_(Gtk::CssProvider::create()) {
  set_visible_window(false);
  get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  add(child);
  setFactor(factor);
}

void UiScaleScope::setFactor(double factor) {
  if (!(factor > 0)) factor = 1;
  const bool changed = factor != factor_;
  factor_ = factor;
  // Font sizes inherit, so one rule on this node scales the text of every
  // stock widget below it.
  const auto percent = std::to_string(static_cast<int>(std::lround(factor_ * 100)));
  css_->load_from_data("* { font-size: " + percent + "%; }");
  if (changed) {
    queue_resize();
    factorChanged_.emit();
  }
}

double UiScaleScope::factorOf(const Gtk::Widget& widget) {
  for (auto* parent = widget.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<const UiScaleScope*>(parent)) return scope->factor_;
  }
  return 1;
}

}  // namespace vessa::ui
