#include "state/markdown_editor/markdown_highlight.h"

#include <algorithm>

#include "core/base/errors.h"
#include "core/text/ecma_regex.h"
#include "state/kit/kit_paint.h"

namespace vessa {
namespace {

constexpr double kDefaultSize = 14;
constexpr double kDimOpacity = 0.38;
constexpr std::array<double, 6> kHeadingFactors{1.55, 1.38, 1.24, 1.14, 1.08, 1.04};

// PCRE2 bounds each attempt at one position, not a whole line: a long line
// of unclosed openers backtracks through the rest of the line at every one
// of them. So a line also has a budget of units that failed attempts may
// scan; a line that spends it, like one that reaches the match limit, is
// shown plain, so a keystroke never waits on it.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::size_t kLineScanBudget = 100'000;

const EcmaRegex& fencePattern() {
  static const EcmaRegex pattern(R"re(^\s{0,3}(?:`{3,}|~{3,}))re", {.matchLimit = kMatchLimit});
  return pattern;
}

const EcmaRegex& headingPattern() {
  static const EcmaRegex pattern(R"re(^(#{1,6})\s+)re", {.matchLimit = kMatchLimit});
  return pattern;
}

const EcmaRegex& linePrefixPattern() {
  static const EcmaRegex pattern(R"re(^(\s*)(?:(?:>\s?)+|[-*+]\s+(?:\[[ xX]\]\s+)?|\d+[.)]\s+))re",
                                 {.matchLimit = kMatchLimit});
  return pattern;
}

const EcmaRegex& inlinePattern() {
  static const EcmaRegex pattern(
      // Code span, strong, strikethrough, emphasis, link or image, bare URL.
      R"re((?<codeOpen>`+)(?<codeBody>[^`\n]*?)\k<codeOpen>)re"
      R"re(|(?<strongMark>\*\*|__)(?<strongBody>\S(?:[^\n]*?\S)?)\k<strongMark>)re"
      R"re(|(?<strikeMark>~~)(?<strikeBody>\S(?:[^\n]*?\S)?)\k<strikeMark>)re"
      R"re(|(?<emMark>[*_])(?<emBody>[^\s*_](?:[^\n]*?[^\s*_])?)\k<emMark>)re"
      R"re(|!?\[(?<linkText>[^\]\n]*)\]\((?<linkUrl>[^)\n]*)\))re"
      R"re(|(?<url>https?://[^\s<>)\]]+))re",
      {.matchLimit = kMatchLimit});
  return pattern;
}

// The inline pattern's groups by number, in the order it names them.
enum InlineGroup : std::size_t {
  codeOpen = 1,
  codeBody,
  strongMark,
  strongBody,
  strikeMark,
  strikeBody,
  emMark,
  emBody,
  linkText,
  linkUrl,
  url,
};

// Characters every inline alternative starts with; a range without any of
// them cannot match, and most prose lines skip the pattern.
bool mayHaveInline(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t unit) {
    return unit == u'*' || unit == u'[' || unit == u'_' || unit == u'`' || unit == u'h' || unit == u'~';
  });
}

// Some of the pattern's whitespace; enough to rule out an opener.
bool isSurelySpace(char16_t unit) {
  return unit == u' ' || unit == u'\t' || (unit >= u'\n' && unit <= u'\r') || unit == u'\u00A0';
}

// Whether an inline alternative may start at `at`: what each one needs in
// its first units. Only positions that pass are tried.
bool mayStartInline(std::u16string_view text, std::size_t at) {
  const char16_t unit = text[at];
  const auto next = [&](std::size_t ahead) -> char16_t { return at + ahead < text.size() ? text[at + ahead] : u'\n'; };
  switch (unit) {
    case u'`':
    case u'[':
      return true;
    case u'!':
      return next(1) == u'[';
    case u'~':
      return next(1) == u'~' && !isSurelySpace(next(2));
    case u'*':
    case u'_': {
      const bool strong = next(1) == unit && !isSurelySpace(next(2));
      const bool emphasis = next(1) != u'*' && next(1) != u'_' && !isSurelySpace(next(1));
      return strong || emphasis;
    }
    case u'h':
      return text.substr(at, 4) == u"http";
    default:
      return false;
  }
}

// Whether failed attempts at every position that may scan far could spend
// more than the line's budget.
bool mayOverspend(std::u16string_view text) {
  const std::size_t most = kLineScanBudget / std::max<std::size_t>(text.size(), 1);
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != u'h' && mayStartInline(text, at) && ++count > most) return true;
  }
  return false;
}

