#include "domain/keyboard/text_edits.h"

#include <algorithm>

#include "core/text/utf16.h"

namespace vessa {
namespace {

// Offsets from outside may run past the text or arrive reversed.
std::size_t clampedOffset(long offset, std::size_t length) {
  return std::min(static_cast<std::size_t>(std::max(offset, 0L)), length);
}

TextEditValue collapsedAt(std::u16string text, std::size_t cursor) {
  const long at = static_cast<long>(cursor);
  return {std::move(text), at, at};
}

}  // namespace

TextEditValue insertAtCursor(const TextEditValue& value, std::u16string_view inserted) {
  const std::size_t length = value.text.size();
  std::size_t start = length, end = length;
  if (value.hasSelection()) {
    start = clampedOffset(std::min(value.selectionStart, value.selectionEnd), length);
    end = clampedOffset(std::max(value.selectionStart, value.selectionEnd), length);
  }
  std::u16string text = value.text;
  text.replace(start, end - start, inserted);
  return collapsedAt(std::move(text), start + inserted.size());
}

TextEditValue backspaceAtCursor(const TextEditValue& value) {
  const std::size_t length = value.text.size();
  std::u16string text = value.text;
  if (value.hasSelection() && value.selectionStart != value.selectionEnd) {
    const std::size_t start = clampedOffset(std::min(value.selectionStart, value.selectionEnd), length);
    const std::size_t end = clampedOffset(std::max(value.selectionStart, value.selectionEnd), length);
    text.erase(start, end - start);
    return collapsedAt(std::move(text), start);
  }
  const std::size_t cursor = value.hasSelection() ? clampedOffset(value.selectionStart, length) : length;
  if (cursor == 0) return value;
  std::size_t from = cursor - 1;
  // Never leave half of a pair behind.
  if (cursor >= 2 && isLowSurrogate(text[from])) --from;
  text.erase(from, cursor - from);
  return collapsedAt(std::move(text), from);
}

}  // namespace vessa
