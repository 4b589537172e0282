#include "domain/markdown_editor/markdown_block_scan.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/text/utf16.h"
#include "domain/markdown/cmark_owned.h"
#include "domain/markdown/front_matter.h"
#include "domain/markdown/math_syntax.h"
#include "domain/markdown/table_segmentation.h"

namespace vessa {
namespace {

struct SourceLine {
  std::size_t start = 0;
  // Before the line feed and a carriage return ahead of it.
  std::size_t end = 0;
  std::size_t utf16Start = 0;
  std::size_t utf16End = 0;
};

std::vector<SourceLine> sourceLines(std::string_view source) {
  std::vector<SourceLine> lines;
  std::size_t at = 0;
  std::size_t utf16At = 0;
  while (at < source.size()) {
    std::size_t feed = source.find('\n', at);
    if (feed == std::string_view::npos) feed = source.size();
    std::size_t end = feed;
    if (end > at && source[end - 1] == '\r') --end;
    const std::size_t units = utf16Length(source.substr(at, end - at));
    lines.push_back({at, end, utf16At, utf16At + units});
    utf16At += units + (feed - end) + (feed < source.size() ? 1 : 0);
    at = feed + 1;
  }
  return lines;
}

bool isBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; });
}

std::string_view leftTrimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Up to three spaces of indent, as a block marker allows.
std::string_view afterIndent(std::string_view line) {
  for (int i = 0; i < 3 && !line.empty() && line.front() == ' '; ++i) line.remove_prefix(1);
  return line;
}

bool isAtxHeadingLine(std::string_view line) {
  std::string_view rest = afterIndent(line);
  std::size_t hashes = 0;
  while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6) return false;
  return hashes == rest.size() || rest[hashes] == ' ' || rest[hashes] == '\t';
}

// "[label]:" at a line start, or "[^label]:" when `footnote`.
bool isDefinitionLine(std::string_view line, bool footnote, bool allowEmptyLabel) {
  std::string_view rest = afterIndent(line);
  if (rest.empty() || rest.front() != '[') return false;
  rest.remove_prefix(1);
  const bool caret = !rest.empty() && rest.front() == '^';
  if (caret != footnote) return false;
  if (caret) rest.remove_prefix(1);
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) return false;
  if (close == 0 && (footnote || !allowEmptyLabel)) return false;
  return close + 1 < rest.size() && rest[close + 1] == ':';
}

class Document {
 public:
  explicit Document(std::string_view text) {
    cmark_gfm_core_extensions_ensure_registered();
    const CmarkParserPtr parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
    if (cmark_syntax_extension* table = cmark_find_syntax_extension("table")) {
      cmark_parser_attach_syntax_extension(parser.get(), table);
    }
    cmark_parser_feed(parser.get(), text.data(), text.size());
    root_.reset(cmark_parser_finish(parser.get()));
  }
  cmark_node* root() const { return root_.get(); }

 private:
  CmarkNodePtr root_;
};

bool onlyHasDescendants(cmark_node* node, bool (*allowed)(cmark_node*)) {
  std::vector<cmark_node*> pending;
  for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) pending.push_back(child);
  while (!pending.empty()) {
    cmark_node* current = pending.back();
    pending.pop_back();
    if (!allowed(current)) return false;
    for (cmark_node* child = cmark_node_first_child(current); child; child = cmark_node_next(child)) {
      pending.push_back(child);
    }
  }
  return true;
}

