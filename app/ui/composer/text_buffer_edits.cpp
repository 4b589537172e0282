#include "ui/composer/text_buffer_edits.h"

#include <algorithm>

#include "core/text/utf16.h"

namespace vessa::ui {
namespace {

bool highSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool lowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Buffer offsets count code points; the edits count UTF-16 units.
long unitsBefore(std::u16string_view text, int codePoints) {
  std::size_t units = 0;
  for (int i = 0; i < codePoints && units < text.size(); ++i) {
    units += highSurrogate(text[units]) && units + 1 < text.size() ? 2 : 1;
  }
  return static_cast<long>(units);
}

int codePointsBefore(std::u16string_view text, std::size_t units) {
  int codePoints = 0;
  for (std::size_t i = 0; i < std::min(units, text.size()); ++i) {
    if (!lowSurrogate(text[i]) || i == 0 || !highSurrogate(text[i - 1])) ++codePoints;
  }
  return codePoints;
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
  std::size_t prefix = 0;
  while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) ++prefix;
  if (prefix > 0 && prefix < old.size() && highSurrogate(old[prefix - 1])) --prefix;
  std::size_t suffix = 0;
  while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
         old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix]) {
    ++suffix;
  }
  if (suffix > 0 && suffix < old.size() && lowSurrogate(old[old.size() - suffix])) --suffix;
  const std::size_t removedEnd = old.size() - suffix;
  if (removedEnd > prefix) {
    buffer->erase(buffer->get_iter_at_offset(codePointsBefore(old, prefix)),
                  buffer->get_iter_at_offset(codePointsBefore(old, removedEnd)));
  }
  const std::u16string_view inserted = std::u16string_view(now).substr(prefix, now.size() - suffix - prefix);
  if (!inserted.empty()) buffer->insert(buffer->get_iter_at_offset(codePointsBefore(old, prefix)), fromUtf16(inserted));
  const auto cursor = static_cast<std::size_t>(std::max(0L, after.selectionStart));
  buffer->place_cursor(buffer->get_iter_at_offset(codePointsBefore(now, cursor)));
}

}  // namespace vessa::ui
