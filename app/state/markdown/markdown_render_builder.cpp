/*
 * Flattens a parsed markdown tree into the list of blocks a view paints. `build` walks the tree
 * with `frames_` as its stack: neighbouring inline nodes become paragraphs, leaf blocks are
 * emitted, and lists, items, quotes and wrappers push a frame that hands indent and quote depth
 * down to their children. Blocks enter the document through `emit`, which reads the top frame, so
 * a frame has to be on the stack whenever a block is written. An item's marker waits in `pending_`
 * until the item's first block takes it or `finishFrame` gives it an empty line.
 */
#include "state/markdown/markdown_render_builder.h"

#include <charconv>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"

namespace vessa {

namespace {

// "h3" gives 3; "h7" and "hr" give 0, which callers read as "not a heading".
int headingLevelOf(std::string_view tag) {
  if (tag.size() != 2 || tag[0] != 'h' || tag[1] < '1' || tag[1] > '6') return 0;
  return tag[1] - '0';
}

// Blocks without block children: each is one block of the body.
bool isLeafTag(std::string_view tag) {
  return tag == "p" || headingLevelOf(tag) > 0 || tag == "pre" || tag == "vessa_math_block" ||
         tag == "vessa_frontmatter" || tag == "vessa_html_block" || tag == "hr" || tag == "table";
}

bool isBlockTag(std::string_view tag) {
  return isLeafTag(tag) || tag == "ul" || tag == "ol" || tag == "li" || tag == "blockquote";
}

// Any other element is a block only when it wraps blocks (a footnote
// section); otherwise it is text-level markup the inline walk passes through.
bool isInlineNode(const MarkdownNode& node) {
  if (!node.isElement()) return true;
  if (isBlockTag(node.tag)) return false;
  for (const MarkdownNode& child : node.children) {
    if (child.isElement() && isBlockTag(child.tag)) return false;
  }
  return true;
}

bool isCheckbox(const MarkdownNode& node) {
  const std::string* type = node.isElement() && node.tag == "input" ? node.attribute("type") : nullptr;
  return type && *type == "checkbox";
}

// `from_chars` leaves `value` alone when it fails, so a missing, non-numeric or overflowing start
// counts from 1.
long listStartOf(const MarkdownNode& list) {
  const std::string* start = list.attribute("start");
  long value = 1;
  if (start) std::from_chars(start->data(), start->data() + start->size(), value);
  return value;
}

MarkdownCellAlignment alignmentOf(const MarkdownNode& cell) {
  const std::string* align = cell.attribute("align");
  if (!align) return MarkdownCellAlignment::none;
  if (*align == "left") return MarkdownCellAlignment::left;
  if (*align == "center") return MarkdownCellAlignment::center;
  if (*align == "right") return MarkdownCellAlignment::right;
  return MarkdownCellAlignment::none;
}

// Source text keeps its lines but not the line feeds the parser leaves at
// its end.
std::string sourceText(const MarkdownNode& node) {
  return decodeUtf8Lenient(trimTrailingWhiteSpace(node.textContent()));
}

// One level of the walk: the children still to visit and where their blocks
// sit.
struct BlockFrame {
  // A view into the caller's tree, which has to outlive the walk.
  std::span<const MarkdownNode> children;
  std::size_t next = 0;
  double indent = 0;
  int quoteDepth = 0;
  // A list counts its items; an item remembers which block shows its marker.
  bool isList = false;
  bool ordered = false;
  long nextNumber = 1;
  bool isTask = false;
  // An index rather than a pointer, because the block list may reallocate as it grows.
  std::optional<std::size_t> markerBlock;
};

// A list item's marker waits for the item's first block.
struct PendingMarker {
  // `listItem` sets either this or `checkbox`. The checkbox's value says whether it is ticked, its
  // presence that there is one.
  std::optional<std::string> marker;
  std::optional<bool> checkbox;
  // Index in `frames_` of the item's own frame.
  std::size_t owner = 0;
};

// Good for one document: the result is moved out at the end and the counters are not reset. The
// options are held by reference and have to outlive the writer.
class BlockWriter {
 public:
  explicit BlockWriter(const MarkdownRenderOptions& options) : options_(options), sheet_(options.sheet) {
    // Source blocks use the inline code style without its chip and background; a code block's box
    // comes from the sheet's decoration instead.
    codeStyle_ = sheet_.inlineCode;
    codeStyle_.codeChipColor.reset();
    codeStyle_.backgroundColor.reset();
  }

