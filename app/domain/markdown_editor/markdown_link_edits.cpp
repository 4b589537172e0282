/*
 * Finds the links in a markdown source by walking its brackets, and rewrites or unwraps one of
 * them. The walk skips code spans and images and hands each closed bracket pair to a classifier,
 * which looks at what follows the pair to tell inline links from the reference forms. Edits locate
 * the links again and go ahead only if the given span is among them; otherwise the text comes back
 * unchanged. After an edit, earlier spans may no longer fit.
 */
#include "domain/markdown_editor/markdown_link_edits.h"

#include <algorithm>
#include <optional>

namespace vessa {
namespace {

constexpr std::size_t none = std::u16string_view::npos;

bool isTargetBlank(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r'; }

// The first unescaped "]" from `from`; none when an unescaped "[" comes
// first (brackets do not nest in link text) or the source ends.
std::size_t closingBracket(std::u16string_view source, std::size_t from) {
  // A backslash hides the unit after it: in "a\]b]" the answer is 4, not 2.
  for (std::size_t at = from; at < source.size(); ++at) {
    if (source[at] == u'\\') {
      ++at;
    } else if (source[at] == u'[') {
      return none;
    } else if (source[at] == u']') {
      return at;
    }
  }
  return none;
}

// The ")" that balances the "(" before `from`.
std::size_t closingParen(std::u16string_view source, std::size_t from) {
  // Inner pairs are counted, so in "(a(b)c)" from 1 the answer is 6, the outer bracket, and not 4.
  int level = 0;
  for (std::size_t at = from; at < source.size(); ++at) {
    if (source[at] == u'\\') {
      ++at;
    } else if (source[at] == u'(') {
      ++level;
    } else if (source[at] == u')') {
      if (level == 0) return at;
      --level;
    }
  }
  return none;
}

// The text serves as its own label, so the target range equals the text range: "[ab]" at 0 gives
// text and target 1 to 3 and end 4.
MarkdownLinkSpan shortcut(std::size_t open, std::size_t close) {
  return {open, close + 1, open + 1, close, open + 1, close, MarkdownLinkKind::shortcutReference};
}

// The link whose text opens at `open` and closes at `close`.
MarkdownLinkSpan linkAt(std::u16string_view source, std::size_t open, std::size_t close) {
  const std::size_t after = close + 1;
  if (after < source.size() && source[after] == u'(') {
    const std::size_t paren = closingParen(source, after + 1);
    // With the parenthesis unclosed or empty, only the bracketed part counts as the link and what
    // follows stays outside it.
    if (paren == none || paren == after + 1) return shortcut(open, close);
    std::size_t target = after + 1;
    while (target < paren && isTargetBlank(source[target])) ++target;
    std::size_t targetEnd = paren;
    // In angle brackets the destination may hold blanks, and the brackets stay outside the range:
    // "[a](<b c>)" has target 5 to 8.
    if (target < paren && source[target] == u'<') {
      ++target;
      const std::size_t angle = source.find(u'>', target);
      if (angle != none && angle < paren) targetEnd = angle;
    } else {
      // The destination stops at the first blank, so a title after it survives a new destination:
      // "[a](b \"t\")" has target 4 to 5.
      for (std::size_t at = target; at < paren; ++at) {
        if (isTargetBlank(source[at])) {
          targetEnd = at;
          break;
        }
      }
    }
    return {open, paren + 1, open + 1, close, target, targetEnd, MarkdownLinkKind::inlineLink};
  }
  if (after < source.size() && source[after] == u'[') {
    const std::size_t label = closingBracket(source, after + 1);
    if (label == none) return shortcut(open, close);
    if (label == after + 1) {
      return {open, label + 1, open + 1, close, open + 1, close, MarkdownLinkKind::collapsedReference};
    }
    return {open, label + 1, open + 1, close, after + 1, label, MarkdownLinkKind::fullReference};
  }
  return shortcut(open, close);
}

// The range checks are a cheap first refusal. The scan then demands a link with the same offsets
// and kind, so a span from an older text is turned down once the links have shifted.
bool isCurrentLink(std::u16string_view source, const MarkdownLinkSpan& span) {
  if (!(span.start < span.textStart && span.textStart <= span.textEnd && span.textEnd < span.end &&
        span.end <= source.size() && span.targetStart >= span.start && span.targetEnd <= span.end)) {
    return false;
  }
  const auto links = locateMarkdownLinks(source);
  return std::find(links.begin(), links.end(), span) != links.end();
}

SourceEditOutcome unchanged(std::u16string_view source, const MarkdownLinkSpan& span) {
  // The span may come from a longer text, so the caret is kept within this one.
  const std::size_t caret = std::min(span.start, source.size());
  return {std::u16string(source), caret, caret};
}

std::u16string_view slice(std::u16string_view source, std::size_t start, std::size_t end) {
  return source.substr(start, end - start);
}

}  // namespace

std::vector<MarkdownLinkSpan> locateMarkdownLinks(std::u16string_view source) {
  std::vector<MarkdownLinkSpan> links;
  std::size_t at = 0;
  while (at < source.size()) {
    const char16_t unit = source[at];
    if (unit == u'`') {
      std::size_t run = at;
      while (run < source.size() && source[run] == u'`') ++run;
      const std::u16string fence(run - at, u'`');
      // An unclosed code span hides the rest of the source.
      const std::size_t closing = source.find(fence, run);
      at = closing == none ? source.size() : closing + fence.size();
      continue;
    }
    // Stepping one unit only, not past the whole image, lets links further inside still be found.
    if (unit != u'[' || (at > 0 && source[at - 1] == u'!')) {
      ++at;
      continue;
    }
    const std::size_t close = closingBracket(source, at + 1);
    // Empty brackets are no link. After a failure the walk goes on one unit later, so in "[a
    // [b](c)" the bracket at 0 is given up and the link at 3 is found.
    if (close == none || close == at + 1) {
      ++at;
      continue;
    }
    const MarkdownLinkSpan link = linkAt(source, at, close);
    links.push_back(link);
    // Going on behind the link keeps the results in source order and free of overlap.
    at = link.end;
  }
  return links;
}

SourceEditOutcome editMarkdownLink(std::u16string_view source, const MarkdownLinkSpan& span,
                                   std::u16string_view destination, std::u16string_view label) {
  if (!isCurrentLink(source, span)) return unchanged(source, span);
  std::u16string text(source);
  // Text and label are the same range here, so the link is written anew in one piece. "[a]" with
  // destination "b" becomes "[a][b]"; a destination equal to the label keeps the short form.
  if (span.kind == MarkdownLinkKind::collapsedReference || span.kind == MarkdownLinkKind::shortcutReference) {
    std::u16string link = u"[" + std::u16string(label) + u"]";
    if (destination != label) {
      link += u"[" + std::u16string(destination) + u"]";
    } else if (span.kind == MarkdownLinkKind::collapsedReference) {
      link += u"[]";
    }
    text.replace(span.start, span.end - span.start, link);
    return {std::move(text), span.start + 1, span.start + 1 + label.size()};
  }
  // The target stands after the text, so replacing it first keeps the
  // text's offsets.
  text.replace(span.targetStart, span.targetEnd - span.targetStart, destination);
  // "[a](b)" with destination "cc" and label "xyz" is first "[a](cc)", then "[xyz](cc)", with 1 to
  // 4 selected.
  text.replace(span.textStart, span.textEnd - span.textStart, label);
  return {std::move(text), span.textStart, span.textStart + label.size()};
}

SourceEditOutcome removeMarkdownLink(std::u16string_view source, const MarkdownLinkSpan& span) {
  if (!isCurrentLink(source, span)) return unchanged(source, span);
  const std::u16string_view linkText = slice(source, span.textStart, span.textEnd);
  std::u16string text(source);
  // `linkText` views the source and not the copy being changed, so it stays valid during the
  // replacement.
  text.replace(span.start, span.end - span.start, linkText);
  return {std::move(text), span.start, span.start + linkText.size()};
}

}  // namespace vessa