// What a failed attempt at `at` may have scanned: a lazy body runs to the
// line's end; a bare URL either matches or stops at its scheme.
std::size_t failedScanCost(std::u16string_view text, std::size_t at) {
  return text[at] == u'h' ? 8 : text.size() - at;
}

class Highlighter {
 public:
  Highlighter(std::u16string_view text, std::vector<MarkdownSeg>& out) : text_(text), out_(out) {}

  // Returns the in-fence flag for the next line.
  bool styleLine(std::size_t start, std::size_t end, bool inFence) {
    if (start == end) return inFence;
    const std::size_t firstSeg = out_.size();
    try {
      if (const auto next = styleMatchedLine(start, end, inFence)) return *next;
    } catch (const InvalidDataError&) {
      // The match limit; handled as a spent budget below.
    }
    out_.resize(firstSeg);
    emit(start, end, kMarkdownBaseStyle);
    return false;
  }

  void emit(std::size_t start, std::size_t end, MarkdownStyleId style) {
    if (start < end) out_.push_back({start, end, style});
  }

 private:
  // None when the line is over its limits.
  std::optional<bool> styleMatchedLine(std::size_t start, std::size_t end, bool inFence) {
    const std::u16string_view line = text_.substr(start, end - start);
    if (fencePattern().matchAt(line, 0)) {
      emit(start, end, kMarkdownFenceStyle);
      return !inFence;
    }
    if (inFence) {
      emit(start, end, kMarkdownCodeStyle);
      return true;
    }
    if (const auto heading = headingPattern().matchAt(line, 0)) {
      const int level = static_cast<int>(heading->span(1)->second - heading->span(1)->first);
      emit(start, start + heading->end(), kMarkdownMarkerStyle);
      if (!styleInline(start + heading->end(), end, level)) return std::nullopt;
    } else if (const auto prefix = linePrefixPattern().matchAt(line, 0)) {
      const std::size_t indentEnd = start + prefix->span(1)->second;
      emit(start, indentEnd, kMarkdownBaseStyle);
      emit(indentEnd, start + prefix->end(), kMarkdownListMarkerStyle);
      if (!styleInline(start + prefix->end(), end, 0)) return std::nullopt;
    } else if (!styleInline(start, end, 0)) {
      return std::nullopt;
    }
    return false;
  }

  // False when the line's scan budget is spent.
  bool styleInline(std::size_t start, std::size_t end, int level) {
    if (start >= end) return true;
    const MarkdownStyleId lineStyle = markdownLineStyleId(level);
    const std::u16string_view range = text_.substr(start, end - start);
    if (!mayHaveInline(range)) {
      emit(start, end, lineStyle);
      return true;
    }
    std::size_t plainFrom = 0;
    // Most lines cannot spend the budget even if every opener failed: one
    // search finds each next match. Others go by anchored attempts, which
    // find the same matches with the scan of each failed one counted.
    if (!mayOverspend(range)) {
      while (plainFrom < range.size()) {
        const auto match = inlinePattern().search(range, plainFrom);
        if (!match) break;
        emit(start + plainFrom, start + match->start(), lineStyle);
        emitInlineMatch(*match, start, level);
        plainFrom = match->end();
      }
      emit(start + plainFrom, end, lineStyle);
      return true;
    }
    std::size_t budget = kLineScanBudget;
    std::size_t at = 0;
    while (at < range.size()) {
      if (!mayStartInline(range, at)) {
        ++at;
        continue;
      }
      if (const auto match = inlinePattern().matchAt(range, at)) {
        emit(start + plainFrom, start + match->start(), lineStyle);
        emitInlineMatch(*match, start, level);
        plainFrom = at = match->end();
        continue;
      }
      const std::size_t cost = failedScanCost(range, at);
      if (cost > budget) return false;
      budget -= cost;
      ++at;
    }
    emit(start + plainFrom, end, lineStyle);
    return true;
  }

  // The match's marks in the line's dim style, its body in what it means.
  void emitInlineMatch(const EcmaMatch& match, std::size_t offset, int level) {
    const MarkdownStyleId dim = markdownLineStyleId(level, MarkdownInlinePart::dim);
    const std::size_t matchStart = offset + match.start();
    const std::size_t matchEnd = offset + match.end();
    const auto marked = [&](InlineGroup body, MarkdownStyleId bodyStyle) {
      const auto span = *match.span(body);
      emit(matchStart, offset + span.first, dim);
      emit(offset + span.first, offset + span.second, bodyStyle);
      emit(offset + span.second, matchEnd, dim);
    };
    if (match.took(codeOpen)) return marked(codeBody, kMarkdownCodeStyle);
    if (match.took(strongMark)) return marked(strongBody, markdownLineStyleId(level, MarkdownInlinePart::strong));
    if (match.took(strikeMark)) return marked(strikeBody, markdownLineStyleId(level, MarkdownInlinePart::strike));
    if (match.took(emMark)) return marked(emBody, markdownLineStyleId(level, MarkdownInlinePart::emphasis));
    if (match.took(linkText)) return marked(linkText, kMarkdownLinkStyle);
    emit(matchStart, matchEnd, kMarkdownLinkStyle);
  }

