/*
 * Lays one partly set style over another, field by field, so a value left unset in the upper style
 * lets the lower one show through.
 */
#include "state/markdown/markdown_text_style.h"

namespace vessa {

namespace {
template <class T>
void takeSet(std::optional<T>& into, const std::optional<T>& from) {
  if (from) into = from;
}
}  // namespace

MarkdownTextStyle MarkdownTextStyle::merge(const MarkdownTextStyle& other) const {
  MarkdownTextStyle result = *this;
  takeSet(result.family, other.family);
  // A list has no unset state, so an empty one counts as unset and cannot clear the fallbacks
  // below it.
  if (!other.familyFallback.empty()) result.familyFallback = other.familyFallback;
  takeSet(result.size, other.size);
  takeSet(result.weight, other.weight);
  takeSet(result.italic, other.italic);
  takeSet(result.lineHeight, other.lineHeight);
  takeSet(result.color, other.color);
  takeSet(result.backgroundColor, other.backgroundColor);
  takeSet(result.decoration, other.decoration);
  takeSet(result.decorationColor, other.decorationColor);
  takeSet(result.codeChipColor, other.codeChipColor);
  return result;
}

}  // namespace vessa
