#pragma once

#include <gtkmm/label.h>

#include "state/kit/kit_paint.h"

namespace vessa::ui {

// Sets the label's whole text in `style` and `color` (its alpha as the
// text's alpha) through attributes, so the text itself stays plain.
void setLabelAttributes(Gtk::Label& label, const KitTextStyle& style, Argb color);

}  // namespace vessa::ui
