/*
 * Walks the cmark-gfm tree once and builds the renderer's nodes from it. Entering a container
 * pushes a frame and entering a leaf appends to the top frame; leaving a container pops its frame,
 * runs the inline syntaxes over its text and hands the finished node to its parent. Footnote
 * definitions are set aside and come out as one section at the end. Along the way bracket closes
 * are counted in document order, so a link's ordinal depends on the unresolved brackets before it
 * as well as on the links.
 */
#include "domain/markdown/markdown_tree_converter.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
// The footnote label, its reference count and the setext flag have no
// public getters.
#include <cmark-gfm/node.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/markdown/cmark_owned.h"
#include "domain/markdown/emoji_shortcodes.h"

namespace vessa {

namespace {

using markdown_marks::kFrontMatterKind;
using markdown_marks::PreparedSource;
using markdown_marks::TakenBlock;

// A chunk carries its own length and need not end in NUL, so the length bounds the copy.
std::string chunkText(const cmark_chunk& chunk) {
  return std::string(reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.len));
}

std::string_view typeName(cmark_node* node) {
  const char* name = cmark_node_get_type_string(node);
  return name ? std::string_view(name) : std::string_view();
}

std::string literalOf(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal ? std::string(literal) : std::string();
}

bool isLocalhostUrl(std::string_view url) {
  const std::string lowered = lowerCaseText(url.substr(0, 17));
  return lowered.starts_with("http://localhost") || lowered.starts_with("https://localhost");
}

// Percent-encodes what may not stand in a URI; reserved characters and
// escapes already written stay.
std::string encodeFullUri(std::string_view url) {
  static constexpr std::string_view kept = "-_.!~*'();/?:@&=+$,#%[]";
  std::string out;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) && byte < 0x80) {
      out += c;
    } else if (byte < 0x80 && kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      // Works byte by byte, so a space becomes "%20" and "é", two bytes in UTF-8, becomes
      // "%C3%A9".
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}


