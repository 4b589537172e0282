#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace vessa::ui {

// The id window checks find a view by, whatever its text.
inline void setAccessibleId(Gtk::Widget& widget, const std::string& id) {
  if (auto* accessible = gtk_widget_get_accessible(widget.gobj())) atk_object_set_accessible_id(accessible, id.c_str());
}

}  // namespace vessa::ui
