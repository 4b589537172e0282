#include "ui/kit/child_release.h"

#include <gtkmm/container.h>

namespace vessa::ui {

void releaseChild(Gtk::Container& parent, Gtk::Widget& child) {
  const bool managed = child.is_managed_();
  parent.remove(child);
  if (managed) delete &child;
}

}  // namespace vessa::ui