bool plainListContent(cmark_node* node) {
  const cmark_node_type type = cmark_node_get_type(node);
  if (type == CMARK_NODE_LIST || type == CMARK_NODE_ITEM || type == CMARK_NODE_PARAGRAPH) return true;
  // Inline nodes.
  return (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
}

class Scanner {
 public:
  explicit Scanner(std::string_view source) : source_(source), lines_(sourceLines(source)) {}

  std::vector<MarkdownBlockSpan> scan() {
    std::size_t line = 0;
    if (!lines_.empty()) {
      const std::u16string& text = utf16Source();
      if (auto frontMatter = scanFrontMatter(text)) {
        const std::size_t last = lineReaching(0, frontMatter->end);
        add(MarkdownBlockKind::frontMatter, 0, last, true);
        line = last + 1;
      }
    }
    while (line < lines_.size()) line = scanFrom(line);
    return std::move(spans_);
  }

 private:
  // Parses the source from `first` on; answers the line to parse from next
  // when display math cut the parse short, else the end.
  std::size_t scanFrom(std::size_t first) {
    // A bare carriage return ends a line for the parser but not here; a
    // space keeps the parser's line numbers equal to ours.
    std::string text(source_.substr(lines_[first].start));
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = ' ';
    }
    Document document(text);
    std::vector<cmark_node*> blocks;
    for (cmark_node* node = cmark_node_first_child(document.root()); node; node = cmark_node_next(node)) {
      blocks.push_back(node);
    }
    // Footnote definitions are moved to the end of the tree.
    std::stable_sort(blocks.begin(), blocks.end(), [](cmark_node* a, cmark_node* b) {
      return cmark_node_get_start_line(a) < cmark_node_get_start_line(b);
    });
    std::size_t cursor = first;
    for (cmark_node* node : blocks) {
      const int startLine = cmark_node_get_start_line(node);
      if (startLine < 1) continue;
      const std::size_t start = first + static_cast<std::size_t>(startLine) - 1;
      if (start < cursor || start >= lines_.size()) continue;
      std::size_t last = std::clamp<std::size_t>(first + std::max(cmark_node_get_end_line(node), startLine) - 1,
                                                 start, lines_.size() - 1);
      addUncovered(cursor, start);
      if (cmark_node_get_type(node) == CMARK_NODE_PARAGRAPH) {
        if (auto math = mathAt(start)) {
          add(MarkdownBlockKind::math, start, math->first, math->second);
          return math->first + 1;
        }
      }
      while (last > start && blank(last)) --last;
      addBlock(node, start, last);
      cursor = last + 1;
    }
    addUncovered(cursor, lines_.size());
    return lines_.size();
  }

  // The last line of display math opening at `line`, and whether it closed.
  std::optional<std::pair<std::size_t, bool>> mathAt(std::size_t line) {
    const std::string_view text = lineText(line);
    const std::string_view opener = leftTrimmed(text);
    if (!opener.starts_with("$$") && !opener.starts_with("\\[")) return std::nullopt;
    auto math = scanMathBlock(utf16Source(), lines_[line].utf16Start);
    if (!math) return std::nullopt;
    return std::make_pair(lineReaching(line, math->end), math->closed);
  }

  void addBlock(cmark_node* node, std::size_t start, std::size_t last) {
    const cmark_node_type type = cmark_node_get_type(node);
    switch (type) {
      case CMARK_NODE_PARAGRAPH:
        add(MarkdownBlockKind::paragraph, start, last, true);
        return;
      case CMARK_NODE_HEADING:
        if (isAtxHeadingLine(lineText(start))) {
          add(MarkdownBlockKind::atxHeading, start, last, true);
        } else {
          add(MarkdownBlockKind::other, start, last, false);
        }
        return;
      case CMARK_NODE_CODE_BLOCK: {
        int length = 0;
        int offset = 0;
        char character = 0;
        if (!cmark_node_get_fenced(node, &length, &offset, &character)) {
          add(MarkdownBlockKind::other, start, last, false);
        } else if (last > start && closesFence(lineText(last), character, static_cast<std::size_t>(length))) {
          add(MarkdownBlockKind::fencedCode, start, last, true);
        } else {
          add(MarkdownBlockKind::other, start, last, false);
        }
        return;
      }
      case CMARK_NODE_LIST:
        add(MarkdownBlockKind::listBlock, start, last,
            cmark_node_get_list_tight(node) && !anyBlank(start, last) && onlyHasDescendants(node, plainListContent));
        return;
      case CMARK_NODE_BLOCK_QUOTE:
        add(MarkdownBlockKind::blockquote, start, last, simpleQuote(node, start, last));
        return;
      case CMARK_NODE_FOOTNOTE_DEFINITION:
        add(MarkdownBlockKind::footnoteDef, start, last, true);
        return;
      default:
        break;
    }
    const char* name = cmark_node_get_type_string(node);
    if (name && std::string_view(name) == "table") {
      add(MarkdownBlockKind::table, start, last, false);
    } else {
      add(MarkdownBlockKind::other, start, last, false);
    }
  }

  // Lines the parser gave no block: link reference definitions, and
  // footnote definitions nothing refers to.
  // One block per run of lines that a blank line and an unindented line end.
  void addUncovered(std::size_t from, std::size_t to) {
    while (from < to) {
      while (from < to && blank(from)) ++from;
      if (from >= to) return;
      std::size_t last = from;
      for (std::size_t line = from + 1; line < to; ++line) {
        if (blank(line)) continue;
        if (blank(line - 1) && !lineText(line).starts_with(' ') && !lineText(line).starts_with('\t')) break;
        last = line;
      }
      if (isDefinitionLine(lineText(from), true, false)) {
        add(MarkdownBlockKind::footnoteDef, from, last, true);
      } else {
        add(MarkdownBlockKind::other, from, last, false);
      }
      from = last + 1;
    }
  }

  static bool closesFence(std::string_view line, char character, std::size_t length) {
    const std::string_view rest = leftTrimmed(line);
    std::size_t run = 0;
    while (run < rest.size() && rest[run] == character) ++run;
    return run >= length && isBlankText(rest.substr(run));
  }

  // One level of plain quoted text, every line marked.
  bool simpleQuote(cmark_node* node, std::size_t start, std::size_t last) const {
    cmark_node* child = cmark_node_first_child(node);
    if (!child || cmark_node_next(child) || cmark_node_get_type(child) != CMARK_NODE_PARAGRAPH) return false;
    for (std::size_t line = start; line <= last; ++line) {
      std::string_view rest = afterIndent(lineText(line));
      if (rest.empty() || rest.front() != '>') return false;
      rest = leftTrimmed(rest.substr(1));
      if (rest.empty() || rest.front() == '>' || rest.find('|') != std::string_view::npos) return false;
      if (!markdownFenceMarker(rest).empty() || isAtxHeadingLine(rest)) return false;
    }
    return true;
  }

  void add(MarkdownBlockKind kind, std::size_t first, std::size_t last, bool editable) {
    // Blocks that run to the end of the source stop at its last text.
    while (last > first && blank(last)) --last;
    MarkdownBlockSpan span;
    span.index = static_cast<int>(spans_.size());
    span.kind = kind;
    span.start = lines_[first].start;
    span.end = lines_[last].end;
    span.raw = std::string(source_.substr(span.start, span.end - span.start));
    span.editable = editable;
    spans_.push_back(std::move(span));
  }

  // The first line from `from` on whose end reaches the UTF-16 offset.
  std::size_t lineReaching(std::size_t from, std::size_t utf16Offset) const {
    for (std::size_t line = from; line < lines_.size(); ++line) {
      if (lines_[line].utf16End >= utf16Offset) return line;
    }
    return lines_.size() - 1;
  }

  const std::u16string& utf16Source() {
    if (!utf16_) utf16_ = toUtf16(source_);
    return *utf16_;
  }
  std::string_view lineText(std::size_t line) const {
    return source_.substr(lines_[line].start, lines_[line].end - lines_[line].start);
  }
  bool blank(std::size_t line) const { return isBlankText(lineText(line)); }
  bool anyBlank(std::size_t first, std::size_t last) const {
    for (std::size_t line = first; line <= last; ++line) {
      if (blank(line)) return true;
    }
    return false;
  }

  std::string_view source_;
  std::vector<SourceLine> lines_;
  std::optional<std::u16string> utf16_;
  std::vector<MarkdownBlockSpan> spans_;
};

}  // namespace

