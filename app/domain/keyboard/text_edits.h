#pragma once

// Typing from the app's own keyboard applied at a text's cursor. Offsets count
// UTF-16 code units, as the editors and the collaborative edits do.

#include <cstddef>
#include <string>
#include <string_view>

namespace vessa {

// A text with its selection; a negative start or end means no selection.
struct TextEditValue {
  std::u16string text;
  long selectionStart = -1;
  long selectionEnd = -1;

  bool hasSelection() const { return selectionStart >= 0 && selectionEnd >= 0; }
  bool operator==(const TextEditValue&) const = default;
};

// One edit of a text: `deleted` units removed at `start`, `inserted` put in
// their place.
struct RemoteTextEdit {
  std::size_t start = 0;
  std::size_t deleted = 0;
  std::u16string inserted;

  bool operator==(const RemoteTextEdit&) const = default;
};

// Replaces the selection (or inserts at the end without one) and leaves a
// collapsed cursor after the inserted text.
TextEditValue insertAtCursor(const TextEditValue& value, std::u16string_view inserted);
// Deletes the selection, else the character before the cursor (both halves
// of a surrogate pair); unchanged at the start of the text.
TextEditValue backspaceAtCursor(const TextEditValue& value);

}  // namespace vessa
