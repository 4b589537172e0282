/*
 * Reads a text buffer into an edit value and writes a changed value back as one small replacement.
 * GTK offsets count code points and the edits count UTF-16 units, so each position is converted on
 * the way in and out.
 */
#include "ui/composer/text_buffer_edits.h"

#include <algorithm>

#include "core/text/utf16.h"
#include "domain/vessa_crdt/collab_text.h"

namespace vessa::ui {
namespace {

// Buffer offsets count code points; the edits count UTF-16 units.
long unitsBefore(std::u16string_view text, int codePoints) {
  // For a letter, an emoji and a letter, offset 2 gives 3 units, as the emoji takes two.
  return static_cast<long>(unitAfterCodePoints(text, static_cast<std::size_t>(std::max(codePoints, 0))));
}

int codePointsBefore(std::u16string_view text, std::size_t units) {
  return static_cast<int>(codePointsBeforeUnit(text, units));
}

}  // namespace

TextEditValue textEditValueOf(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
  TextEditValue value;
  value.text = toUtf16(buffer->get_text(true).raw());
  Gtk::TextIter start, end;
  if (!buffer->get_selection_bounds(start, end)) start = end = buffer->get_insert()->get_iter();
  value.selectionStart = unitsBefore(value.text, start.get_offset());
  value.selectionEnd = unitsBefore(value.text, end.get_offset());
  return value;
}

void applyTextEdit(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const TextEditValue& before,
                   const TextEditValue& after) {
  const std::u16string& old = before.text;
  const std::u16string& now = after.text;
  if (const auto edit = computeMinimalEdit(old, now)) {
    if (edit->deleted > 0) {
      buffer->erase(buffer->get_iter_at_offset(codePointsBefore(old, edit->start)),
                    buffer->get_iter_at_offset(codePointsBefore(old, edit->start + edit->deleted)));
    }
    if (!edit->inserted.empty()) {
      // The text before the edit is the same in both versions, so a position counted in `old`
      // still holds after the erase.
      buffer->insert(buffer->get_iter_at_offset(codePointsBefore(old, edit->start)), fromUtf16(edit->inserted));
    }
  }
  const auto cursor = static_cast<std::size_t>(std::max(0L, after.selectionStart));
  // By now the buffer holds `now`, so the cursor is counted in that text.
  buffer->place_cursor(buffer->get_iter_at_offset(codePointsBefore(now, cursor)));
}

}  // namespace vessa::ui
