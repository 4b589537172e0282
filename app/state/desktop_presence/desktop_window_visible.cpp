/*
 * Holds the one visibility flag, created on first use and shared by reference.
 */
#include "state/desktop_presence/desktop_window_visible.h"

namespace vessa {

ValueNotifier<bool>& desktopWindowVisible() {
  static ValueNotifier<bool> visible(true);
  return visible;
}

}  // namespace vessa
