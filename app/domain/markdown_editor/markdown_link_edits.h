#pragma once

// The links of a markdown source with exact offsets, and the edits the
// link menu offers on them. Offsets count UTF-16 code units.

#include <string>
#include <string_view>
#include <vector>

#include "domain/markdown_editor/markdown_link_action.h"
#include "domain/markdown_editor/source_edit_outcome.h"

namespace vessa {

// Inline links and the three reference forms, in source order. Images are
// not links; code spans written with backticks hide what they hold. Every
// bracketed text becomes a span (task boxes too): callers keep those that
// match a rendered link.
std::vector<MarkdownLinkSpan> locateMarkdownLinks(std::u16string_view source);

// Sets the destination (the label of a full reference) and the text, and
// selects the new text. A reference written without its own label keeps
// its form when both are equal, else becomes "[label][destination]". A span
// that is no longer one of the source's links leaves the text unchanged
// with a caret at its start. Neither value is escaped.
SourceEditOutcome editMarkdownLink(std::u16string_view source, const MarkdownLinkSpan& span,
                                   std::u16string_view destination, std::u16string_view label);

// The link becomes its text as written, which is selected.
SourceEditOutcome removeMarkdownLink(std::u16string_view source, const MarkdownLinkSpan& span);

}  // namespace vessa
