/*
 * Builds the cards that show front matter and raw HTML as source. Both builders go through `card`,
 * which adds the code style and the theme; they differ in title, folding and trimming.
 */
#include "ui/markdown/raw_block_builders.h"

#include <gtkmm/object.h>

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "ui/markdown/raw_block_card.h"

namespace vessa::ui {
namespace {

// The code style of the sheet built without a body style, whatever body
// style the view was given, as code blocks use.
KitTextStyle rawBlockCodeStyle(const MarkdownBlockViewContext& context) {
  const MarkdownTextStyle code = chatMarkdownStyle(context.theme).inlineCode;
  KitTextStyle style;
  std::string family = code.family.value_or("monospace");
  // Family "A" with fallbacks "B" and "C" gives "A,B,C", a list Pango tries in order.
  for (const auto& fallback : code.familyFallback) family += "," + fallback;
  style.family = family;
  style.size = code.size.value_or(13);
  style.weight = code.weight.value_or(400);
  return style;
}

Gtk::Widget* card(std::string title, std::string body, bool collapsible, const MarkdownBlockViewContext& context) {
  // Managed, so the container it is added to owns the card.
  return Gtk::manage(new RawBlockCard(std::move(title), std::move(body), collapsible, rawBlockCodeStyle(context),
                                      context.theme, context.l10n));
}

}  // namespace

Gtk::Widget* buildFrontMatterView(const MarkdownRenderBlock& block, const MarkdownBlockViewContext& context) {
  return card(std::string(context.l10n.l10n()->markdownFrontMatter()), block.text.text, true, context);
}

Gtk::Widget* buildHtmlBlockView(const MarkdownRenderBlock& block, const MarkdownBlockViewContext& context) {
  // Trailing white space would show as blank lines at the card's foot; front matter is passed on
  // untrimmed.
  return card(std::string(context.l10n.l10n()->markdownHtmlBlock()),
              std::string(trimTrailingWhiteSpace(block.text.text)), false, context);
}

}  // namespace vessa::ui
