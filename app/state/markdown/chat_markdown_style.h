#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "state/markdown/markdown_text_style.h"
#include "theme/app_theme.h"

namespace vessa {

// Chat bubbles and tool output use `chat`; document previews use `document`,
// whose vertical spacing is roomier.
enum class MarkdownDensity { chat, document };

// "MarkdownDensity." and the value's name.
std::string_view toString(MarkdownDensity density);

struct MarkdownEdgeInsets {
  double left = 0, top = 0, right = 0, bottom = 0;
  static MarkdownEdgeInsets all(double value) { return {value, value, value, value}; }
  bool operator==(const MarkdownEdgeInsets&) const = default;
};

struct MarkdownBoxDecoration {
  std::optional<Argb> fill;
  double cornerRadius = 0;
  std::optional<BorderSide> top, left, bottom, right;
  bool operator==(const MarkdownBoxDecoration&) const = default;
};

// Every line of a table the renderer draws itself (table cards off).
struct MarkdownTableBorder {
  double width = 0;
  Argb color = 0;
  double outerRadius = 0;
  bool operator==(const MarkdownTableBorder&) const = default;
};

// The styles a markdown body is rendered with; headings are indexed by
// level minus one.
struct MarkdownStyleSheet {
  MarkdownTextStyle link;
  MarkdownTextStyle paragraph;
  MarkdownEdgeInsets paragraphPadding;
  double blockSpacing = 0;
  std::array<MarkdownTextStyle, 6> headings;
  std::array<MarkdownEdgeInsets, 6> headingPaddings;
  MarkdownTextStyle strong;
  MarkdownTextStyle emphasis;
  MarkdownTextStyle inlineCode;
  MarkdownBoxDecoration codeBlockDecoration;
  MarkdownEdgeInsets codeBlockPadding;
  MarkdownTextStyle blockQuote;
  MarkdownEdgeInsets blockQuotePadding;
  MarkdownBoxDecoration blockQuoteDecoration;
  MarkdownTextStyle listBullet;
  MarkdownTextStyle checkbox;
  MarkdownTableBorder tableBorder;
  MarkdownBoxDecoration thematicBreakDecoration;
  bool operator==(const MarkdownStyleSheet&) const = default;
};

// The monospace family of code with its fallbacks; no size.
MarkdownTextStyle markdownCodeFont();

// The sheet of one body style and density. Without a body style: the theme's
// font at 14 px, weight 400, line height 1.5, in the on-surface colour. Pure,
// so equal inputs give equal sheets and a rebuilt view need not re-render.
MarkdownStyleSheet chatMarkdownStyle(const AppTheme& theme, const std::optional<MarkdownTextStyle>& body = std::nullopt,
                                     MarkdownDensity density = MarkdownDensity::chat);

}  // namespace vessa
