/*
 * Joins the linkified segments of a text into one block, in their order, and puts a link run over
 * each path or task segment while plain segments add text only. The runs refer to positions in the
 * joined text, not in the input.
 */
#include "state/chat/file_path_text.h"

#include <variant>

#include "domain/chat_links/file_path_link.h"
#include "state/markdown/markdown_link_style.h"

namespace vessa {

MarkdownRenderDocument filePathTextDocument(std::string_view text, const MarkdownTextStyle& style,
                                            const ColorScheme& scheme) {
  MarkdownRenderBlock block;
  block.text.base = style;
  const MarkdownTextStyle link = vessaLinkStyle(style, scheme, false);
  for (const auto& segment : linkifyFilePaths(text)) {
    const std::size_t start = block.text.text.size();
    std::optional<std::string> href;
    if (const auto* path = std::get_if<FilePathSegment>(&segment)) {
      block.text.text += path->text;
      href = "vessapath:" + path->text;
    } else if (const auto* task = std::get_if<CodexTaskSegment>(&segment)) {
      block.text.text += task->text;
      href = "vessatask:" + task->text;
    } else {
      block.text.text += std::get<PlainTextSegment>(segment).text;
    }
    // start was taken before the append, so the run covers just this segment: after "see ", a path
    // segment "a.cc:3" gets the range 4 to 10.
    if (href) block.text.runs.push_back({start, block.text.text.size(), link, href, std::nullopt});
  }
  MarkdownRenderDocument document;
  document.blocks.push_back(std::move(block));
  return document;
}

}  // namespace vessa
