/*
 * Builds toolbar, heading menu and selection menu entries from localized texts and a few flags,
 * and patches alt text into freshly written image markup. The list builders keep no state, so a
 * caller asks again whenever the mode, selection or undo history changes. They share one small
 * helper that fills an item. The alt text step works on the result of an edit already made and
 * moves its selection to match.
 */
#include "state/markdown_editor/markdown_toolbar_model.h"

#include <algorithm>
#include <cstddef>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// The label is copied into the item, so the item doesn't depend on the storage behind the view.
MarkdownToolbarItem tool(MarkdownTool which, std::string_view label, KitIcon icon, bool mirrored = false) {
  return {.tool = which, .label = std::string(label), .icon = icon, .mirrored = mirrored};
}

// An item without a tool is what marks a divider; its other fields keep their defaults and carry
// no meaning.
MarkdownToolbarItem divider() { return {}; }

}  // namespace

std::vector<MarkdownToolbarItem> markdownToolbarItems(const AppLocalizations& texts, bool plainText, bool canUndo,
                                                     bool canRedo) {
  std::vector<MarkdownToolbarItem> items;
  if (!plainText) {
    // The last divider belongs to this list, not to undo and redo, so plain mode yields just those
    // two items with no divider before them.
    items = {
        tool(MarkdownTool::bold, texts.markdownEditorBold(), KitIcon::formatBold),
        tool(MarkdownTool::italic, texts.markdownEditorItalic(), KitIcon::formatItalic),
        tool(MarkdownTool::strikethrough, texts.markdownEditorStrikethrough(), KitIcon::strikethroughS),
        tool(MarkdownTool::inlineCode, texts.markdownEditorInlineCode(), KitIcon::code),
        tool(MarkdownTool::link, texts.markdownEditorLink(), KitIcon::insertLink),
        divider(),
        tool(MarkdownTool::heading, texts.markdownEditorHeading(), KitIcon::title),
        tool(MarkdownTool::insert, texts.markdownEditorInsert(), KitIcon::add),
        divider(),
        tool(MarkdownTool::bulletList, texts.markdownEditorBulletList(), KitIcon::formatListBulleted, true),
        tool(MarkdownTool::numberedList, texts.markdownEditorNumberedList(), KitIcon::formatListNumbered),
        tool(MarkdownTool::taskList, texts.markdownEditorTaskList(), KitIcon::checklist),
        tool(MarkdownTool::quote, texts.markdownEditorQuote(), KitIcon::formatQuote),
        tool(MarkdownTool::codeBlock, texts.markdownEditorCodeBlock(), KitIcon::dataObject),
        divider(),
        tool(MarkdownTool::indent, texts.markdownEditorIndent(), KitIcon::formatIndentIncrease, true),
        tool(MarkdownTool::outdent, texts.markdownEditorOutdent(), KitIcon::formatIndentDecrease, true),
        divider(),
    };
  }
  // Undo and redo stay in the list even when they can't be used and are only disabled, so the
  // other items don't shift as the history changes.
  auto undo = tool(MarkdownTool::undo, texts.markdownEditorUndo(), KitIcon::undo, true);
  undo.enabled = canUndo;
  auto redo = tool(MarkdownTool::redo, texts.markdownEditorRedo(), KitIcon::redo, true);
  redo.enabled = canRedo;
  items.push_back(std::move(undo));
  items.push_back(std::move(redo));
  return items;
}

// The position in the result equals the heading level, 0 to 6; keep the two in step when changing
// the list.
std::vector<MarkdownHeadingChoice> markdownHeadingChoices(const AppLocalizations& texts) {
  return {
      {0, std::string(texts.markdownEditorParagraph())}, {1, std::string(texts.markdownEditorHeading1())},
      {2, std::string(texts.markdownEditorHeading2())},  {3, std::string(texts.markdownEditorHeading3())},
      {4, std::string(texts.markdownEditorHeading4())},  {5, std::string(texts.markdownEditorHeading5())},
      {6, std::string(texts.markdownEditorHeading6())},
  };
}

std::vector<MarkdownToolbarItem> markdownSelectionMenuTools(const AppLocalizations& texts, bool plainText,
                                                            bool hasSelection) {
  if (plainText || !hasSelection) return {};
  return {
      tool(MarkdownTool::bold, texts.markdownEditorBold(), KitIcon::formatBold),
      tool(MarkdownTool::italic, texts.markdownEditorItalic(), KitIcon::formatItalic),
      tool(MarkdownTool::inlineCode, texts.markdownEditorInlineCode(), KitIcon::code),
      tool(MarkdownTool::link, texts.markdownEditorLink(), KitIcon::insertLink),
  };
}

// Looks for the markup at the selection's low end, after capping both ends to `textLength`: base
// 12 and extent 7 give 7. That position must not lie beyond the end of `outcome.text`, since
// `compare` throws there.
SourceEditOutcome withImageAltText(SourceEditOutcome outcome, std::size_t textLength, std::size_t base,
                                   std::size_t extent, std::u16string_view altText) {
  if (altText.empty()) return outcome;
  const std::size_t low = std::min(std::min(base, textLength), std::min(extent, textLength));
  constexpr std::u16string_view kRatioImage = u"![1.00](";
  if (outcome.text.compare(low, kRatioImage.size(), kRatioImage) != 0) return outcome;
  std::u16string escaped;
  // An unescaped bracket could end the alt text early, so "a[b" becomes "a\[b", four units instead
  // of three.
  for (const char16_t unit : altText) {
    if (unit == u'[' || unit == u']') escaped += u'\\';
    escaped += unit;
  }
  // Skips the two units of "![" and replaces the four of "1.00"; the "](" and what follows stay as
  // they are.
  outcome.text.replace(low + 2, 4, escaped);
  // Shifts an offset by the change in length: "cat" in place of "1.00" moves 20 to 19. The sum is
  // signed because a short alt text makes the shift negative, and the result is held within the
  // new text. The shift fits offsets at or after the end of the replaced ratio.
  const auto moved = [&](std::size_t offset) {
    const auto shifted = static_cast<std::ptrdiff_t>(offset) + static_cast<std::ptrdiff_t>(escaped.size()) - 4;
    return std::min<std::size_t>(static_cast<std::size_t>(std::max<std::ptrdiff_t>(shifted, 0)), outcome.text.size());
  };
  outcome.selectionStart = moved(outcome.selectionStart);
  outcome.selectionEnd = moved(outcome.selectionEnd);
  return outcome;
}

}  // namespace vessa
