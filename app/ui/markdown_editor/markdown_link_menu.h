#pragma once

#include <gtkmm/widget.h>

#include <optional>
#include <string>

#include "core/async/future.h"
#include "domain/markdown_editor/markdown_link_action.h"

namespace vessa {
class AppLocalizations;
struct MarkdownNode;
}  // namespace vessa

namespace vessa::ui {

// Pops a link's menu up at `position` (in `context`'s coordinates) and
// answers the chosen action, or none when it is dismissed or cannot be
// shown. `path` is set when the link names a host file; the menu's title is
// the path, else the link's "href".
Future<std::optional<MarkdownLinkAction>> showMarkdownLinkMenu(Gtk::Widget& context, const AppLocalizations& texts,
                                                               const std::optional<std::string>& path,
                                                               Gdk::Point position,
                                                               const MarkdownNode* link = nullptr,
                                                               const std::optional<MarkdownLinkSpan>& sourceSpan =
                                                                   std::nullopt);

}  // namespace vessa::ui
