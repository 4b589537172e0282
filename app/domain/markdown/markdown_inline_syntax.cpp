/*
 * Holds the inline syntaxes and the merge that applies them. Each findAll scans one text run on
 * its own and returns byte ranges with ready-made nodes, knowing nothing of the other syntaxes.
 * applyInlineSyntaxes then walks these lists side by side, settles overlaps, and emits the chosen
 * nodes with the plain text between them. MarkdownPathLinkSyntax takes no part in that scan: it
 * acts through replaceLink, on links already parsed.
 */
#include "domain/markdown/markdown_inline_syntax.h"

#include <optional>
#include <type_traits>
#include <variant>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "domain/chat_links/file_path_link.h"
#include "domain/chat_links/web_link.h"
#include "domain/markdown/search_hits.h"
#include "domain/markdown/uri_component.h"

namespace vessa {

namespace {

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

MarkdownNode linkElement(std::string text, std::string href) {
  std::vector<MarkdownNode> children;
  children.push_back(MarkdownNode::textNode(std::move(text)));
  return MarkdownNode::element("a", {{"href", std::move(href)}}, std::move(children));
}

}  // namespace

std::optional<MarkdownNode> MarkdownPathLinkSyntax::replaceLink(std::string_view destination, bool titled) const {
  // A link with a title is kept as it is.
  if (titled || destination.empty()) return std::nullopt;
  if (!destination.starts_with('/') && !destination.starts_with("~/")) return std::nullopt;
  // A line break never belongs to a destination; a space only to one in
  // angle brackets, which the parser has already accepted as such.
  if (destination.find('\n') != std::string_view::npos) return std::nullopt;
  // A destination that cannot be percent-decoded is used as written, so a stray "%" does not lose
  // the link.
  const std::string path = decodeUriComponent(destination).value_or(std::string(destination));
  return linkElement(path, "vessapath:" + path);
}

std::vector<MarkdownInlineMatch> FilePathInlineSyntax::findAll(std::string_view text) const {
  std::vector<MarkdownInlineMatch> matches;
  if (text.find('/') == std::string_view::npos) return matches;
  std::size_t offset = 0;
  for (const TextSegment& segment : linkifyFilePaths(text)) {
    std::visit(
        [&](const auto& piece) {
          using Piece = std::decay_t<decltype(piece)>;
          if constexpr (std::is_same_v<Piece, FilePathSegment>) {
            matches.push_back(
                MarkdownInlineMatch{offset, piece.text.size(), linkElement(piece.text, "vessapath:" + piece.text)});
          }
          // Plain segments must advance the offset too. The offsets are right only while the
          // segments, joined, give back the input text.
          offset += piece.text.size();
        },
        segment);
  }
  return matches;
}

std::vector<MarkdownInlineMatch> CodexTaskInlineSyntax::findAll(std::string_view text) const {
  std::vector<MarkdownInlineMatch> matches;
  // A cheap search first spares most text the regular expression.
  if (text.find("task-") == std::string_view::npos) return matches;
  // ASCII classes, as tool output's task ids are matched.
  static const Regex pattern(R"((?<![\w-])task-[a-z0-9]+(?:-[a-z0-9]+)+(?![\w-]))",
                             RegexOptions{.unicodeProperties = false});
  // "task-ab-12" matches; "task-ab" has one group too few, and "my-task-ab-12" fails the
  // look-behind because of the dash before it.
  for (const RegexMatch& match : pattern.findAll(text)) {
    const std::string id(match.text());
    matches.push_back(MarkdownInlineMatch{match.start(), id.size(), linkElement(id, "vessatask:" + id)});
  }
  return matches;
}

std::vector<MarkdownInlineMatch> SearchHighlightSyntax::findAll(std::string_view text) const {
  std::vector<MarkdownInlineMatch> matches;
  for (const SearchHit& hit : findSearchHits(text, query_)) {
    std::vector<MarkdownNode> children;
    // Copied from the text rather than from the query, whose letter case may differ.
    children.push_back(MarkdownNode::textNode(std::string(text.substr(hit.start, hit.end - hit.start))));
    matches.push_back(
        MarkdownInlineMatch{hit.start, hit.end - hit.start, MarkdownNode::element("vessahl", {}, std::move(children))});
  }
  return matches;
}

// Keeps two positions in step: a byte offset into the whole text for the match, and a UTF-16
// offset from the start of the word for the scanners. Each step must advance both, or later
// addresses in the same word would be looked for in the wrong place.
std::vector<MarkdownInlineMatch> WebLinkAutolinkSyntax::findAll(std::string_view text) const {
  std::vector<MarkdownInlineMatch> matches;
  // The scanners count UTF-16 positions from the start of the text they are
  // given; handing them one word at a time keeps that count short.
  std::size_t word = 0;
  while (word < text.size()) {
    while (word < text.size() && isAsciiSpace(text[word])) ++word;
    std::size_t wordEnd = word;
    while (wordEnd < text.size() && !isAsciiSpace(text[wordEnd])) ++wordEnd;
    // Runs to the end of the text, not of the word, so a match may reach past wordEnd.
    const std::string_view tail = text.substr(word);
    std::size_t utf16Position = 0;
    for (std::size_t byte = word; byte < wordEnd;) {
      const auto lead = static_cast<unsigned char>(text[byte]);
      // The lead byte gives the length of the UTF-8 character; a stray continuation byte counts as
      // one.
      const std::size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      // Tries only the start of an alphanumeric run: in "(example.com" the scan tries "e" and then
      // "c", not the letters between. The word's first byte is tested first, so the byte before it
      // is not read.
      const bool wordStart = byte == word || !isAsciiAlnum(text[byte - 1]);
      if (isAsciiAlnum(text[byte]) && wordStart && couldStartWebUrl(tail, utf16Position)) {
        if (std::optional<WebUrlMatch> url = matchWebUrlAt(tail, utf16Position); url && !url->text.empty()) {
          std::vector<MarkdownNode> children;
          children.push_back(MarkdownNode::textNode(url->text));
          const std::size_t length = url->text.size();
          matches.push_back(MarkdownInlineMatch{
              byte, length, MarkdownNode::element("a", {{"href", url->href}}, std::move(children))});
          const std::size_t end = byte + length;
          while (byte < end && byte < text.size()) {
            const auto skipped = static_cast<unsigned char>(text[byte]);
            // Counts per byte: a four-byte lead adds 2 for its surrogate pair, continuation bytes
            // add 0 and other bytes 1. Thus "é" adds 1 + 0 and a four-byte emoji 2 in all.
            utf16Position += skipped >= 0xF0 ? 2 : (skipped & 0xC0) == 0x80 ? 0 : 1;
            ++byte;
          }
          // Moves the word's end along with a longer match, so that the next word starts after it
          // and no byte is matched twice.
          if (end > wordEnd) wordEnd = end;
          continue;
        }
      }
      utf16Position += width == 4 ? 2 : 1;
      byte += width;
    }
    word = wordEnd;
  }
  return matches;
}

// Relies on each syntax returning its matches from left to right, since the cursors below only
// move forward.
std::vector<MarkdownNode> applyInlineSyntaxes(std::string_view text,
                                              const std::vector<const MarkdownInlineSyntax*>& syntaxes) {
  std::vector<MarkdownNode> out;
  std::vector<std::vector<MarkdownInlineMatch>> found;
  found.reserve(syntaxes.size());
  bool any = false;
  for (const MarkdownInlineSyntax* syntax : syntaxes) {
    found.push_back(syntax->findAll(text));
    any = any || !found.back().empty();
  }
  // With no match the run comes back as a single text node, even when it is empty.
  if (!any) {
    out.push_back(MarkdownNode::textNode(std::string(text)));
    return out;
  }
  // One cursor per syntax, pointing at its next unused match.
  std::vector<std::size_t> next(syntaxes.size(), 0);
  std::size_t position = 0;
  for (;;) {
    // The earliest match not overlapping what was emitted; ties go to the
    // syntax listed first.
    std::optional<std::size_t> best;
    // Matches that start inside emitted text are passed over for good. With [0,8) from one syntax
    // and [4,6) from another, the first is emitted, the position becomes 8, and the second is
    // dropped.
    for (std::size_t s = 0; s < found.size(); ++s) {
      while (next[s] < found[s].size() && found[s][next[s]].start < position) ++next[s];
      if (next[s] == found[s].size()) continue;
      // The strict comparison is what lets the earlier syntax win a tie; "<=" would favour the
      // last one listed.
      if (!best || found[s][next[s]].start < found[*best][next[*best]].start) best = s;
    }
    if (!best) break;
    // The cursor moves on as the match is taken, so its node, moved out below, is not used again.
    MarkdownInlineMatch& match = found[*best][next[*best]++];
    // Skipped when matches touch, so no empty text node appears between them.
    if (match.start > position) out.push_back(MarkdownNode::textNode(std::string(text.substr(position, match.start - position))));
    out.push_back(std::move(match.node));
    position = match.start + match.length;
  }
  if (position < text.size()) out.push_back(MarkdownNode::textNode(std::string(text.substr(position))));
  return out;
}

}  // namespace vessa
