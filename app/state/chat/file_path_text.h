#pragma once

#include <string_view>

#include "state/markdown/markdown_render_document.h"
#include "state/markdown/markdown_text_style.h"
#include "theme/color_scheme.h"

namespace vessa {

// Terminal output and monospaced tool sections as one paragraph in `style`
// whose file paths (with their ":line") link to "vessapath:" and the shown
// text, and whose Codex task ids link to "vessatask:" and the id.
MarkdownRenderDocument filePathTextDocument(std::string_view text, const MarkdownTextStyle& style,
                                            const ColorScheme& scheme);

}  // namespace vessa
