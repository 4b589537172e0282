#pragma once

#include <gtkmm/label.h>
#include <pangomm/attrlist.h>

#include "state/kit/kit_paint.h"

namespace vessa::ui {

// The whole text in `style` and `color` (its alpha as the text's alpha), as
// attributes, so the text itself stays plain.
Pango::AttrList labelAttributes(const KitTextStyle& style, Argb color);

// Sets `labelAttributes` on the label.
void setLabelAttributes(Gtk::Label& label, const KitTextStyle& style, Argb color);

}  // namespace vessa::ui
