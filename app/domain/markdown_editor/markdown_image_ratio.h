#pragma once

#include <optional>
#include <string_view>

namespace vessa {

// The width of an image as a share of the line it sits in.
struct MarkdownImageRatio {
  // Positive and finite.
  double ratio = 1.0;
  bool operator==(const MarkdownImageRatio&) const = default;
};

// Older documents wrote an image's width ratio as its whole alt text
// ("0.5"). Anything but a plain positive finite number gives none.
std::optional<MarkdownImageRatio> parseLegacyImageRatio(std::string_view trimmedAlt);

}  // namespace vessa
