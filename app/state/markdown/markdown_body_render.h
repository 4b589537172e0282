#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/markdown/chat_markdown_extension_set.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_inline_spans.h"
#include "state/markdown/markdown_render_document.h"

namespace vessa {

struct MarkdownBodyRenderOptions {
  MarkdownStyleSheet sheet;
  // The colour scheme and the link callbacks; the base style is the sheet's.
  MarkdownInlineOptions inlines;
  // Highlighted only when it can be found in markdown.
  std::optional<std::string> searchQuery;
};

// One markdown body, parsed with `extensions` and the body's own inline
// syntaxes (path links, bare web links, file paths, task ids, then search
// hits), as the blocks its view paints.
std::shared_ptr<MarkdownRenderDocument> renderMarkdownBody(std::string_view text,
                                                                 const ChatMarkdownExtensionSet& extensions,
                                                                 const MarkdownBodyRenderOptions& options);

// A body longer than this is parsed and laid out a unit at a time, nearest
// the viewport first; units are about `markdownBodyUnitBytes` long.
inline constexpr std::size_t markdownLazyBodyBytes = 16 * 1024;
inline constexpr std::size_t markdownBodyUnitBytes = 4 * 1024;

// How tall a unit not laid out yet will be at `width`: its lines at the
// body's line height, long ones wrapped at an average glyph width. Close
// enough that the scroll bar does not jump much when it is laid out.
double estimateMarkdownUnitHeight(std::string_view text, double width, const MarkdownStyleSheet& sheet);

}  // namespace vessa
