#pragma once

// A label showing one glyph of the icon font. The glyph is a private code
// point that means nothing read out, so the label gives no accessible name;
// the widget it sits in names the purpose.

#include <gtkmm/label.h>

#include "state/kit/kit_icon.h"

namespace vessa::ui {

inline void silenceIconGlyph(Gtk::Label& label) { label.get_accessible()->set_name(""); }

inline void setIconGlyph(Gtk::Label& label, KitIcon icon) {
  label.set_text(kitIconText(icon));
  silenceIconGlyph(label);
}

}  // namespace vessa::ui
