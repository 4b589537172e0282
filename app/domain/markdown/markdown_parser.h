#pragma once

// Parses markdown (agent replies, prompts, tool output, previewed files)
// into the element tree the renderer builds from. Any bytes are accepted:
// ill-formed UTF-8 is repaired first, raw HTML stays text, and nesting of
// any depth is walked without recursion.

#include <string_view>
#include <vector>

#include "domain/markdown/chat_markdown_extension_set.h"
#include "domain/markdown/markdown_inline_syntax.h"
#include "domain/markdown/markdown_node.h"

namespace vessa {

// The top-level blocks. `extraSyntaxes` run over the text the parser
// leaves, first listed first (the search highlight comes last).
// Soft line breaks come out as "br" elements, as hard ones do: the view
// shows every single line break.
std::vector<MarkdownNode> parseMarkdown(std::string_view source, const ChatMarkdownExtensionSet& set,
                                        const std::vector<const MarkdownInlineSyntax*>& extraSyntaxes = {});

}  // namespace vessa