// Converts one document per instance: the document id, the open brackets and the collected
// footnotes belong to a single walk. It holds references to the prepared source, the anchors and
// the syntax list, so all of them must outlive it.
class TreeConverter {
 public:
  TreeConverter(const PreparedSource& source, const ChatMarkdownExtensionSet& set,
                const std::vector<const MarkdownInlineSyntax*>& extraSyntaxes)
      : source_(source),
        anchors_(*set.anchors),
        document_(MarkdownAnchorScope::newDocumentId()),
        extraSyntaxes_(extraSyntaxes) {
    std::size_t start = 0;
    const std::string& text = source_.text;
    // The bound is inclusive so that an empty last line is kept: "a\n" gives "a" and "". cmark's
    // line numbers start at 1, so line n is lines_[n - 1].
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line = std::string_view(text).substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(line);
      start = end + 1;
    }
  }

  std::vector<MarkdownNode> convert(cmark_node* document) {
    const CmarkIterPtr iter(cmark_iter_new(document));
    cmark_event_type event;
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      // Leaves and nodes that enter() appends whole push no frame, so an exit event counts only
      // when its node owns the top frame.
      if (event == CMARK_EVENT_ENTER) {
        enter(node);
      } else if (event == CMARK_EVENT_EXIT && !frames_.empty() && frames_.back().source == node) {
        exit();
      }
    }
    while (frames_.size() > 1) exit();
    if (frames_.empty()) return {};
    // The frame left is the document's own, which exit() puts back instead of closing.
    std::vector<MarkdownNode> blocks = std::move(frames_.back().node.children);
    if (!footnotes_.empty()) {
      std::vector<MarkdownNode> list;
      list.push_back(MarkdownNode::element("ol", {}, std::move(footnotes_)));
      blocks.push_back(MarkdownNode::element("section", {{"class", "footnotes"}}, std::move(list)));
    }
    return blocks;
  }

 private:
  // An open container: the cmark node it came from and the node being built. The flags decide what
  // exit() does with the result.
  struct Frame {
    cmark_node* source = nullptr;
    MarkdownNode node;
    // A tight list item's paragraph: its content goes into the item.
    bool transparent = false;
    // Set by enterLink() and inherited by frames pushed below, so link-making syntaxes are held
    // back at any depth inside a link.
    bool insideLink = false;
    // Set on a list and copied to its items by enter(); push() does not inherit it, so a block
    // quote inside a tight item does not pass it on.
    bool tight = false;
    // A link without a "[" in the source: its text is not scanned for brackets, and a localhost
    // address gets extra checks on exit.
    bool autolink = false;
    // The frame's content is dropped on exit, because enter() has already appended what replaces
    // it.
    bool swallow = false;
  };
  // A "[" or "![" waiting for its "]". An inactive one still pairs with its close, but that close
  // takes no ordinal.
  struct Opener {
    bool image = false;
    bool active = true;
  };

  Frame& top() { return frames_.back(); }

  void push(cmark_node* source, MarkdownNode node) {
    Frame frame;
    frame.source = source;
    frame.insideLink = !frames_.empty() && top().insideLink;
    frame.node = std::move(node);
    frames_.push_back(std::move(frame));
  }

  // Joins neighbouring text nodes, since the parser may split one run of text into several; the
  // inline syntaxes then see the run whole.
  static void appendTo(std::vector<MarkdownNode>& children, MarkdownNode node) {
    if (!node.isElement() && !children.empty() && !children.back().isElement()) {
      children.back().text += node.text;
      return;
    }
    children.push_back(std::move(node));
  }

  void append(MarkdownNode node) { appendTo(top().node.children, std::move(node)); }

  // The source of a node that lies on one line, or none if its position is missing, spans lines or
  // falls outside the line. Columns count from 1 and include the last one: 3 to 5 is substr(2, 3).
  std::optional<std::string_view> sourceSlice(cmark_node* node) const {
    const int line = cmark_node_get_start_line(node);
    const int first = cmark_node_get_start_column(node);
    const int last = cmark_node_get_end_column(node);
    if (line <= 0 || first <= 0 || last < first || cmark_node_get_end_line(node) != line) return std::nullopt;
    if (static_cast<std::size_t>(line) > lines_.size()) return std::nullopt;
    const std::string_view text = lines_[static_cast<std::size_t>(line) - 1];
    if (static_cast<std::size_t>(last) > text.size()) return std::nullopt;
    return text.substr(static_cast<std::size_t>(first) - 1, static_cast<std::size_t>(last - first + 1));
  }

  // Bracket closes that resolve to nothing leave a "]" in the text; the
  // parser does not report them, so they are found again in the source of
  // each text node, with the brackets it pairs in the same order.
  void countBracketCloses(cmark_node* node, std::string_view literal) {
    if (literal.find_first_of("[]") == std::string_view::npos) return;
    auto brackets = [](std::string_view text) {
      std::size_t count = 0;
      for (const char c : text) count += c == '[' || c == ']';
      return count;
    };
    std::string_view text = literal;
    bool escapes = false;
    // The source shows escapes that the literal has lost, but it is used only if both hold the
    // same number of brackets. A task marker cut from the literal, for instance, makes the counts
    // differ, and the literal is scanned instead.
    if (const auto slice = sourceSlice(node); slice && brackets(*slice) == brackets(literal)) {
      text = *slice;
      escapes = true;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // In the source "\\[a]" the backslash skips the "[", so with nothing else open the "]" finds
      // no opener and takes no ordinal.
      if (escapes && c == '\\' && i + 1 < text.size() && std::ispunct(static_cast<unsigned char>(text[i + 1]))) {
        ++i;
      } else if (c == '!' && i + 1 < text.size() && text[i + 1] == '[') {
        // An image opener is recorded so that its "]" pairs with it and not with an earlier "[";
        // closing it takes no ordinal.
        openers_.push_back(Opener{true, true});
        ++i;
      } else if (c == '[') {
        openers_.push_back(Opener{false, true});
      } else if (c == ']' && !openers_.empty()) {
        const Opener opener = openers_.back();
        openers_.pop_back();
        // In "[x] [y](u)" the close after x takes ordinal 0, so the link gets 1.
        if (!opener.image && opener.active) anchors_.nextLinkOrdinal(document_);
      }
    }
  }

  // Gives the heading's markdown as written, markup included, for its slug. Lines come from the
  // prepared text, so the marks are turned back into source before it is returned.
  std::string headingSource(cmark_node* node) const {
    const int first = cmark_node_get_start_line(node);
    const int last = cmark_node_get_end_line(node);
    if (first <= 0 || static_cast<std::size_t>(first) > lines_.size()) return {};
    if (!node->as.heading.setext) {
      std::string_view line = lines_[static_cast<std::size_t>(first) - 1];
      const int column = cmark_node_get_start_column(node);
      // Starts at the heading's own column, which drops the prefix of a block quote or list around
      // it.
      if (column > 0 && static_cast<std::size_t>(column) <= line.size() + 1) line.remove_prefix(static_cast<std::size_t>(column) - 1);
      line = trimWhiteSpace(line);
      while (!line.empty() && line.front() == '#') line.remove_prefix(1);
      line = trimWhiteSpace(line);
      // A closing run of "#" counts only after a space, or as all there is.
      std::size_t closing = line.size();
      while (closing > 0 && line[closing - 1] == '#') --closing;
      // "## Use it ##" gives "Use it", while "# C#" keeps its last sign because a letter stands
      // before it.
      if (closing == 0 || line[closing - 1] == ' ' || line[closing - 1] == '\t') line = line.substr(0, closing);
      return source_.rawText(trimWhiteSpace(line));
    }
    std::string text;
    // The last line of a setext heading is its underline, so the loop stops before it: "Title"
    // over "===" gives "Title".
    for (int index = first; index < last && static_cast<std::size_t>(index) <= lines_.size(); ++index) {
      if (!text.empty()) text += '\n';
      text += trimWhiteSpace(lines_[static_cast<std::size_t>(index) - 1]);
    }
    return source_.rawText(trimWhiteSpace(text));
  }

  // The task list extension misses items inside block quotes; their
  // "[ ] " or "[x] " is still at the start of the item's text.
  std::optional<bool> takeMissedTaskMarker(cmark_node* item) const {
    cmark_node* paragraph = cmark_node_first_child(item);
    if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) return std::nullopt;
    cmark_node* text = cmark_node_first_child(paragraph);
    if (!text || cmark_node_get_type(text) != CMARK_NODE_TEXT) return std::nullopt;
    const std::string literal = literalOf(text);
    // Four characters are needed because a blank must follow the bracket; "[x]" alone stays text.
    if (literal.size() < 4 || literal[0] != '[' || literal[2] != ']' || (literal[3] != ' ' && literal[3] != '\t')) {
      return std::nullopt;
    }
    const char mark = literal[1];
    if (mark != ' ' && mark != 'x' && mark != 'X') return std::nullopt;
    // "\\[x] " is an escaped bracket, not a task.
    if (const auto slice = sourceSlice(text); slice && !slice->empty() && slice->front() == '\\') return std::nullopt;
    std::size_t rest = 4;
    while (rest < literal.size() && (literal[rest] == ' ' || literal[rest] == '\t')) ++rest;
    // Changes the parser's own node before the walk reaches it, so the marker does not show beside
    // the checkbox: "[x]  done" becomes "done" and the result is true.
    cmark_node_set_literal(text, literal.c_str() + rest);
    return mark != ' ';
  }

  MarkdownNode anchor(std::string id) { return MarkdownNode::element("vessa_anchor", {{"id", std::move(id)}}); }

  void enterTableCell(cmark_node* node) {
    // Cells sit in a row under the table; the row frame knows the header.
    std::size_t column = 0;
    // The cell does not carry its column here, so its earlier siblings are counted; the column
    // then picks the alignment.
    for (cmark_node* before = cmark_node_previous(node); before; before = cmark_node_previous(before)) ++column;
    cmark_node* row = cmark_node_parent(node);
    cmark_node* table = row ? cmark_node_parent(row) : nullptr;
    const bool header = row && cmark_gfm_extensions_get_table_row_is_header(row);
    MarkdownNode cell = MarkdownNode::element(header ? "th" : "td");
    if (table && column < cmark_gfm_extensions_get_table_columns(table)) {
      const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(table);
      const char align = alignments ? static_cast<char>(alignments[column]) : '\0';
      if (align == 'l') cell.setAttribute("align", "left");
      if (align == 'c') cell.setAttribute("align", "center");
      if (align == 'r') cell.setAttribute("align", "right");
    }
    // Brackets do not pair across cells, so whatever an earlier cell left open is dropped.
    openers_.clear();
    push(node, std::move(cell));
  }

  // Opens a link frame of one of two kinds. A bracketed link gets no ordinal yet: exit() gives it
  // one after the closes inside its text have taken theirs.
  void enterLink(cmark_node* node) {
    const std::string href = source_.escapedText(cmark_node_get_url(node) ? cmark_node_get_url(node) : "");
    const int line = cmark_node_get_start_line(node);
    const int column = cmark_node_get_start_column(node);
    // Only bracketed links are numbered; angle-bracket and bare links
    // (which the autolinker may leave without a position) are not.
    bool bracketed = false;
    if (line > 0 && static_cast<std::size_t>(line) <= lines_.size() && column > 0) {
      const std::string_view text = lines_[static_cast<std::size_t>(line) - 1];
      // The column counts from 1 and points at the link's first character, which is "[" for
      // "[a](u)" and "<" for an angle-bracket link.
      bracketed = static_cast<std::size_t>(column) <= text.size() && text[static_cast<std::size_t>(column) - 1] == '[';
    }
    if (!bracketed) {
      push(node, MarkdownNode::element("a", {{"href", href}}));
      top().autolink = true;
    } else {
      MarkdownNode link = MarkdownNode::element("vessa_link", {{"href", href}});
      const char* title = cmark_node_get_title(node);
      if (title && *title) link.setAttribute("title", source_.escapedText(title));
      push(node, std::move(link));
    }
    // Set on the link's own frame after the push, so it covers the link's direct text as well as
    // the frames below.
    top().insideLink = true;
  }

  void enterFootnoteReference(cmark_node* node) {
    const cmark_node* definition = node->parent_footnote_def;
    // Without a definition there is nothing to point to, so the literal goes out as plain text and
    // takes no ordinal.
    if (!definition) {
      append(MarkdownNode::textNode(literalOf(node)));
      return;
    }
    // The reference ends in a "]" too, so it takes an ordinal and the links after it keep theirs
    // in step with the source.
    anchors_.nextLinkOrdinal(document_);
    const std::string label = chunkText(definition->as.literal);
    std::string id = "fnref-" + label;
    // The second reference to "a" gets "fnref-a-2"; finishFootnoteDefinition() builds its back
    // links by the same pattern, so the two must change together.
    if (node->footnote.ref_ix > 1) id += "-" + std::to_string(node->footnote.ref_ix);
    std::vector<MarkdownNode> linkText;
    linkText.push_back(MarkdownNode::textNode(literalOf(node)));
    std::vector<MarkdownNode> children;
    children.push_back(anchor(id));
    children.push_back(MarkdownNode::element("a", {{"href", "#fn-" + label}, {"id", id}}, std::move(linkText)));
    append(MarkdownNode::element("sup", {{"class", "footnote-ref"}}, std::move(children)));
  }

  void enterCodeBlock(cmark_node* node) {
    const char* infoText = cmark_node_get_fence_info(node);
    const std::string_view info = infoText ? infoText : "";
    MarkdownNode code = MarkdownNode::element("code");
    // The first word of the info string names the language: "cpp title" gives the class
    // "language-cpp", and an empty info string gives no class.
    const std::string language = source_.escapedText(info.substr(0, info.find_first_of(" \t")));
    if (!language.empty()) code.setAttribute("class", "language-" + language);
    // Backslashes are literal in code, so the marks go back to their full source form rather than
    // the escaped one.
    code.children.push_back(MarkdownNode::textNode(source_.rawText(literalOf(node))));
    std::vector<MarkdownNode> pre;
    pre.push_back(std::move(code));
    append(MarkdownNode::element("pre", {}, std::move(pre)));
  }

  // Containers push a frame that exit() closes later; leaves are appended at once. Every test of
  // the parent through top() has to come before the push, which makes the new node the top.
  void enter(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    switch (type) {
      case CMARK_NODE_DOCUMENT:
        push(node, MarkdownNode::element("document"));
        return;
      case CMARK_NODE_BLOCK_QUOTE:
        push(node, MarkdownNode::element("blockquote"));
        return;
      case CMARK_NODE_LIST: {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        MarkdownNode list = MarkdownNode::element(ordered ? "ol" : "ul");
        const int start = cmark_node_get_list_start(node);
        // A list that starts at 1 gets no attribute, as that is where an "ol" begins by default.
        if (ordered && start != 1) list.setAttribute("start", std::to_string(start));
        const bool tight = cmark_node_get_list_tight(node) != 0;
        push(node, std::move(list));
        top().tight = tight;
        return;
      }
      case CMARK_NODE_ITEM: {
        // Read from the list's frame before the push, then copied to the item for the paragraphs
        // directly below it.
        const bool tight = top().tight;
        push(node, MarkdownNode::element("li"));
        top().tight = tight;
        std::optional<bool> checked;
        if (typeName(node) == "tasklist") {
          checked = cmark_gfm_extensions_get_tasklist_item_checked(node);
        } else {
          // Also runs for ordinary items, which give no value and so get no checkbox.
          checked = takeMissedTaskMarker(node);
        }
        if (checked) {
          // The checkbox leads the item in tight and loose lists alike.
          top().node.setAttribute("class", "task-list-item");
          MarkdownNode checkbox = MarkdownNode::element("input", {{"type", "checkbox"}});
          if (*checked) checkbox.setAttribute("checked", "true");
          append(std::move(checkbox));
        }
        return;
      }
      case CMARK_NODE_PARAGRAPH: {
        const bool unwrap = top().node.tag == "li" && top().tight;
        // Link brackets cannot span blocks; one left open in an earlier paragraph would otherwise
        // pair with a "]" in this one.
        openers_.clear();
        push(node, MarkdownNode::element("p"));
        top().transparent = unwrap;
        return;
      }
      case CMARK_NODE_HEADING: {
        cmark_node* only = cmark_node_first_child(node);
        // A placeholder is a heading with a single text child; anything more is a real heading.
        if (only && !cmark_node_next(only) && cmark_node_get_type(only) == CMARK_NODE_TEXT) {
          const std::string text = literalOf(only);
          if (const TakenBlock* block = source_.placeholderBlock(text)) {
            std::vector<MarkdownNode> children;
            children.push_back(MarkdownNode::textNode(block->content));
            // The second character of the placeholder is its kind: "m" in "\x03m0\x03" makes a
            // math block. placeholderBlock() has already checked that the text is long enough.
            const bool frontMatter = text[1] == kFrontMatterKind;
            append(MarkdownNode::element(frontMatter ? "vessa_frontmatter" : "vessa_math_block", {}, std::move(children)));
            // Its text is not walked: the frame swallows it.
            push(node, MarkdownNode::element("placeholder"));
            top().swallow = true;
            return;
          }
        }
        openers_.clear();
        push(node, MarkdownNode::element("h" + std::to_string(cmark_node_get_heading_level(node))));
        // The anchor is appended before the heading's content is walked, so it becomes the first
        // child.
        append(anchor(anchors_.slugFor(headingSource(node), document_)));
        return;
      }
      case CMARK_NODE_FOOTNOTE_DEFINITION:
        push(node, MarkdownNode::element("li", {{"id", "fn-" + chunkText(node->as.literal)}}));
        return;
      case CMARK_NODE_CODE_BLOCK:
        enterCodeBlock(node);
        return;
      case CMARK_NODE_HTML_BLOCK: {
        std::string html = source_.rawText(literalOf(node));
        // Drops one line feed, the end of the block's last line; further ones are kept.
        if (!html.empty() && html.back() == '\n') html.pop_back();
        std::vector<MarkdownNode> children;
        children.push_back(MarkdownNode::textNode(std::move(html)));
        append(MarkdownNode::element("vessa_html_block", {}, std::move(children)));
        return;
      }
      case CMARK_NODE_THEMATIC_BREAK:
        append(MarkdownNode::element("hr"));
        return;
      case CMARK_NODE_TEXT: {
        const std::string literal = literalOf(node);
        // Brackets in a bare address are part of the address. Other text is scanned before the
        // walk goes on, because ordinals follow document order.
        if (!top().autolink) countBracketCloses(node, literal);
        append(MarkdownNode::textNode(source_.escapedText(literal)));
        return;
      }
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        append(MarkdownNode::element("br"));
        return;
      case CMARK_NODE_CODE: {
        // Formulas arrive as code nodes, and the user data set by the math matcher is what tells
        // them from inline code.
        const bool math = cmark_node_get_user_data(node) == markdown_marks::inlineMathNodeMark();
        std::vector<MarkdownNode> children;
        children.push_back(MarkdownNode::textNode(source_.rawText(literalOf(node))));
        append(MarkdownNode::element(math ? "vessa_math_inline" : "code", {}, std::move(children)));
        return;
      }
      case CMARK_NODE_HTML_INLINE:
        // Raw HTML becomes a text node, so tags are shown as written.
        append(MarkdownNode::textNode(source_.rawText(literalOf(node))));
        return;
      case CMARK_NODE_EMPH:
        push(node, MarkdownNode::element("em"));
        return;
      case CMARK_NODE_STRONG:
        push(node, MarkdownNode::element("strong"));
        return;
      case CMARK_NODE_LINK:
        enterLink(node);
        return;
      case CMARK_NODE_IMAGE:
        // This frame just gathers the description; exit() builds the real image from it.
        push(node, MarkdownNode::element("img"));
        return;
      case CMARK_NODE_FOOTNOTE_REFERENCE:
        enterFootnoteReference(node);
        return;
      default:
        break;
    }
    // Extension node types get their values at run time and cannot be case labels, so they are
    // told apart by name.
    const std::string_view name = typeName(node);
    if (name == "strikethrough") {
      push(node, MarkdownNode::element("del"));
    } else if (name == "table") {
      push(node, MarkdownNode::element("table"));
    } else if (name == "table_row" || name == "table_header") {
      push(node, MarkdownNode::element("tr"));
    } else if (name == "table_cell") {
      enterTableCell(node);
    } else if (cmark_node_first_child(node)) {
      push(node, MarkdownNode::element("div"));
      // An unknown container adds no element of its own: exit() moves its children up into the
      // parent.
      top().transparent = true;
    } else if (const char* literal = cmark_node_get_literal(node)) {
      append(MarkdownNode::textNode(source_.escapedText(literal)));
    }
  }

  // Runs the inline syntaxes over the frame's direct text. Deeper containers had their turn on
  // their own exit, and code and formulas keep their text inside an element, so it is left alone.
  void applyExtraSyntaxes(Frame& frame) {
    // Shortcodes, in every view, come first: a search hit or a link inside
    // one gives way to its emoji.
    static const EmojiShortcodeSyntax shortcodes;
    std::vector<const MarkdownInlineSyntax*> applicable = {&shortcodes};
    for (const MarkdownInlineSyntax* syntax : extraSyntaxes_) {
      // Links cannot nest, so a syntax that makes links is left out inside one; the rest keep
      // their listed order.
      if (!(frame.insideLink && syntax->makesLinks())) applicable.push_back(syntax);
    }
    if (applicable.empty()) return;
    std::vector<MarkdownNode>& children = frame.node.children;
    bool hasText = false;
    for (const MarkdownNode& child : children) hasText = hasText || !child.isElement();
    if (!hasText) return;
    std::vector<MarkdownNode> split;
    split.reserve(children.size());
    for (MarkdownNode& child : children) {
      if (child.isElement()) {
        split.push_back(std::move(child));
        continue;
      }
      // One text may become several pieces, so the list is rebuilt instead of edited in place;
      // appendTo() joins pieces of text that end up side by side.
      for (MarkdownNode& piece : applyInlineSyntaxes(child.text, applicable)) appendTo(split, std::move(piece));
    }
    children = std::move(split);
  }

  void finishFootnoteDefinition(Frame& frame) {
    MarkdownNode& item = frame.node;
    const std::string label = chunkText(frame.source->as.literal);
    const int references = frame.source->footnote.def_count;
    // The back links go at the end of the last paragraph; a definition that ends in another block,
    // such as code, gets none.
    if (!item.children.empty() && item.children.back().isElement() && item.children.back().tag == "p") {
      MarkdownNode& paragraph = item.children.back();
      // With two references to "a" this adds an arrow to "#fnref-a" and an arrow with a raised 2
      // to "#fnref-a-2".
      for (int index = 1; index <= references; ++index) {
        std::string href = "#fnref-" + label;
        if (index > 1) href += "-" + std::to_string(index);
        std::vector<MarkdownNode> mark;
        mark.push_back(MarkdownNode::textNode("\u21A9"));
        if (index > 1) {
          std::vector<MarkdownNode> number;
          number.push_back(MarkdownNode::textNode(std::to_string(index)));
          mark.push_back(MarkdownNode::element("sup", {}, std::move(number)));
        }
        appendTo(paragraph.children, MarkdownNode::textNode(" "));
        paragraph.children.push_back(
            MarkdownNode::element("a", {{"href", href}, {"class", "footnote-backref"}}, std::move(mark)));
      }
    }
    if (!item.children.empty() && item.children.front().isElement()) {
      const std::string* id = item.attribute("id");
      auto& first = item.children.front().children;
      // Inserted at the front of the first block, so the jump target stands before the
      // definition's text.
      first.insert(first.begin(), anchor(id ? *id : std::string()));
    }
  }

  // Closes the top frame and places its node. The frame is popped first, so append() and top()
  // below refer to the parent; the branches that return early put the node elsewhere, change it or
  // drop it.
  void exit() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frames_.empty()) {
      // The outermost frame goes back, because convert() takes the finished blocks from it.
      frames_.push_back(std::move(frame));
      return;
    }
    if (frame.swallow) return;
    // Runs before the node is placed, so an image description, for example, is read with its
    // shortcodes already replaced.
    applyExtraSyntaxes(frame);
    MarkdownNode& node = frame.node;
    const cmark_node_type type = cmark_node_get_type(frame.source);
    if (type == CMARK_NODE_FOOTNOTE_DEFINITION) {
      finishFootnoteDefinition(frame);
      // Kept out of the parent, so the definition shows up in the closing section and not where it
      // was written.
      footnotes_.push_back(std::move(node));
      return;
    }
    if (frame.transparent) {
      // Uses append() so that moved text joins the text already in the parent.
      for (MarkdownNode& child : node.children) append(std::move(child));
      return;
    }
    if (type == CMARK_NODE_IMAGE) {
      MarkdownNode image = MarkdownNode::element("img", {{"src", source_.escapedText(cmark_node_get_url(frame.source) ? cmark_node_get_url(frame.source) : "")}});
      // An alt attribute holds plain text, so markup in the description is flattened; a numbered
      // link inside gives its link content.
      image.setAttribute("alt", node.textContent());
      const char* title = cmark_node_get_title(frame.source);
      if (title && *title) image.setAttribute("title", source_.escapedText(title));
      append(std::move(image));
      return;
    }
    if (node.tag == "vessa_link") {
      // Closes inside the link text come first, as they closed first; a
      // link stops the brackets opened before it from making another.
      for (Opener& opener : openers_) {
        // In "[a [b](u) c]" the inner link turns the first "[" inactive, so the last "]" takes no
        // ordinal. Image openers stay active, as an image may contain a link.
        if (!opener.image) opener.active = false;
      }
      // A replaced link still counts its bracket close, so the links after
      // it keep the ordinals the source scan gives them.
      const int ordinal = anchors_.nextLinkOrdinal(document_);
      // The first syntax to return a replacement wins, and the link's own content is dropped with
      // the node.
      for (const MarkdownInlineSyntax* syntax : extraSyntaxes_) {
        if (auto replacement = syntax->replaceLink(*node.attribute("href"), node.attribute("title") != nullptr)) {
          append(std::move(*replacement));
          return;
        }
      }
      node.linkContent = std::move(node.children);
      node.children.clear();
      // isVessaLink() needs the ordinal, and textContent() then reads the link content, so the two
      // are set together.
      node.linkOrdinal = ordinal;
    }
    if (frame.autolink && isLocalhostUrl(*node.attribute("href"))) {
      // A localhost address glued to a word before it is no link.
      const auto& siblings = top().node.children;
      const bool glued = !siblings.empty() && !siblings.back().isElement() && !siblings.back().text.empty() &&
                         std::string_view("\n *_~(>").find(siblings.back().text.back()) == std::string_view::npos;
      if (glued) {
        for (MarkdownNode& child : node.children) append(std::move(child));
        return;
      }
      node.setAttribute("href", encodeFullUri(*node.attribute("href")));
    }
    if (node.tag == "tr") {
      const bool header = cmark_gfm_extensions_get_table_row_is_header(frame.source) != 0;
      std::vector<MarkdownNode>& sections = top().node.children;
      const char* section = header ? "thead" : "tbody";
      // Rows arrive directly under the table and are grouped here: a header row opens a "thead",
      // the first body row a "tbody", and later body rows join that one.
      if (sections.empty() || sections.back().tag != section || header) {
        sections.push_back(MarkdownNode::element(section));
      }
      sections.back().children.push_back(std::move(node));
      return;
    }
    append(std::move(node));
  }

  const PreparedSource& source_;
  // Gives out link ordinals and heading slugs under this conversion's document id. It belongs to
  // the extension set, not to the converter.
  MarkdownAnchorScope& anchors_;
  const MarkdownAnchorScope::DocumentId document_;
  const std::vector<const MarkdownInlineSyntax*>& extraSyntaxes_;
  // Views into the prepared text without their line ends; they dangle if that text is changed or
  // freed.
  std::vector<std::string_view> lines_;
  // Open containers from the document outward in, innermost last; a vector in place of recursion,
  // so deep nesting does not use up the call stack.
  std::vector<Frame> frames_;
  // Outlives a single text node, as a "[" and its "]" may lie in different ones; cleared when a
  // paragraph, heading or table cell begins.
  std::vector<Opener> openers_;
  // Finished definitions in the order the walk leaves them, which is their order in the final
  // list.
  std::vector<MarkdownNode> footnotes_;
};

}  // namespace

std::vector<MarkdownNode> convertMarkdownTree(cmark_node* document, const PreparedSource& source,
                                              const ChatMarkdownExtensionSet& set,
                                              const std::vector<const MarkdownInlineSyntax*>& extraSyntaxes) {
  // The set must have anchors, as the constructor dereferences them. The nodes returned own their
  // strings, so the cmark tree and the prepared source may be freed afterwards.
  return TreeConverter(source, set, extraSyntaxes).convert(document);
}

}  // namespace vessa
