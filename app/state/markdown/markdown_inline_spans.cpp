/*
 * Flattens a tree of markdown nodes into one string plus runs that give byte ranges their style,
 * link or box, and makes the tap handling for such a run. The writer walks the tree depth first,
 * handing each child a copy of its parent's style and link, and appends to the target as it goes.
 * Offsets are therefore sizes of the text written so far, and text must be appended before its run
 * is recorded.
 */
#include "state/markdown/markdown_inline_spans.h"

#include <string_view>
#include <utility>

#include "core/text/utf8.h"
#include "state/kit/kit_paint.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/code_chip_style.h"
#include "state/markdown/search_highlight.h"

namespace vessa {

namespace {

// Inline code is sized from the text around it: 14 gives 12.88, and a style without a size gives
// 0.92 * 12 = 11.04.
constexpr double inlineCodeScale = 0.92;
constexpr double inlineCodeSizeWithoutStyle = 12;

// What a node inherits from its parent: its style and the link it lies in.
struct InlineContext {
  MarkdownTextStyle style;
  std::optional<std::string> href;
  std::optional<int> linkOrdinal;
};

// One level of the walk: the siblings, the next one to visit and what they inherit. The span only
// views the nodes, which must stay alive until the walk ends.
struct InlineFrame {
  std::span<const MarkdownNode> nodes;
  std::size_t next = 0;
  InlineContext context;
};

bool isHovered(const MarkdownInlineOptions& options, const std::string& href) {
  return !href.empty() && options.hoverFor && options.hoverFor(href).hovered;
}

class InlineWriter {
 public:
  InlineWriter(MarkdownRichText& into, const MarkdownInlineOptions& options) : into_(into), options_(options) {}

  // Uses its own stack instead of recursion, so deeply nested markdown does not use up the call
  // stack.
  void walk(std::span<const MarkdownNode> nodes, const MarkdownTextStyle& style) {
    std::vector<InlineFrame> stack;
    stack.push_back(InlineFrame{nodes, 0, InlineContext{style, std::nullopt, std::nullopt}});
    while (!stack.empty()) {
      InlineFrame& frame = stack.back();
      if (frame.next == frame.nodes.size()) {
        stack.pop_back();
        continue;
      }
      const MarkdownNode& node = frame.nodes[frame.next++];
      // `frame` may move when a child frame is pushed.
      InlineContext context = frame.context;
      if (!node.isElement()) {
        addText(node.text, context);
        continue;
      }
      if (!enter(node, context)) continue;
      // A link element of this kind keeps its visible content apart from its ordinary children.
      const std::vector<MarkdownNode>& children = node.isVessaLink() ? node.linkContent : node.children;
      if (!children.empty()) stack.push_back(InlineFrame{children, 0, std::move(context)});
    }
  }

 private:
  // Applies the element to the context; false when the element is done.
  bool enter(const MarkdownNode& node, InlineContext& context) {
    const std::string& tag = node.tag;
    if (tag == "br") {
      into_.text += '\n';
      return false;
    }
    // An anchor adds no text. It marks the current byte offset, so after "Hello" it sits at 5,
    // before whatever is written next.
    if (tag == "vessa_anchor") {
      const std::string* id = node.attribute("id");
      if (id && !id->empty()) into_.anchors.push_back(MarkdownAnchorMark{into_.text.size(), decodeUtf8Lenient(*id)});
      return false;
    }
    // Without a box factory, or when it returns null, the formula's source is written as text in
    // the fallback style.
    if (tag == "vessa_math_inline") {
      if (options_.mathBox) {
        if (auto box = options_.mathBox(node.textContent(), context.style)) {
          addBox(std::move(box), context);
          return false;
        }
      }
      addText(node.textContent(), InlineContext{markdownMathFallbackStyle(context.style), context.href,
                                                context.linkOrdinal});
      return false;
    }
    // Tries a box first, then a line of text, then the alt text. The line is asked for only when a
    // box factory is set and gave nothing.
    if (tag == "img") {
      const std::string* alt = node.attribute("alt");
      if (options_.imageBox) {
        MarkdownImageReference image;
        if (const std::string* src = node.attribute("src")) image.uri = *src;
        if (const std::string* title = node.attribute("title")) image.title = *title;
        if (alt) image.alt = *alt;
        if (auto box = options_.imageBox(image, context.style)) {
          addBox(std::move(box), context);
          return false;
        }
        if (options_.imageLine) {
          if (auto line = options_.imageLine(image)) {
            InlineContext shown = context;
            if (line->linked) {
              shown.style = vessaLinkStyle(context.style, options_.colorScheme, isHovered(options_, image.uri));
              shown.href = image.uri;
              // The image's own address replaces any link around it, so the ordinal of that outer
              // link must not stay with it.
              shown.linkOrdinal.reset();
            } else {
              shown.style.color = withOpacity(context.style.color.value_or(options_.colorScheme.onSurface), 0.6);
            }
            addText(line->text, shown);
            return false;
          }
        }
      }
      if (options_.showImageAlt && alt) addText(*alt, context);
      return false;
    }
    if (tag == "strong") {
      context.style.weight = 600;
    } else if (tag == "em") {
      context.style.italic = true;
    } else if (tag == "del") {
      // Replaces the inherited decoration rather than adding to it.
      context.style.decoration = MarkdownTextDecoration::lineThrough;
    } else if (tag == "vessahl") {
      context.style = context.style.merge(searchHighlightStyle(options_.colorScheme));
    } else if (tag == "code") {
      const std::string content = node.textContent();
      // The style is worked out before the href is moved into the context, since the hover check
      // still reads it.
      if (auto href = vessaCodeSpanLinkHref(content)) {
        // Drawn as link text in the surrounding font, not as a chip.
        context.style = vessaLinkStyle(context.style, options_.colorScheme, isHovered(options_, *href));
        context.href = std::move(*href);
        context.linkOrdinal.reset();
      } else {
        MarkdownTextStyle code = markdownCodeFont();
        code.size = inlineCodeScale * context.style.size.value_or(inlineCodeSizeWithoutStyle);
        context.style = codeChipStyle(context.style.merge(code), chatCodeBackground(options_.colorScheme));
      }
      // The content was already flattened to text, so returning false keeps the children from
      // being written a second time.
      addText(content, context);
      return false;
    } else if (tag == "a" || tag == "vessa_link") {
      const std::string* hrefValue = node.attribute("href");
      const std::string href = hrefValue ? *hrefValue : std::string();
      context.style = vessaLinkStyle(context.style, options_.colorScheme, isHovered(options_, href));
      // A link without an address still gets the link style, but keeps the link it inherited, if
      // there is one.
      if (!href.empty()) {
        context.href = href;
        context.linkOrdinal = node.isVessaLink() ? node.linkOrdinal : std::nullopt;
      }
    }
    return true;
  }

