/*
 * Joins a body's text for use without layout; thematic breaks add nothing, not even a line.
 */
#include "state/markdown/markdown_render_document.h"

namespace vessa {

std::string MarkdownRenderDocument::plainText() const {
  std::string out;
  bool first = true;
  for (const auto& block : blocks) {
    if (block.role == MarkdownBlockRole::thematicBreak) continue;
    if (!first) out += '\n';
    first = false;
    if (block.role != MarkdownBlockRole::table) {
      out += block.text.text;
      continue;
    }
    // Rows [a, b] and [c, d] give "a\tb\nc\td".
    for (std::size_t r = 0; r < block.rows.size(); ++r) {
      if (r > 0) out += '\n';
      for (std::size_t c = 0; c < block.rows[r].size(); ++c) {
        if (c > 0) out += '\t';
        // Empty cells keep their tabs, so columns stay aligned.
        out += block.rows[r][c].text;
      }
    }
  }
  return out;
}

}  // namespace vessa
