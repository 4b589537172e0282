#pragma once

// What the markdown editor's small views show, without GTK: the block edit
// field's text style and the entries of a link's menu.

#include <optional>
#include <string>
#include <vector>

#include "domain/markdown_editor/markdown_link_action.h"
#include "state/markdown/markdown_text_style.h"

namespace vessa {

class AppLocalizations;

// The code font at 0.94 of the body size (14 without one), line height 1.4,
// the body's colour kept.
MarkdownTextStyle markdownBlockEditFieldStyle(const std::optional<MarkdownTextStyle>& body);

struct MarkdownLinkMenuEntry {
  std::string label;
  // None for the title, which shows the target and cannot be chosen.
  std::optional<MarkdownLinkAction> action;
  bool operator==(const MarkdownLinkMenuEntry&) const = default;
};

// The target (the path, else the link's href) as a title when it is not
// empty; a path offers the sheet and beside-chat openings, anything else
// open and copy; a known place in the source adds edit and remove.
std::vector<MarkdownLinkMenuEntry> markdownLinkMenuEntries(const AppLocalizations& texts,
                                                           const std::optional<std::string>& path,
                                                           const std::optional<std::string>& href,
                                                           bool hasSourceSpan);

}  // namespace vessa
