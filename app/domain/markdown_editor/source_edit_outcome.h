#pragma once

// What every markdown source edit gives back: the whole new text and the
// selection to show, in UTF-16 code units, start never after end.

#include <cstddef>
#include <string>

namespace vessa {

struct SourceEditOutcome {
  std::u16string text;
  std::size_t selectionStart = 0;
  std::size_t selectionEnd = 0;

  bool operator==(const SourceEditOutcome&) const = default;
};

}  // namespace vessa
