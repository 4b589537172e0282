#pragma once

#include <vector>

#include "domain/markdown/chat_markdown_extension_set.h"
#include "domain/markdown/markdown_inline_syntax.h"
#include "domain/markdown/markdown_node.h"
#include "domain/markdown/markdown_source_marks.h"

struct cmark_node;

namespace vessa {

// Turns cmark-gfm's tree of the prepared source into the element tree, one
// iterator walk with an explicit stack of open elements.
std::vector<MarkdownNode> convertMarkdownTree(cmark_node* document, const markdown_marks::PreparedSource& source,
                                              const ChatMarkdownExtensionSet& set,
                                              const std::vector<const MarkdownInlineSyntax*>& extraSyntaxes);

}  // namespace vessa
