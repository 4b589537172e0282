#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "state/markdown/markdown_text_style.h"
#include "theme/color_scheme.h"

namespace vessa {

// What the nearest hover tracking says of one link: whether the pointer rests
// on it, and what the view calls when the pointer enters or leaves its text.
struct LinkHover {
  bool hovered = false;
  std::function<void()> onEnter;
  std::function<void()> onExit;
  // Hovered false, no callbacks: wherever no hover tracking applies.
  static LinkHover notHovered() { return {}; }
};

// `style` in the scheme's primary colour; hovered links are underlined in the
// primary colour at 40 %, others carry no decoration.
MarkdownTextStyle vessaLinkStyle(const MarkdownTextStyle& style, const ColorScheme& scheme, bool hovered);
// The underline of a hovered link drawn in `linkColor`.
Argb linkUnderlineColor(Argb linkColor);

// `style` (an empty inheriting style when absent) in the monospace code font.
// Math is drawn this way while no TeX renderer exists.
MarkdownTextStyle markdownMathFallbackStyle(const std::optional<MarkdownTextStyle>& style);

// Where a code span whose whole trimmed text is a web address, a file path
// (with ":line" or ":line:column") or a Codex task id leads: the web href,
// "vessapath:" or "vessatask:" and the text. None for any other text.
std::optional<std::string> vessaCodeSpanLinkHref(std::string_view codeText);

// The scheme an href starts with (RFC 3986: a letter, then letters, digits,
// "+", "-" or ".", then ":"), so "notes.md:12" has the scheme "notes.md".
std::optional<std::string_view> uriSchemeOf(std::string_view href);

// The file path an href names: what follows "vessapath:", or an href without
// a URI scheme (a relative or absolute path). Anchors, task links and
// anything with a scheme name no path.
std::optional<std::string> vessaFilePathHref(std::string_view href);

}  // namespace vessa
