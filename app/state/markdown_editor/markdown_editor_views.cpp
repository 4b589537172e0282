/*
 * Derives the block edit field's style from the body text's, and builds a link's menu as label and
 * action pairs. Both functions return a fresh value and keep nothing between calls. A row that can
 * be chosen carries its action but not the target, so the caller must still know which link it
 * acts on.
 */
#include "state/markdown_editor/markdown_editor_views.h"

#include "l10n/gen/app_localizations.h"
#include "state/markdown/chat_markdown_style.h"

namespace vessa {

MarkdownTextStyle markdownBlockEditFieldStyle(const std::optional<MarkdownTextStyle>& body) {
  // Starting from the body keeps every property not overwritten below.
  MarkdownTextStyle style = body.value_or(MarkdownTextStyle{});
  const MarkdownTextStyle code = markdownCodeFont();
  style.family = code.family;
  style.familyFallback = code.familyFallback;
  // A body size of 20 gives 18.8; no body, or one without a size, gives 13.16.
  style.size = 0.94 * body.value_or(MarkdownTextStyle{}).size.value_or(14);
  style.lineHeight = 1.4;
  return style;
}

std::vector<MarkdownLinkMenuEntry> markdownLinkMenuEntries(const AppLocalizations& texts,
                                                           const std::optional<std::string>& path,
                                                           const std::optional<std::string>& href,
                                                           bool hasSourceSpan) {
  std::vector<MarkdownLinkMenuEntry> entries;
  // A path wins over the href even when it is empty: the title is then left out, but the file
  // entries still follow.
  const std::string target = path ? *path : href.value_or("");
  if (!target.empty()) entries.push_back({target, std::nullopt});
  if (path) {
    entries.push_back({std::string(texts.chatOpenFileInSheet()), MarkdownLinkAction::openInSheet});
    entries.push_back({std::string(texts.chatOpenFileBesideChat()), MarkdownLinkAction::openBesideChat});
  } else {
    entries.push_back({std::string(texts.commonOpen()), MarkdownLinkAction::open});
    entries.push_back({std::string(texts.markdownLinkCopy()), MarkdownLinkAction::copy});
  }
  if (hasSourceSpan) {
    entries.push_back({std::string(texts.markdownLinkEditAction()), MarkdownLinkAction::edit});
    entries.push_back({std::string(texts.markdownLinkRemove()), MarkdownLinkAction::remove});
  }
  return entries;
}

}  // namespace vessa