  MarkdownRenderDocument build(std::span<const MarkdownNode> nodes) {
    frames_.push_back(BlockFrame{nodes});
    while (!frames_.empty()) {
      BlockFrame& frame = frames_.back();
      if (frame.next == frame.children.size()) {
        finishFrame();
        continue;
      }
      const std::size_t first = frame.next;
      // Children [text, em, ul] give one paragraph from the first two, then a visit to the list.
      if (isInlineNode(frame.children[first])) {
        // Tight list items and loose text hold their inlines directly.
        while (frame.next < frame.children.size() && isInlineNode(frame.children[frame.next])) ++frame.next;
        paragraph(frame.children.subspan(first, frame.next - first));
        continue;
      }
      // Advance before visiting: `visit` may push a frame, which can move the vector and leave
      // `frame` dangling, and without the step the same child would be visited again.
      ++frame.next;
      visit(frame.children[first]);
    }
    return std::move(document_);
  }

  // What `build` makes of a "pre" holding only this code, without the tree.
  MarkdownRenderDocument codeBlock(std::string_view code, std::optional<std::string> language) {
    // `emit` copies indent and quote depth from the top frame, so an empty one stands in for the
    // root.
    frames_.push_back(BlockFrame{});
    MarkdownRenderBlock block =
        sourceBlock(MarkdownBlockRole::codeBlock, decodeUtf8Lenient(trimTrailingWhiteSpace(code)), codeStyle_,
                    sheet_.codeBlockDecoration, sheet_.codeBlockPadding);
    block.language = std::move(language);
    emit(std::move(block));
    frames_.pop_back();
    return std::move(document_);
  }

 private:
  void visit(const MarkdownNode& node) {
    const std::string& tag = node.tag;
    if (const int level = headingLevelOf(tag)) {
      MarkdownRenderBlock block;
      block.role = MarkdownBlockRole::heading;
      block.headingLevel = level;
      block.padding = sheet_.headingPaddings[level - 1];
      block.text = inlineText(node.children, sheet_.headings[level - 1], false);
      emit(std::move(block));
    } else if (tag == "p") {
      paragraph(node.children);
    } else if (tag == "pre") {
      MarkdownRenderBlock code = sourceBlock(MarkdownBlockRole::codeBlock, sourceText(node), codeStyle_,
                                             sheet_.codeBlockDecoration, sheet_.codeBlockPadding);
      code.language = codeLanguageOf(node);
      emit(std::move(code));
    } else if (tag == "vessa_math_block") {
      emit(sourceBlock(MarkdownBlockRole::mathBlock, sourceText(node), markdownMathFallbackStyle(textStyle()),
                       std::nullopt, {}));
    } else if (tag == "vessa_frontmatter") {
      emit(sourceBlock(MarkdownBlockRole::frontMatter, sourceText(node), codeStyle_, std::nullopt, {}));
    } else if (tag == "vessa_html_block") {
      emit(sourceBlock(MarkdownBlockRole::htmlBlock, sourceText(node), codeStyle_, std::nullopt, {}));
    } else if (tag == "hr") {
      MarkdownRenderBlock block;
      block.role = MarkdownBlockRole::thematicBreak;
      block.decoration = sheet_.thematicBreakDecoration;
      emit(std::move(block));
    } else if (tag == "table") {
      emit(table(node));
    } else if (tag == "ul" || tag == "ol") {
      BlockFrame list = child(node.children);
      list.isList = true;
      list.ordered = tag == "ol";
      list.nextNumber = list.ordered ? listStartOf(node) : 1;
      frames_.push_back(std::move(list));
    } else if (tag == "li") {
      listItem(node);
    } else if (tag == "blockquote") {
      BlockFrame quote = child(node.children);
      // With a left padding of 12 and a bar of 4, a quote at indent 24 puts its text at 40. Nested
      // quotes add up, since each starts from its parent's indent.
      quote.indent += sheet_.blockQuotePadding.left + sheet_.blockQuoteDecoration.left.value_or(BorderSide{0, 0}).width;
      quote.quoteDepth += 1;
      frames_.push_back(std::move(quote));
    } else if (!node.children.empty()) {
      // Footnote sections and other wrappers hold blocks of their own.
      frames_.push_back(child(node.children));
    }
  }

