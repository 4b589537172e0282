/*
 * Prepares a whole markdown document for the chat markdown view: it sets the document switches,
 * lets the preset decide body style and padding, and separately places the column. The page's
 * padding follows the screen width, while the column follows the width of the area it is given.
 */
#include "state/markdown/vessa_markdown_model.h"

#include <algorithm>

#include "domain/kit/overlays/overlay_size_rules.h"

namespace vessa {
namespace {

constexpr double kPageMaxWidth = 900;

}  // namespace

std::string_view toString(VessaMarkdownPreset preset) {
  switch (preset) {
    case VessaMarkdownPreset::document:
      return "VessaMarkdownPreset.document";
    case VessaMarkdownPreset::page:
      return "VessaMarkdownPreset.page";
  }
  return "VessaMarkdownPreset.document";
}

MarkdownTextStyle vessaPageBodyStyle(const AppTheme& theme) {
  MarkdownTextStyle style;
  style.family = theme.fontFamily;
  style.familyFallback = AppTheme::fontFamilyFallback();
  style.size = 14;
  style.lineHeight = 1.58;
  style.weight = 400;
  style.color = theme.colorScheme.onSurface;
  return style;
}

ChatMarkdownInputs vessaMarkdownInputs(ChatMarkdownInputs document, VessaMarkdownPreset preset,
                                       const AppTheme& theme, double screenWidth) {
  // Fields not assigned below reach the view as the caller set them.
  ChatMarkdownInputs inputs = std::move(document);
  inputs.documentMode = true;
  inputs.scrollable = true;
  inputs.tableCards = true;
  inputs.density = MarkdownDensity::document;
  if (preset == VessaMarkdownPreset::page) {
    const double inset = overlayPaddingFor(screenWidth);
    inputs.bodyStyle = vessaPageBodyStyle(theme);
    // The last inset is double the others: an inset of 16 gives 16, 16, 16 and 32.
    inputs.padding = MarkdownEdgeInsets{inset, inset, inset, 2 * inset};
  } else {
    // The caller's padding stays: a document framed by another view sits
    // inside that view's inset.
    inputs.bodyStyle.reset();
  }
  return inputs;
}

VessaMarkdownColumn vessaMarkdownColumn(VessaMarkdownPreset preset, double width) {
  // An area 1200 wide puts the page at x 150; at 900 or less it starts at 0 and takes the full
  // width.
  if (preset == VessaMarkdownPreset::document || width <= kPageMaxWidth) return {0, width};
  return {(width - kPageMaxWidth) / 2, kPageMaxWidth};
}

}  // namespace vessa
