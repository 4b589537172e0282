#pragma once

#include <pango/pango.h>

#include <cstddef>

#include "state/markdown/markdown_text_style.h"

namespace vessa {

// The fields `style` sets, as attributes over the UTF-8 bytes [start, end).
void insertMarkdownStyle(PangoAttrList* list, const MarkdownTextStyle& style, std::size_t start, std::size_t end);

}  // namespace vessa
