#pragma once

#include <gdk/gdkkeysyms.h>
#include <glib.h>

namespace vessa::ui {

// The keys that act on a focused control, as a button takes them: the
// Enter keys and the space bars.
inline bool isActivationKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return true;
    default:
      return false;
  }
}

}  // namespace vessa::ui
