#pragma once

// Images written into a markdown source as inline data, and the display
// ratio an image's alt text carries ("0.50": half the available width).
// Offsets count UTF-16 code units.

#include <cstddef>
#include <string>
#include <string_view>

#include "domain/markdown_editor/source_edit_outcome.h"

namespace vessa {

// Replaces the selection by "![1.00](data:<type>;base64,<bytes> "<caption>")"
// with the caption's backslashes and double quotes escaped; the caret goes
// after it. `bytes` are the file's bytes.
SourceEditOutcome insertMarkdownImageBytes(std::u16string_view source, std::size_t selectionStart,
                                           std::size_t selectionEnd, std::string_view bytes,
                                           std::u16string_view caption, std::u16string_view mimeType);

// Writes `ratio` with two decimals as the alt text of `imageMarkup` (one
// whole "![alt](...)" match) and selects it. Markup that is absent or stands
// twice, or a ratio that is not positive and finite, leaves the text
// unchanged with a caret at the markup's first place (0 when absent).
SourceEditOutcome setImageRatio(std::u16string_view source, std::u16string_view imageMarkup, double ratio);

}  // namespace vessa
