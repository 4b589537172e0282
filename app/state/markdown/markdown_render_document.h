#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_inline_box.h"
#include "state/markdown/markdown_text_style.h"

namespace vessa {

// One style over a stretch of a block's text. Offsets are UTF-8 byte offsets
// (what Pango indexes by), start inclusive, end exclusive.
struct MarkdownTextRun {
  std::size_t start = 0;
  std::size_t end = 0;
  // Already laid over the block's base style.
  MarkdownTextStyle style;
  // A link's target; a numbered link also carries its ordinal.
  std::optional<std::string> href;
  std::optional<int> linkOrdinal;
  // The box drawn instead of the run's one U+FFFC (math, an image).
  std::shared_ptr<MarkdownInlineBox> box;
  bool operator==(const MarkdownTextRun&) const = default;
};

// Where an anchor sits in a block's text, so a jump can find it on screen.
struct MarkdownAnchorMark {
  std::size_t offset = 0;
  std::string id;
  bool operator==(const MarkdownAnchorMark&) const = default;
};

// Text laid out as one paragraph. Runs are sorted and do not overlap; text
// outside every run takes the base style.
struct MarkdownRichText {
  std::string text;
  MarkdownTextStyle base;
  std::vector<MarkdownTextRun> runs;
  std::vector<MarkdownAnchorMark> anchors;
  // Off for code and other source text, which keeps its lines.
  bool softWrap = true;
  bool operator==(const MarkdownRichText&) const = default;
};

enum class MarkdownBlockRole {
  paragraph,
  heading,
  codeBlock,
  mathBlock,
  frontMatter,
  htmlBlock,
  thematicBreak,
  table,
};

enum class MarkdownCellAlignment { none, left, center, right };

// One laid-out block of a body, top to bottom. Containers (lists, quotes)
// are flattened into their leaf blocks: nesting shows as indent, list
// markers and quote bars.
struct MarkdownRenderBlock {
  MarkdownBlockRole role = MarkdownBlockRole::paragraph;
  int headingLevel = 0;
  // A code block's language: what its fence's info string names first.
  std::optional<std::string> language;
  // Unused by thematic breaks and tables.
  MarkdownRichText text;
  // Left inset of the block from list nesting and quotes.
  double indent = 0;
  // Gap above the block.
  double spaceBefore = 0;
  // Inside the decoration, around the text.
  MarkdownEdgeInsets padding;
  // The code block's fill, the thematic break's line.
  std::optional<MarkdownBoxDecoration> decoration;
  // One quote bar per level, drawn in the indent; consecutive blocks of a
  // quote draw their bars through the gap between them.
  int quoteDepth = 0;
  // The first block of a list item draws the item's marker (a bullet or
  // "3.") or its task checkbox in the indent, at the text's first baseline.
  std::optional<std::string> marker;
  std::optional<bool> checkbox;
  // The checkbox's place in the order the renderer builds checkboxes.
  std::optional<int> checkboxRenderIndex;
  MarkdownTextStyle markerStyle;
  // Pipe tables the renderer draws itself: the first row is the header.
  std::vector<MarkdownCellAlignment> alignments;
  std::vector<std::vector<MarkdownRichText>> rows;
  MarkdownTableBorder tableBorder;
  bool operator==(const MarkdownRenderBlock&) const = default;
};

struct MarkdownRenderDocument {
  std::vector<MarkdownRenderBlock> blocks;

  // What copying the whole body gives: blocks joined by line feeds, a
  // table's cells by tabs and its rows by line feeds.
  std::string plainText() const;
  bool operator==(const MarkdownRenderDocument&) const = default;
};

}  // namespace vessa
