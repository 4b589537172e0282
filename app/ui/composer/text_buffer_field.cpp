/*
 * Lets the composer's state work in UTF-16 units on a buffer that counts characters, converting at
 * each call.
 */
#include "ui/composer/text_buffer_field.h"

#include <glib.h>

#include "core/text/utf16.h"

namespace vessa::ui {

std::string TextBufferField::text() const { return buffer_->get_text(true).raw(); }

std::ptrdiff_t TextBufferField::unitsBefore(const Gtk::TextIter& at) const {
  return static_cast<std::ptrdiff_t>(utf16Length(buffer_->get_text(buffer_->begin(), at, true).raw()));
}

std::ptrdiff_t TextBufferField::selectionStart() const {
  Gtk::TextIter start, end;
  // The result can be ignored: with nothing selected, both iterators are set to the cursor.
  buffer_->get_selection_bounds(start, end);
  return unitsBefore(start);
}

std::ptrdiff_t TextBufferField::selectionEnd() const {
  Gtk::TextIter start, end;
  buffer_->get_selection_bounds(start, end);
  return unitsBefore(end);
}

void TextBufferField::setText(const std::string& text, std::size_t caret) {
  buffer_->set_text(text);
  // Goes from units to bytes to characters: after a letter and an emoji, caret 3 is byte 5 and
  // character 2.
  const auto byte = utf16OffsetToByteOffset(text, caret);
  const auto characters = g_utf8_pointer_to_offset(text.data(), text.data() + byte);
  buffer_->place_cursor(buffer_->get_iter_at_offset(static_cast<int>(characters)));
}

}  // namespace vessa::ui
