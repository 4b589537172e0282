/*
 * Lays widgets out in a flow box and strips the box around each of padding and focus, for
 * constructor children and later additions alike.
 */
#include "ui/kit/plain_flow_box.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace vessa::ui {

PlainFlowBox::PlainFlowBox(const std::vector<Gtk::Widget*>& children) {
  set_selection_mode(Gtk::SELECTION_NONE);
  addChildren(children);
}

void PlainFlowBox::addChildren(const std::vector<Gtk::Widget*>& children) {
  static const auto unpadded = [] {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("flowboxchild { padding: 0; }");
    return provider;
  }();
  for (auto* child : children) {
    add(*child);
    // GTK wraps a plain widget in a child box on add, so the parent is that box.
    auto* box = child->get_parent();
    box->set_can_focus(false);
    box->get_style_context()->add_provider(unpadded, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

}  // namespace vessa::ui
