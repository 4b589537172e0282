#pragma once

// The one set of markdown constructs every view draws: display and inline
// math, front matter in document mode, headings with slug anchors,
// footnotes with anchors, raw HTML as text, task checkboxes first in their
// item, strikethrough with two tildes only, bare links and numbered links.

#include <memory>

#include "domain/markdown/markdown_anchor_scope.h"

namespace vessa {

struct ChatMarkdownExtensionSet {
  // Shared by the heading slugs and the link ordinals of every parse.
  std::shared_ptr<MarkdownAnchorScope> anchors;
  // Files, not chat: front matter at the top is one block.
  bool documentMode = false;
};

// A missing scope is replaced by a fresh one of this set's own.
ChatMarkdownExtensionSet buildChatMarkdownExtensionSet(std::shared_ptr<MarkdownAnchorScope> anchors = nullptr,
                                                       bool documentMode = false);

// One set for the process (own scope, chat mode), made at first use; the
// table card parses cells with it. Main loop only: parses share its scope.
const ChatMarkdownExtensionSet& chatMarkdownExtensionSet();

}  // namespace vessa
