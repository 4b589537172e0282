#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/memory/weak_ref.h"
#include "database/navigation/navigation_queries.h"
#include "domain/markdown/markdown_node.h"
#include "domain/markdown_editor/markdown_link_action.h"
#include "l10n/l10n_context.h"
#include "state/markdown/link_hover_state.h"
#include "state/markdown/link_long_press.h"
#include "state/markdown/markdown_body_layout.h"
#include "ui/markdown_body/markdown_body_view.h"

namespace vessa {
class SnackBarSlot;
}

namespace vessa::ui {

// What a view that draws links does when the user acts on one: opening goes
// through the nearest FilePathLinkScope above `context`, menus pop up over
// it. Menus answer after the view may have gone; then nothing happens.
class MarkdownLinkActions {
 public:
  MarkdownLinkActions(Gtk::Widget& context, L10nContext l10n);
  ~MarkdownLinkActions();
  MarkdownLinkActions(const MarkdownLinkActions&) = delete;
  MarkdownLinkActions& operator=(const MarkdownLinkActions&) = delete;

  // "#" links; without one they do nothing.
  std::function<void(const std::string& id)> jumpToAnchor;
  // The document preview's link editing; a chat has none.
  std::function<Future<std::optional<MarkdownLinkSpan>>(const MarkdownNode& link)> resolveLinkSpan;
  std::function<void(MarkdownLinkAction, const MarkdownNode& link, const std::optional<MarkdownLinkSpan>&)>
      onLinkAction;
  // Where "Copied" is confirmed; none copies without a word.
  SnackBarSlot* snackBars = nullptr;
  // Path menus only where a scope can open what they offer.
  bool pathMenuNeedsScope = false;

  bool open(const std::string& href, std::optional<FileDockGeometry> geometry = std::nullopt);
  // The menu of a link (numbered when it has an ordinal), at a position in
  // the context's coordinates.
  void showLinkMenu(Gdk::Point position, const std::string& href, std::optional<int> ordinal);
  void showPathMenu(const std::string& pathText, Gdk::Point position);
  // The pointer rested on a link: a file path offers its menu, unless the
  // view edits links; web and task links get none.
  void hoverMenu(const std::string& href, Gdk::Point position);

  // A press on a link and its end, positions in the context's coordinates.
  // A tap opens; a right click shows the menu of a numbered link or of a
  // path; a touch held 400 ms on a path shows its path menu.
  void pressed(const MarkdownLinkTap& press, Gdk::Point at);
  void released(const MarkdownLinkTap& tap, Gdk::Point at);
  void cancelPress();
  // The link under the pointer, none when it left links; `pointer` in the
  // context's coordinates.
  void hovered(const std::optional<MarkdownLinkHit>& hit, Gdk::Point pointer);
  const LinkHoverState& hover() const { return hover_; }
  LinkHoverState& hoverState() { return hover_; }
  // The view goes: no timer, press or menu answer acts any more.
  void dispose();

  // Where the pointer event now being handled happened, in `widget`'s
  // coordinates; the origin outside any.
  static Gdk::Point currentPointerIn(Gtk::Widget& widget);

 private:
  void chosen(MarkdownLinkAction action, const MarkdownNode& link, const std::optional<MarkdownLinkSpan>& span);
  void showMenuFor(Gdk::Point position, std::shared_ptr<const MarkdownNode> link,
                   const std::optional<MarkdownLinkSpan>& span);

  Gtk::Widget& context_;
  L10nContext l10n_;
  LinkHoverState hover_;
  std::optional<TapRecognizer> pressed_;
  bool disposed_ = false;
  WeakRefFactory<MarkdownLinkActions> weak_{this};
};

}  // namespace vessa::ui
