#pragma once

#include <optional>
#include <string>
#include <vector>

#include "theme/cam16.h"

namespace vessa {

enum class MarkdownTextDecoration { none, underline, lineThrough };

// A text style of the markdown renderer. Every field may be unset, so a
// style can inherit from its parent; `merge` lays one style over another.
struct MarkdownTextStyle {
  std::optional<std::string> family;
  std::vector<std::string> familyFallback;
  // In pixels.
  std::optional<double> size;
  std::optional<int> weight;
  std::optional<bool> italic;
  // A multiple of the size.
  std::optional<double> lineHeight;
  std::optional<Argb> color;
  std::optional<Argb> backgroundColor;
  std::optional<MarkdownTextDecoration> decoration;
  // The decoration line's colour; unset draws it in the text colour.
  std::optional<Argb> decorationColor;
  // Set on inline code: the colour of the rounded chip drawn behind it
  // instead of a square background.
  std::optional<Argb> codeChipColor;

  // This style with every field that `other` sets taken from `other`.
  MarkdownTextStyle merge(const MarkdownTextStyle& other) const;
  bool operator==(const MarkdownTextStyle&) const = default;
};

}  // namespace vessa
