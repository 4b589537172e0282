#pragma once

#include <string_view>

#include "state/markdown/chat_markdown_model.h"
#include "theme/app_theme.h"

namespace vessa {

// How a markdown file is shown: filling the area it is given, or as a
// reading page (a centred column with a comfortable line height).
enum class VessaMarkdownPreset { document, page };

// "VessaMarkdownPreset.document" or "VessaMarkdownPreset.page".
std::string_view toString(VessaMarkdownPreset preset);

// The page's body text: the theme's medium body style at line height 1.58.
MarkdownTextStyle vessaPageBodyStyle(const AppTheme& theme);

// The chat markdown view's inputs for a whole document. `document` carries
// the text and the document callbacks; the rest is set here. `screenWidth`
// chooses the page's inset.
ChatMarkdownInputs vessaMarkdownInputs(ChatMarkdownInputs document, VessaMarkdownPreset preset,
                                       const AppTheme& theme, double screenWidth);

// Where the column goes in an area `width` wide: the page is at most 900
// wide and centred; a document takes the whole width.
struct VessaMarkdownColumn {
  double x = 0;
  double width = 0;
  bool operator==(const VessaMarkdownColumn&) const = default;
};
VessaMarkdownColumn vessaMarkdownColumn(VessaMarkdownPreset preset, double width);

}  // namespace vessa
