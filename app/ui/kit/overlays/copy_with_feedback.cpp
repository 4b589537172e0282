/*
 * Sets the clipboard text first, then climbs from the widget's parent to the nearest
 * UnifiedOverlay and posts the copied bar to that overlay's slot.
 */
#include "ui/kit/overlays/copy_with_feedback.h"

#include <gtkmm/clipboard.h>

#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

void copyWithFeedback(Gtk::Widget& from, std::string_view text, std::string_view label) {
  Gtk::Clipboard::get_for_display(from.get_display(), GDK_SELECTION_CLIPBOARD)->set_text(std::string(text));
  for (auto* at = from.get_parent(); at; at = at->get_parent()) {
    if (auto* overlay = dynamic_cast<UnifiedOverlay*>(at)) {
      AppSnackBars::showCopied(overlay->slot(), label, text);
      return;
    }
  }
}

}  // namespace vessa::ui