std::string toString(MarkdownBlockKind kind) {
  switch (kind) {
    case MarkdownBlockKind::frontMatter: return "frontMatter";
    case MarkdownBlockKind::math: return "math";
    case MarkdownBlockKind::footnoteDef: return "footnoteDef";
    case MarkdownBlockKind::fencedCode: return "fencedCode";
    case MarkdownBlockKind::table: return "table";
    case MarkdownBlockKind::blockquote: return "blockquote";
    case MarkdownBlockKind::listBlock: return "listBlock";
    case MarkdownBlockKind::atxHeading: return "atxHeading";
    case MarkdownBlockKind::paragraph: return "paragraph";
    case MarkdownBlockKind::other: return "other";
  }
  return "other";
}

std::vector<MarkdownBlockSpan> scanMarkdownBlocks(std::string_view source) { return Scanner(source).scan(); }

bool hasLinkOrFootnoteDefinition(std::string_view source) {
  std::size_t at = 0;
  while (at <= source.size()) {
    std::size_t feed = source.find('\n', at);
    if (feed == std::string_view::npos) feed = source.size();
    const std::string_view line = source.substr(at, feed - at);
    if (isDefinitionLine(line, false, true) || isDefinitionLine(line, true, false)) return true;
    at = feed + 1;
  }
  return false;
}

}  // namespace vessa
