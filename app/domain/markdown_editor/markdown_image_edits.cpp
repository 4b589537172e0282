/*
 * Builds new source texts with an image inserted or an image's display ratio changed, and returns
 * each with the selection to show afterwards. Inserting splices inline image markup over the
 * selection; setting a ratio finds existing markup by its text and rewrites only the alt part. The
 * source passed in is never modified.
 */
#include "domain/markdown_editor/markdown_image_edits.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/text/base64.h"
#include "core/text/ecma_regex.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

// Group 1 is the alt text, up to the first "]", which "(" must follow. The pattern is compiled
// once, on first use.
const EcmaRegex& imageHeadPattern() {
  static const EcmaRegex compiled("^!\\[([^\\]]*)\\]\\(");
  return compiled;
}

std::u16string ratioText(double ratio) {
  // Room for any finite double: the largest has 309 digits before the point, plus the point and
  // two decimals. 0.5 is written as "0.50".
  std::array<char, 400> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), ratio, std::chars_format::fixed, 2);
  return toUtf16(std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data())));
}

// Clamped into the source, and moved before a surrogate pair it would
// split, so the markup never lands between the two halves. The source
// commands clamp and order a selection the same way, the pair aside.
std::size_t offsetOutsidePair(std::u16string_view source, std::size_t offset) {
  const std::size_t clamped = std::min(offset, source.size());
  return splitsSurrogatePair(source, clamped) ? clamped - 1 : clamped;
}

}  // namespace

SourceEditOutcome insertMarkdownImageBytes(std::u16string_view source, std::size_t selectionStart,
                                           std::size_t selectionEnd, std::string_view bytes,
                                           std::u16string_view caption, std::u16string_view mimeType) {
  std::size_t start = offsetOutsidePair(source, selectionStart);
  std::size_t end = offsetOutsidePair(source, selectionEnd);
  if (start > end) std::swap(start, end);
  std::u16string markup = u"![1.00](data:";
  markup.append(mimeType);
  markup += u";base64,";
  markup += toUtf16(base64Encode(bytes));
  markup += u" \"";
  // An unescaped quote would end the title early, and a bare backslash could escape what follows
  // it.
  for (const char16_t unit : caption) {
    if (unit == u'\\' || unit == u'"') markup += u'\\';
    markup += unit;
  }
  markup += u"\")";
  std::u16string text;
  text.reserve(source.size() - (end - start) + markup.size());
  text.append(source.substr(0, start));
  text.append(markup);
  text.append(source.substr(end));
  const std::size_t caret = start + markup.size();
  return {std::move(text), caret, caret};
}

SourceEditOutcome setImageRatio(std::u16string_view source, std::u16string_view imageMarkup, double ratio) {
  const std::size_t first = source.find(imageMarkup);
  // The markup is found by its text alone, so two equal images cannot be told apart and neither is
  // changed. Searching from `first + 1` also finds an overlapping copy.
  const bool once = first != std::u16string_view::npos && source.find(imageMarkup, first + 1) == std::u16string_view::npos;
  if (!once || !std::isfinite(ratio) || ratio <= 0) {
    const std::size_t caret = first == std::u16string_view::npos ? 0 : first;
    return {std::u16string(source), caret, caret};
  }
  const auto head = imageHeadPattern().search(imageMarkup);
  if (!head) return {std::u16string(source), first, first};
  // Offsets within the markup, hence `first` is added below. For "![1.00](x)" at 10 they are 2 and
  // 6, so "0.50" replaces units 12 to 16 and is selected. An empty alt text gives an empty range,
  // and the ratio is inserted there.
  const auto [altStart, altEnd] = *head->span(1);
  const std::u16string written = ratioText(ratio);
  std::u16string text(source);
  text.replace(first + altStart, altEnd - altStart, written);
  return {std::move(text), first + altStart, first + altStart + written.size()};
}

}  // namespace vessa