  void listItem(const MarkdownNode& item) {
    BlockFrame& list = frames_.back();
    PendingMarker pending;
    std::span<const MarkdownNode> content = item.children;
    // A checkbox counts only as the item's first child. It is cut from the content so that it is
    // not walked as inline text too, and the mere presence of "checked" ticks it.
    if (!content.empty() && isCheckbox(content.front())) {
      pending.checkbox = content.front().attribute("checked") != nullptr;
      content = content.subspan(1);
    } else if (list.ordered) {
      pending.marker = std::to_string(list.nextNumber) + ".";
    } else {
      pending.marker = "\u2022";
    }
    // Task items are counted as well, so in an ordered list a plain item after one task is "2.".
    // This has to precede the push below, which may invalidate `list`.
    if (list.isList) ++list.nextNumber;
    BlockFrame frame = child(content);
    frame.indent += markdownListItemIndent;
    frame.isTask = pending.checkbox.has_value();
    frames_.push_back(std::move(frame));
    pending.owner = frames_.size() - 1;
    // One slot is enough: the item's first content takes the marker, or the line below or
    // `finishFrame` flushes it, before another item can be reached.
    pending_ = std::move(pending);
    // A marker cannot sit on a nested list's or a quote's line: it gets a line
    // of its own.
    if (!content.empty() && !isInlineNode(content.front()) && !isLeafTag(content.front().tag)) emitMarkerLine();
  }

  void finishFrame() {
    // An item that produced no block still shows its marker. This runs before the pop, because
    // `emit` needs the item's frame for the indent and to record the marker's block.
    if (pending_ && pending_->owner == frames_.size() - 1) emitMarkerLine();
    // A task holding two child tasks gets render index 2 and its children 0 and 1, although its
    // own block comes first in the document.
    const BlockFrame& frame = frames_.back();
    // The renderer builds checkboxes as their items complete, nested ones
    // before their parent's.
    if (frame.isTask && frame.markerBlock) document_.blocks[*frame.markerBlock].checkboxRenderIndex = checkboxesBuilt_++;
    frames_.pop_back();
  }

  BlockFrame child(std::span<const MarkdownNode> children) const {
    const BlockFrame& parent = frames_.back();
    BlockFrame frame;
    frame.children = children;
    frame.indent = parent.indent;
    frame.quoteDepth = parent.quoteDepth;
    return frame;
  }

  // Holds at any depth below a quote, since `child` passes the quote depth on to lists and items
  // inside it.
  const MarkdownTextStyle& textStyle() const {
    return frames_.back().quoteDepth > 0 ? sheet_.blockQuote : sheet_.paragraph;
  }

  MarkdownRichText inlineText(std::span<const MarkdownNode> nodes, const MarkdownTextStyle& base,
                              bool showImageAlt) const {
    MarkdownRichText text;
    text.base = base;
    // Changing the flag means copying the options with all their callbacks, so they are passed as
    // they are when it already matches.
    if (showImageAlt == options_.inlines.showImageAlt) {
      appendMarkdownInlines(text, nodes, base, options_.inlines);
    } else {
      MarkdownInlineOptions cell = options_.inlines;
      cell.showImageAlt = showImageAlt;
      appendMarkdownInlines(text, nodes, base, cell);
    }
    return text;
  }

  void paragraph(std::span<const MarkdownNode> nodes) {
    MarkdownRenderBlock block;
    block.padding = sheet_.paragraphPadding;
    // Empty text is still emitted when it carries anchors, which add no characters, or when a
    // marker waits for a block to sit on.
    block.text = inlineText(nodes, textStyle(), false);
    // An image alone, shown as nothing, leaves no empty line behind.
    if (block.text.text.empty() && block.text.anchors.empty() && !pending_) return;
    emit(std::move(block));
  }

  // Writes a block without text. With a marker pending, `emit` attaches it, so the block shows the
  // marker alone.
  void emitMarkerLine() {
    MarkdownRenderBlock block;
    block.padding = sheet_.paragraphPadding;
    block.text.base = textStyle();
    emit(std::move(block));
  }

