#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/markdown/markdown_node.h"
#include "state/markdown/link_long_press.h"
#include "state/markdown/markdown_link_style.h"
#include "state/markdown/markdown_render_document.h"
#include "theme/color_scheme.h"

namespace vessa {

// A numbered link as its menu knows it: its target and its ordinal in the
// parse.
struct MarkdownLinkTarget {
  std::string href;
  int ordinal = 0;
  bool operator==(const MarkdownLinkTarget&) const = default;
};

// An image as the markdown names it.
struct MarkdownImageReference {
  std::string uri;
  std::optional<std::string> title;
  std::optional<std::string> alt;
};

// An image shown as a line of text ("Image: notes/plan.png"): a link to its
// address when something can open it, else dimmed.
struct MarkdownImageLine {
  std::string text;
  bool linked = false;
};

// What the caller decides about inline text. A run's href and ordinal say
// which link it belongs to; when the view wires a run's presses it asks
// `markdownLinkRecognizer`, which calls these back.
struct MarkdownInlineOptions {
  // The style of the whole text and where every node's style starts.
  MarkdownTextStyle baseStyle;
  ColorScheme colorScheme;
  // Opens an href (what opening means is the caller's).
  std::function<void(const std::string& href)> onLinkTap;
  // Shows a numbered link's menu at a window position.
  std::function<void(TapPosition, const MarkdownLinkTarget&)> onLinkMenu;
  // A primary tap on a numbered link opens its menu instead of following it.
  bool menuOnTap = false;
  // Images show their alt text; otherwise they show nothing.
  bool showImageAlt = false;
  // Whether the pointer rests on the link to an href, with the callbacks the
  // view runs when it enters or leaves; unset means never hovered.
  std::function<LinkHover(const std::string& href)> hoverFor;
  // Boxes drawn in the line. Without one, math shows its TeX in the fallback
  // style and an image its alt text or nothing, as above.
  std::function<std::shared_ptr<MarkdownInlineBox>(std::string_view tex, const MarkdownTextStyle& style)> mathBox;
  std::function<std::shared_ptr<MarkdownInlineBox>(const MarkdownImageReference& image,
                                                   const MarkdownTextStyle& style)>
      imageBox;
  // Asked when `imageBox` gave no box; none falls back to the alt text.
  std::function<std::optional<MarkdownImageLine>(const MarkdownImageReference& image)> imageLine;
};

// The inline nodes as one run of rich text. Its text is what the spans show,
// which is also what a table card measures: line breaks as line feeds, math
// as its TeX, anchors as marks that add no text.
struct MarkdownInlineSpans {
  MarkdownRichText span;
  const std::string& plainText() const { return span.text; }
};

// Walks the nodes without recursion, so emphasis nested thousands deep cannot
// overflow the stack. Text that is not valid UTF-8 is repaired; inline math is
// drawn as its TeX in the math fallback style, since no TeX renderer exists.
MarkdownInlineSpans buildMarkdownInlineSpans(const std::vector<MarkdownNode>& nodes,
                                             const MarkdownInlineOptions& options);

// The same walk appending to text a block already holds, starting at `style`.
void appendMarkdownInlines(MarkdownRichText& into, std::span<const MarkdownNode> nodes,
                           const MarkdownTextStyle& style, const MarkdownInlineOptions& options);

// What presses on a run do: none for text that is no link; a tap that opens
// the href for links and linked code spans; for a numbered link its menu on a
// right click, on a primary tap when `menuOnTap` is set, and on a 400 ms touch
// when it names a file path.
std::optional<TapRecognizer> markdownLinkRecognizer(const MarkdownInlineOptions& options, const MarkdownTextRun& run);

}  // namespace vessa
