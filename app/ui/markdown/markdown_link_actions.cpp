/*
 * Turns presses, releases and hovers on links into opening, menus and copying. A press builds a
 * recognizer that waits in `pressed_` until its release or cancel consumes it; its callbacks lead
 * to `open` or, through `showLinkMenu` and `showMenuFor`, to a menu whose answer ends in `chosen`.
 * The answers of menus and span lookups come later, so they reach this object through a weak
 * reference and also check `disposed_`.
 */
#include "ui/markdown/markdown_link_actions.h"

#include <gtkmm/clipboard.h>

#include "domain/chat_links/file_path_link.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/markdown/markdown_inline_spans.h"
#include "state/timeline/link_opening.h"
#include "ui/kit/gdk_owned.h"
#include "ui/markdown_editor/markdown_link_menu.h"
#include "ui/chat_links/file_path_link_scope.h"

namespace vessa::ui {

namespace {

Gdk::Point pointOf(TapPosition position) {
  return {static_cast<int>(position.x), static_cast<int>(position.y)};
}

TapPointerKind tapPointerOf(MarkdownPointerKind kind) {
  switch (kind) {
    case MarkdownPointerKind::touch: return TapPointerKind::touch;
    case MarkdownPointerKind::pen: return TapPointerKind::pen;
    case MarkdownPointerKind::mouse: return TapPointerKind::mouse;
  }
  // Reached only by a value outside the enumerators.
  return TapPointerKind::mouse;
}

// The link element a tap names, for its menu and the view's link actions.
MarkdownNode linkElement(const std::string& href, std::optional<int> ordinal) {
  // Tests that there is an ordinal, not its value: ordinal 0 still gives a numbered link.
  MarkdownNode link = MarkdownNode::element(ordinal ? "vessa_link" : "a", {{"href", href}});
  link.linkOrdinal = ordinal;
  return link;
}

}  // namespace

MarkdownLinkActions::MarkdownLinkActions(Gtk::Widget& context, L10nContext l10n)
    : context_(context), l10n_(std::move(l10n)) {
  // The callback keeps `this`, which stays valid because the class can be neither copied nor
  // moved.
  hover_.onLinkHoverMenu = [this](const std::string& id, TapPosition position) { hoverMenu(id, pointOf(position)); };
}

MarkdownLinkActions::~MarkdownLinkActions() { dispose(); }

void MarkdownLinkActions::dispose() {
  // The flag stops later presses, releases and menu answers. The press in progress is dropped
  // below without its `onTapCancel`.
  disposed_ = true;
  hover_.dispose();
  pressed_.reset();
}

void MarkdownLinkActions::pressed(const MarkdownLinkTap& press, Gdk::Point at) {
  // An earlier press that never ended gets its cancel before its recognizer is replaced.
  cancelPress();
  if (disposed_) return;
  // Copied, because the callbacks below run after `press` may be gone.
  const std::string href = press.href;
  auto openLink = [this, href] { open(href); };
  if (!press.ordinal && vessaFilePathHref(href)) {
    // A path that is no numbered link (a code span, a path in the text)
    // has the path menu.
    auto pathMenu = [this, href](TapPosition where) { showPathMenu(href, pointOf(where)); };
    TapRecognizer recognizer;
    attachLinkLongPressMenu(recognizer, pathMenu, openLink);
    recognizer.onSecondaryTapUp = pathMenu;
    pressed_ = std::move(recognizer);
  } else {
    MarkdownInlineOptions options;
    options.onLinkTap = [this](const std::string& link) { open(link); };
    options.onLinkMenu = [this](TapPosition where, const MarkdownLinkTarget& target) {
      showLinkMenu(pointOf(where), target.href, target.ordinal);
    };
    // Read at each press, so setting `onLinkAction` later takes effect from the next press.
    options.menuOnTap = static_cast<bool>(onLinkAction);
    MarkdownTextRun run;
    run.href = href;
    run.linkOrdinal = press.ordinal;
    pressed_ = markdownLinkRecognizer(options, run);
  }
  // Only the primary button begins a tap; a secondary press just keeps the recognizer for its
  // release.
  if (pressed_ && press.button == GDK_BUTTON_PRIMARY && pressed_->onTapDown) {
    pressed_->onTapDown(tapPointerOf(press.pointer),
                        TapPosition{static_cast<double>(at.get_x()), static_cast<double>(at.get_y())});
  }
}

void MarkdownLinkActions::released(const MarkdownLinkTap& tap, Gdk::Point at) {
  // What the tap opens may rebuild the view; the press is over first.
  auto recognizer = std::move(pressed_);
  // Moving from an optional leaves it engaged, so without the reset `pressed_` would still count
  // as a press.
  pressed_.reset();
  if (!recognizer || disposed_) return;
  const TapPosition position{static_cast<double>(at.get_x()), static_cast<double>(at.get_y())};
  if (tap.button == GDK_BUTTON_PRIMARY) {
    if (recognizer->onTapUp) recognizer->onTapUp(position);
  } else if (tap.button == GDK_BUTTON_SECONDARY) {
    if (recognizer->onSecondaryTapUp) recognizer->onSecondaryTapUp(position);
  }
}

void MarkdownLinkActions::cancelPress() {
  if (pressed_ && pressed_->onTapCancel) pressed_->onTapCancel();
  pressed_.reset();
}

void MarkdownLinkActions::hovered(const std::optional<MarkdownLinkHit>& hit, Gdk::Point pointer) {
  // Moving from link A to link B exits A before B is entered; staying on A skips the exit. Leaving
  // all links only exits.
  if (const auto& current = hover_.hoveredLink(); current && (!hit || hit->href != *current)) hover_.exit(*current);
  if (!hit) return;
  // Given before `enter`, so a hover that starts here already has its position.
  hover_.pointerAt(TapPosition{static_cast<double>(pointer.get_x()), static_cast<double>(pointer.get_y())});
  hover_.enter(hit->href);
}

Gdk::Point MarkdownLinkActions::currentPointerIn(Gtk::Widget& widget) {
  // GTK returns a copy that the caller has to free, or null when no event is being handled.
  const GdkEventPtr event(gtk_get_current_event());
  if (event == nullptr) return {0, 0};
  double x = 0;
  double y = 0;
  int inX = 0;
  int inY = 0;
  GtkWidget* source = gtk_get_event_widget(event.get());
  // Translation fails when a widget is unrealized or the two share no ancestor; the result is then
  // the origin, as for an event without coordinates.
  if (gdk_event_get_coords(event.get(), &x, &y) && source != nullptr &&
      !gtk_widget_translate_coordinates(source, widget.gobj(), static_cast<int>(x), static_cast<int>(y), &inX, &inY)) {
    inX = inY = 0;
  }
  return {inX, inY};
}


bool MarkdownLinkActions::open(const std::string& href, std::optional<FileDockGeometry> geometry) {
  // Looked up at each opening, so a context moved under another scope uses the callbacks of the
  // new one.
  const auto* scope = FilePathLinkScope::maybeOf(context_);
  return openMarkdownLink(linkDestinationOf(href), scope ? &scope->callbacks() : nullptr, geometry,
                          jumpToAnchor);
}

void MarkdownLinkActions::showLinkMenu(Gdk::Point position, const std::string& href, std::optional<int> ordinal) {
  // Shared: the menu and the span lookup answer after this call returns.
  std::shared_ptr<const MarkdownNode> link = std::make_shared<MarkdownNode>(linkElement(href, ordinal));
  // Without a lookup the menu shows at once and has no span. With one it waits, and a failed
  // lookup still shows the menu, again without a span.
  if (!resolveLinkSpan) {
    showMenuFor(position, std::move(link), std::nullopt);
    return;
  }
  auto span = resolveLinkSpan(*link);
  span.onCompleteWith([weak = weak_.weakRef(), position, link](const Future<std::optional<MarkdownLinkSpan>>& done) {
    auto* self = weak.get();
    if (self == nullptr || self->disposed_) return;
    self->showMenuFor(position, link, done.hasError() ? std::nullopt : done.value());
  });
}

void MarkdownLinkActions::showMenuFor(Gdk::Point position, std::shared_ptr<const MarkdownNode> link,
                                      const std::optional<MarkdownLinkSpan>& span) {
  const std::string* hrefValue = link->attribute("href");
  const std::string href = hrefValue ? *hrefValue : std::string();
  // A view that edits links passes no path, even for a path href.
  const std::optional<std::string> path = onLinkAction ? std::nullopt : vessaFilePathHref(href);
  auto answer = showMarkdownLinkMenu(context_, *l10n_.l10n(), path, position, link.get(), span);
  // The menu was given a bare pointer to the node; the captured `link` keeps that node alive until
  // the answer arrives.
  answer.onCompleteWith([weak = weak_.weakRef(), link, span](const Future<std::optional<MarkdownLinkAction>>& done) {
    auto* self = weak.get();
    // An error or an empty answer ends here with nothing done.
    if (self == nullptr || self->disposed_ || done.hasError() || !done.value()) return;
    self->chosen(*done.value(), *link, span);
  });
}

void MarkdownLinkActions::chosen(MarkdownLinkAction action, const MarkdownNode& link,
                                 const std::optional<MarkdownLinkSpan>& span) {
  const std::string* hrefValue = link.attribute("href");
  const std::string href = hrefValue ? *hrefValue : std::string();
  switch (action) {
    case MarkdownLinkAction::open:
      if (!href.empty()) open(href);
      return;
    case MarkdownLinkAction::copy:
      Gtk::Clipboard::get_for_display(context_.get_display(), GDK_SELECTION_CLIPBOARD)->set_text(href);
      if (snackBars) AppSnackBars::showCopied(*snackBars, l10n_.l10n()->commonCopied(), href);
      return;
    case MarkdownLinkAction::edit:
    case MarkdownLinkAction::remove:
      // The link is not changed here: the owner gets the action, the node and the span found
      // before the menu opened, which may be none.
      if (onLinkAction) onLinkAction(action, link, span);
      return;
    case MarkdownLinkAction::openInSheet:
      // Differs from the plain open only in the geometry passed on, as does the case below.
      if (!href.empty()) open(href, FileDockGeometry::sheet);
      return;
    case MarkdownLinkAction::openBesideChat:
      if (!href.empty()) open(href, FileDockGeometry::stack);
      return;
  }
}

void MarkdownLinkActions::showPathMenu(const std::string& pathText, Gdk::Point position) {
  if (pathMenuNeedsScope && !FilePathLinkScope::maybeOf(context_)) return;
  // "notes/a.md" becomes "vessapath:notes/a.md", while text that already has the prefix stays as
  // it is, so it is never doubled.
  const std::string href = pathText.starts_with("vessapath:") ? pathText : "vessapath:" + pathText;
  showLinkMenu(position, href, std::nullopt);
}

void MarkdownLinkActions::hoverMenu(const std::string& href, Gdk::Point position) {
  if (onLinkAction) return;
  // A bare path passes the second test, and `showPathMenu` then adds the prefix.
  if (vessaFilePathHref(href) || matchWholeFilePath(href)) showPathMenu(href, position);
}

}  // namespace vessa::ui
