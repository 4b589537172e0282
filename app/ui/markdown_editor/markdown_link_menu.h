#pragma once

#include <gtkmm/drawingarea.h>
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

// The icon of one action entry: a glyph of the icon font at 18 pixels in
// the entry's text colour, mirrored in right-to-left text when the action's
// icon points somewhere (open and copy).
class MarkdownLinkMenuIcon : public Gtk::DrawingArea {
 public:
  explicit MarkdownLinkMenuIcon(MarkdownLinkAction action);

  char32_t codePoint() const { return codePoint_; }
  bool mirrorsRightToLeft() const { return mirrors_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  char32_t codePoint_;
  bool mirrors_;
};

// Pops a link's menu up at `position` (in `context`'s coordinates) and
// answers the chosen action, or none when it is dismissed or cannot be
// shown. `path` is set when the link names a host file; the menu's title is
// the path, else the link's "href". A `sourceSpan` adds editing and
// removing; the caller keeps it and acts on it with the answer.
Future<std::optional<MarkdownLinkAction>> showMarkdownLinkMenu(Gtk::Widget& context, const AppLocalizations& texts,
                                                               const std::optional<std::string>& path,
                                                               Gdk::Point position,
                                                               const MarkdownNode* link = nullptr,
                                                               const std::optional<MarkdownLinkSpan>& sourceSpan =
                                                                   std::nullopt);

}  // namespace vessa::ui
