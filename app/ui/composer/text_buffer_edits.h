#pragma once

// Applies the app keyboard's text edits to a GTK text buffer: the edit is
// worked out on the buffer's text and selection in UTF-16 units, then only
// the changed stretch of the buffer is replaced, so its tags and marks
// elsewhere stay.

#include <gtkmm/textbuffer.h>

#include "domain/keyboard/text_edits.h"

namespace vessa::ui {

// The buffer's text with its selection (the cursor when nothing is
// selected).
TextEditValue textEditValueOf(const Glib::RefPtr<Gtk::TextBuffer>& buffer);

// Turns the buffer, holding `before`, into `after` and places its cursor.
void applyTextEdit(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const TextEditValue& before,
                   const TextEditValue& after);

}  // namespace vessa::ui