  std::u16string_view text_;
  std::vector<MarkdownSeg>& out_;
};

MarkdownHighlightStyle monospaceOf(const MarkdownHighlightStyle& base, Argb onSurface) {
  MarkdownHighlightStyle mono = base;
  mono.families = {"JetBrains Mono", "Symbols Nerd Font Mono", "Noto Sans SC", "Menlo", "monospace"};
  mono.size = 0.94 * base.size;
  mono.color = onSurface;
  return mono;
}

}  // namespace

MarkdownHighlightStyle markdownSourceBaseStyle(const AppTheme& theme) {
  MarkdownHighlightStyle style;
  style.families.push_back(theme.fontFamily);
  const auto& fallback = AppTheme::fontFamilyFallback();
  style.families.insert(style.families.end(), fallback.begin(), fallback.end());
  style.size = kDefaultSize;
  style.lineHeight = 1.5;
  style.weight = 400;
  style.color = theme.colorScheme.onSurface;
  return style;
}

MarkdownHighlightStyle MarkdownPalette::dimOf(const MarkdownHighlightStyle& line) {
  MarkdownHighlightStyle dim = line;
  dim.weight = 400;
  dim.color = withOpacity(line.color, kDimOpacity);
  return dim;
}

const MarkdownHighlightStyle& MarkdownPalette::heading(int level) const {
  return style(markdownLineStyleId(std::clamp(level, 1, 6)));
}

MarkdownPalette MarkdownPalette::of(const ColorScheme& scheme, const MarkdownHighlightStyle& base) {
  MarkdownPalette palette;
  auto& styles = palette.styles_;
  for (int level = 0; level < kMarkdownLineStyleCount; ++level) {
    MarkdownHighlightStyle line = base;
    if (level > 0) {
      line.weight = 700;
      line.lineHeight = 1.3;
      line.size = base.size * kHeadingFactors[level - 1];
    }
    MarkdownHighlightStyle strong = line;
    strong.weight = 700;
    MarkdownHighlightStyle strike = line;
    strike.strikethrough = true;
    MarkdownHighlightStyle emphasis = line;
    emphasis.italic = true;
    styles[markdownLineStyleId(level)] = line;
    styles[markdownLineStyleId(level, MarkdownInlinePart::dim)] = dimOf(line);
    styles[markdownLineStyleId(level, MarkdownInlinePart::strong)] = strong;
    styles[markdownLineStyleId(level, MarkdownInlinePart::strike)] = strike;
    styles[markdownLineStyleId(level, MarkdownInlinePart::emphasis)] = emphasis;
  }
  MarkdownHighlightStyle marker = base;
  marker.color = withOpacity(base.color, kDimOpacity);
  styles[kMarkdownMarkerStyle] = marker;
  MarkdownHighlightStyle primary = base;
  primary.color = scheme.primary;
  styles[kMarkdownListMarkerStyle] = primary;
  styles[kMarkdownLinkStyle] = primary;
  MarkdownHighlightStyle code = monospaceOf(base, scheme.onSurface);
  code.background = scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest : scheme.surface;
  styles[kMarkdownCodeStyle] = code;
  MarkdownHighlightStyle fence = monospaceOf(base, scheme.onSurface);
  fence.color = withOpacity(scheme.onSurface, kDimOpacity);
  styles[kMarkdownFenceStyle] = fence;
  return palette;
}

std::vector<MarkdownSeg> buildMarkdownHighlight(std::u16string_view text, bool highlight) {
  std::vector<MarkdownSeg> segments;
  if (!highlight || text.size() > kMarkdownHighlightLimit) {
    if (!text.empty()) segments.push_back({0, text.size(), kMarkdownBaseStyle});
    return segments;
  }
  segments.reserve(text.size() / 16 + 1);
  Highlighter highlighter(text, segments);
  bool inFence = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lineFeed = text.find(u'\n', start);
    const std::size_t end = lineFeed == std::u16string_view::npos ? text.size() : lineFeed;
    inFence = highlighter.styleLine(start, end, inFence);
    if (lineFeed == std::u16string_view::npos) break;
    highlighter.emit(lineFeed, lineFeed + 1, kMarkdownBaseStyle);
    start = lineFeed + 1;
  }
  return segments;
}

}  // namespace vessa