  void addText(std::string_view text, const InlineContext& context) {
    if (text.empty()) return;
    const std::size_t start = into_.text.size();
    into_.text += decodeUtf8Lenient(text);
    const std::size_t end = into_.text.size();
    // Text in the base style and outside a link gets no run; gaps between runs stand for base
    // text.
    if (context.style == into_.base && !context.href) return;
    if (!into_.runs.empty()) {
      MarkdownTextRun& last = into_.runs.back();
      // Neighbouring pieces that look and act alike become one run: 0 to 3 and 3 to 7 give 0 to 7.
      // A line break writes a byte outside the runs, so pieces on either side of it stay apart.
      // Comparing ordinals keeps two adjoining links to the same address separate.
      if (last.end == start && !last.box && last.style == context.style && last.href == context.href &&
          last.linkOrdinal == context.linkOrdinal) {
        last.end = end;
        return;
      }
    }
    into_.runs.push_back(MarkdownTextRun{start, end, context.style, context.href, context.linkOrdinal});
  }

  // One object replacement character the box is drawn over; never merged
  // with a neighbouring run.
  void addBox(std::shared_ptr<MarkdownInlineBox> box, const InlineContext& context) {
    // The character takes three bytes, so a box at offset 5 has the run 5 to 8. The run is written
    // even in the base style, because it carries the box.
    const std::size_t start = into_.text.size();
    into_.text += "\xEF\xBF\xBC";
    MarkdownTextRun run{start, into_.text.size(), context.style, context.href, context.linkOrdinal};
    run.box = std::move(box);
    into_.runs.push_back(std::move(run));
  }

  MarkdownRichText& into_;
  const MarkdownInlineOptions& options_;
};

}  // namespace

// Appends after what `into` already holds. Its base must be set beforehand, as it decides which
// text needs a run.
void appendMarkdownInlines(MarkdownRichText& into, std::span<const MarkdownNode> nodes,
                           const MarkdownTextStyle& style, const MarkdownInlineOptions& options) {
  InlineWriter(into, options).walk(nodes, style);
}

MarkdownInlineSpans buildMarkdownInlineSpans(const std::vector<MarkdownNode>& nodes,
                                             const MarkdownInlineOptions& options) {
  MarkdownInlineSpans spans;
  spans.span.base = options.baseStyle;
  appendMarkdownInlines(spans.span, nodes, options.baseStyle, options);
  return spans;
}

// The callbacks and the address are copied into the handlers, which can therefore outlive
// `options` and `run`. A run without an address gets no recognizer.
std::optional<TapRecognizer> markdownLinkRecognizer(const MarkdownInlineOptions& options, const MarkdownTextRun& run) {
  if (!run.href || run.href->empty()) return std::nullopt;
  const std::string href = *run.href;
  auto onLinkTap = options.onLinkTap;
  auto openLink = [onLinkTap, href] {
    if (onLinkTap) onLinkTap(href);
  };
  TapRecognizer recognizer;
  // Links without an ordinal, such as those made from code spans, can only be opened: the menu
  // needs the ordinal to name its target.
  if (!run.linkOrdinal) {
    recognizer.onTapUp = [openLink](TapPosition) { openLink(); };
    return recognizer;
  }
  const MarkdownLinkTarget target{href, *run.linkOrdinal};
  auto onLinkMenu = options.onLinkMenu;
  auto showMenu = [onLinkMenu, target](TapPosition position) {
    if (onLinkMenu) onLinkMenu(position, target);
  };
  // The primary tap shows the menu if the options ask for it, and otherwise opens the link. For
  // file paths both actions are handed over, to add a long press.
  if (options.menuOnTap) {
    recognizer.onTapUp = showMenu;
  } else if (!vessaFilePathHref(href)) {
    recognizer.onTapUp = [openLink](TapPosition) { openLink(); };
  } else {
    attachLinkLongPressMenu(recognizer, showMenu, openLink);
  }
  // Set in all three cases above, so a secondary tap shows the menu for each link with an ordinal.
  recognizer.onSecondaryTapUp = showMenu;
  return recognizer;
}

}  // namespace vessa
