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

// An image's alt text that reads as a decimal number ("0.5", "5e-1", with
// a sign and surrounding blanks allowed) is its width ratio. Anything but a
// positive finite number gives none.
std::optional<MarkdownImageRatio> parseLegacyImageRatio(std::string_view trimmedAlt);

}  // namespace vessa
