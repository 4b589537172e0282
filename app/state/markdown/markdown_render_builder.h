#pragma once

#include <vector>

#include "domain/markdown/markdown_node.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_inline_spans.h"
#include "state/markdown/markdown_render_document.h"

namespace vessa {

struct MarkdownRenderOptions {
  MarkdownStyleSheet sheet;
  // Links, hover and the colour scheme; each block sets the base style, and
  // only table cells show image alt texts.
  MarkdownInlineOptions inlines;
};

// How far a list item's text sits right of its list, the marker drawn in
// between; and how far a quote's text sits right of its bar's left edge.
inline constexpr double markdownListItemIndent = 24;

// A parsed body as the blocks its view paints, top to bottom. Lists and
// quotes flatten into their leaf blocks: indent, quote depth, and a marker
// ("•", or the number counted from the list's start) or a task checkbox on
// the first block of each item. Single line breaks stay line breaks. Code,
// math, front matter and raw HTML show as their source, unwrapped; pipe
// tables become rows of cells. The walk keeps its own stack, so quotes
// nested ten thousand deep build like any other; every text is valid UTF-8.
MarkdownRenderDocument buildMarkdownRenderDocument(const std::vector<MarkdownNode>& nodes,
                                                   const MarkdownRenderOptions& options);
// The same for a body that is one block of code with this language (none
// when the fence names none), made without a parse.
MarkdownRenderDocument buildMarkdownCodeDocument(std::string_view code, std::optional<std::string> language,
                                                 const MarkdownRenderOptions& options);

}  // namespace vessa