  // The last "code" child's "language-" class names it.
  static std::optional<std::string> codeLanguageOf(const MarkdownNode& pre) {
    std::optional<std::string> language;
    for (const MarkdownNode& child : pre.children) {
      if (!child.isElement() || child.tag != "code") continue;
      const std::string* cls = child.attribute("class");
      // 9 is the length of "language-": "language-cpp" names "cpp".
      if (cls && cls->starts_with("language-")) language = cls->substr(9);
    }
    return language;
  }

  MarkdownRenderBlock sourceBlock(MarkdownBlockRole role, std::string text, const MarkdownTextStyle& style,
                                  std::optional<MarkdownBoxDecoration> decoration, MarkdownEdgeInsets padding) const {
    MarkdownRenderBlock block;
    block.role = role;
    block.text.text = std::move(text);
    block.text.base = style;
    // Source keeps its own line breaks and is not wrapped to the width.
    block.text.softWrap = false;
    block.decoration = std::move(decoration);
    block.padding = padding;
    return block;
  }

  MarkdownRenderBlock table(const MarkdownNode& node) const {
    MarkdownRenderBlock block;
    block.role = MarkdownBlockRole::table;
    block.tableBorder = sheet_.tableBorder;
    MarkdownTextStyle header = textStyle();
    header.weight = 600;
    auto addRow = [&](const MarkdownNode& row) {
      std::vector<MarkdownRichText> cells;
      for (const MarkdownNode& cell : row.children) {
        if (!cell.isElement() || (cell.tag != "th" && cell.tag != "td")) continue;
        // `rows` stays empty until the first row is complete, so the columns take their alignments
        // from that row alone. Pushing the row before its cells are read would leave the list
        // empty.
        if (block.rows.empty()) block.alignments.push_back(alignmentOf(cell));
        cells.push_back(inlineText(cell.children, cell.tag == "th" ? header : textStyle(), true));
      }
      block.rows.push_back(std::move(cells));
    };
    // Rows may sit directly in the table or one level down, in sections such as "thead" and
    // "tbody".
    for (const MarkdownNode& part : node.children) {
      if (!part.isElement()) continue;
      if (part.tag == "tr") {
        addRow(part);
        continue;
      }
      for (const MarkdownNode& row : part.children) {
        if (row.isElement() && row.tag == "tr") addRow(row);
      }
    }
    return block;
  }

  // Places a finished block: indent and quote depth come from the top frame, and spacing goes
  // before every block but the first.
  void emit(MarkdownRenderBlock block) {
    const BlockFrame& frame = frames_.back();
    block.indent = frame.indent;
    block.quoteDepth = frame.quoteDepth;
    block.spaceBefore = document_.blocks.empty() ? 0 : sheet_.blockSpacing;
    if (pending_) {
      block.marker = std::move(pending_->marker);
      block.checkbox = pending_->checkbox;
      // Tests whether there is a checkbox, not whether it is ticked, so an open task gets the
      // checkbox style too.
      block.markerStyle = block.checkbox ? sheet_.checkbox : sheet_.listBullet;
      // Read before the push, the size is this block's own index. The owner is still on the stack,
      // because `finishFrame` flushes its marker before popping it.
      frames_[pending_->owner].markerBlock = document_.blocks.size();
      pending_.reset();
    }
    document_.blocks.push_back(std::move(block));
  }

  const MarkdownRenderOptions& options_;
  const MarkdownStyleSheet& sheet_;
  MarkdownTextStyle codeStyle_;
  std::vector<BlockFrame> frames_;
  std::optional<PendingMarker> pending_;
  // Counts in order of completion, not in document order; see `finishFrame`.
  int checkboxesBuilt_ = 0;
  MarkdownRenderDocument document_;
};

}  // namespace

MarkdownRenderDocument buildMarkdownRenderDocument(const std::vector<MarkdownNode>& nodes,
                                                   const MarkdownRenderOptions& options) {
  return BlockWriter(options).build(nodes);
}

MarkdownRenderDocument buildMarkdownCodeDocument(std::string_view code, std::optional<std::string> language,
                                                 const MarkdownRenderOptions& options) {
  return BlockWriter(options).codeBlock(code, std::move(language));
}

}  // namespace vessa
