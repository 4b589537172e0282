/*
 * Builds the GTK bars that stand in for the composer: a search bar with a match counter, an
 * excerpt and step buttons, and a button that leads back out of a drilled task. Both draw a
 * rounded card first and let the box draw its children over it. Constructors lay out the widgets
 * once and finish by calling their own setter, setInputs or setAtFirstLevel, which later updates
 * can call again without rebuilding anything. The theme is held as a function and asked again on
 * each such update and on each card draw.
 */
#include "ui/chat_screen/chat_screen_bars.h"

#include <cairo.h>
#include <pangomm/attrlist.h>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/markdown/search_highlight.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr double kCardRadius = 16;

// Draws in widget-local coordinates, so the card starts at 0,0 and takes only its size from the
// allocation. It must run before the children are drawn, or the fill would cover them.
void paintCard(Gtk::Widget& widget, cairo_t* cr, Argb fill, std::optional<Argb> outline) {
  const auto allocation = widget.get_allocation();
  const KitRect rect{0, 0, static_cast<double>(allocation.get_width()), static_cast<double>(allocation.get_height())};
  roundedRectangle(cr, rect, kCardRadius);
  setSourceArgb(cr, fill);
  cairo_fill(cr);
  // cairo_fill consumes the path, so the border is given the rectangle and radius again. Without
  // an outline the card is fill only.
  if (outline) strokeRoundedBorder(cr, rect, kCardRadius, *outline, 1);
}

// The context with every hit of the query behind the search highlight.
void setHighlightedText(Gtk::Label& label, const std::string& text, const std::string& query, Argb color,
                        const ColorScheme& scheme) {
  label.set_text(text);
  setLabelAttributes(label, {"Sans", 13, 400, 0}, color);
  auto attributes = label.get_attributes();
  // Pango indexes attributes by byte, and size() counts bytes, so the two agree for non-ASCII text
  // too. The running offset holds only while the spans, joined in order, spell out the label's
  // text. Spans "é " and "key" give the second one the range 3 to 6, as é takes two bytes in
  // UTF-8.
  std::size_t at = 0;
  for (const auto& span : searchHighlightSpans(text, query, scheme)) {
    const auto end = at + span.text.size();
    if (span.style && span.style->backgroundColor) {
      const Argb back = *span.style->backgroundColor;
      // Widens an 8-bit channel to Pango's 16 bits: times 257, 255 becomes 65535 and 128 becomes
      // 32896, so both ends of the range are reached exactly.
      const auto channel = [back](int shift) { return static_cast<guint16>(((back >> shift) & 0xff) * 257); };
      auto background = Pango::Attribute::create_attr_background(channel(16), channel(8), channel(0));
      background.set_start_index(static_cast<unsigned>(at));
      background.set_end_index(static_cast<unsigned>(end));
      attributes.insert(background);
      // Pango's background colour carries no alpha, so the top byte of the ARGB value goes into an
      // attribute of its own over the same range.
      auto alpha = Pango::Attribute::create_attr_background_alpha(channel(24));
      alpha.set_start_index(static_cast<unsigned>(at));
      alpha.set_end_index(static_cast<unsigned>(end));
      attributes.insert(alpha);
      auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
      weight.set_start_index(static_cast<unsigned>(at));
      weight.set_end_index(static_cast<unsigned>(end));
      attributes.insert(weight);
    }
    // Advances past plain spans as well; skipping them would shift every later highlight to the
    // left.
    at = end;
  }
  label.set_attributes(attributes);
}

}  // namespace

ChatBarIconButton::ChatBarIconButton(KitIcon icon, const std::string& tooltip, Argb color) {
  set_relief(Gtk::RELIEF_NONE);
  set_size_request(40, 40);
  set_valign(Gtk::ALIGN_CENTER);
  setIconGlyph(glyph_, icon);
  setLabelAttributes(glyph_, {std::string(kitIconFontFamily), 20, 400, 0}, color);
  add(glyph_);
  set_tooltip_text(tooltip);
  get_accessible()->set_name(tooltip);
  // Reads action_ at click time, so setAction can swap the callback without reconnecting the
  // signal.
  signal_clicked().connect([this] {
    if (action_) action_();
  });
  // Starts the button disabled and dimmed until a real action is set.
  setAction(nullptr);
}

void ChatBarIconButton::setAction(std::function<void()> action) {
  action_ = std::move(action);
  set_sensitive(static_cast<bool>(action_));
  set_opacity(action_ ? 1.0 : 0.4);
}

// The button initialisers call theme_ and l10n_, so those two members must be declared before the
// buttons in the class; C++ initialises in declaration order, whatever this list says.
ChatSearchControlBar::ChatSearchControlBar(std::string query, const ChatSearchNav& nav, Actions actions,
                                           std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      previous_(KitIcon::arrowUpward, std::string(l10n_.l10n()->chatGoPreviousMatch()),
                theme_().colorScheme.onSurface),
      next_(KitIcon::arrowDownward, std::string(l10n_.l10n()->chatGoNextMatch()), theme_().colorScheme.onSurface),
      close_(KitIcon::close, std::string(l10n_.l10n()->chatCloseSearch()), theme_().colorScheme.onSurface) {
  set_app_paintable(true);
  set_margin_top(8);
  setAccessibleId(*this, "chat-search-bar");
  row_.set_margin_start(14);
  row_.set_margin_end(4);
  row_.set_margin_top(4);
  row_.set_margin_bottom(4);
  counter_.set_valign(Gtk::ALIGN_CENTER);
  setAccessibleId(counter_, "chat-search-counter");
  context_.set_margin_start(10);
  context_.set_margin_end(4);
  context_.set_hexpand(true);
  context_.set_xalign(0);
  // GTK honours the line limit only when the label both wraps and ellipsizes, so the two-line cap
  // depends on the wrap and ellipsize calls that follow.
  context_.set_lines(2);
  context_.set_line_wrap(true);
  context_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  context_.set_ellipsize(Pango::ELLIPSIZE_END);
  row_.pack_start(counter_, Gtk::PACK_SHRINK);
  row_.pack_start(context_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(previous_, Gtk::PACK_SHRINK);
  row_.pack_start(next_, Gtk::PACK_SHRINK);
  row_.pack_start(close_, Gtk::PACK_SHRINK);
  pack_start(row_, Gtk::PACK_SHRINK);
  setInputs(std::move(query), nav, std::move(actions));
}

// Recomputes the face from the navigation state and pushes it into the labels and buttons. All
// three actions are replaced on each call, so a caller has to pass the full set every time; one
// left empty disables its button.
void ChatSearchControlBar::setInputs(std::string query, const ChatSearchNav& nav, Actions actions) {
  const auto look = theme_();
  face_ = chatSearchBarFace(nav, *l10n_.l10n());
  counter_.set_text(face_.counter);
  setLabelAttributes(counter_, {look.fontFamily, 13, 600, 0}, look.colorScheme.primary);
  // A placeholder is shown faded and without highlighting, so the query is used only for real
  // match text.
  if (face_.contextIsPlaceholder) {
    context_.set_text(face_.context);
    setLabelAttributes(context_, {look.fontFamily, 13, 400, 0}, withOpacity(look.colorScheme.onSurface, 0.55));
  } else {
    setHighlightedText(context_, face_.context, query, look.colorScheme.onSurface, look.colorScheme);
  }
  // The callback is passed on only if there is a match in that direction; otherwise nullptr greys
  // the button out, even when the caller supplied an action.
  previous_.setAction(face_.hasPrevious ? std::move(actions.onPrevious) : nullptr);
  next_.setAction(face_.hasNext ? std::move(actions.onNext) : nullptr);
  close_.setAction(std::move(actions.onClose));
}

bool ChatSearchControlBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto look = theme_();
  paintCard(*this, cr->cobj(), look.colorScheme.surfaceContainerHigh, look.colorScheme.outlineVariant);
  return Gtk::Box::on_draw(cr);
}

BackToMainTaskButton::BackToMainTaskButton(std::function<void()> onTap, bool atFirstLevel, Gtk::Widget* footer,
                                           std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      divider_(Gtk::ORIENTATION_HORIZONTAL) {
  set_app_paintable(true);
  set_margin_top(8);
  setAccessibleId(*this, "back-to-main-task");
  const auto look = theme_();
  const Argb text = look.colorScheme.onSecondaryContainer;
  tap_.set_relief(Gtk::RELIEF_NONE);
  tap_.set_size_request(-1, 48);
  setIconGlyph(arrow_, KitIcon::arrowBack);
  setLabelAttributes(arrow_, {std::string(kitIconFontFamily), 20, 400, 0}, text);
  // The arrow points the way back in right-to-left layouts too.
  if (get_direction() == Gtk::TEXT_DIR_RTL) arrow_.set_angle(180);
  tapRow_.set_halign(Gtk::ALIGN_CENTER);
  tapRow_.pack_start(arrow_, Gtk::PACK_SHRINK);
  tapRow_.pack_start(label_, Gtk::PACK_SHRINK);
  tap_.add(tapRow_);
  tap_.signal_clicked().connect([onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  pack_start(tap_, Gtk::PACK_SHRINK);
  divider_.set_size_request(-1, 1);
  divider_.set_margin_start(8);
  divider_.set_margin_end(8);
  // Fills the separator with the text colour at 0.1 opacity. Returning true stops GTK's own
  // separator drawing from following. The colour is captured by value when the button is built.
  divider_.signal_draw().connect([this, text](const Cairo::RefPtr<Cairo::Context>& cr) {
    setSourceArgb(cr->cobj(), text, 0.1);
    cairo_paint(cr->cobj());
    return true;
  });
  pack_start(divider_, Gtk::PACK_SHRINK);
  // A missing footer becomes an empty managed box, so the margins below still leave 14 pixels
  // under the divider and the card keeps its shape.
  if (!footer) footer = Gtk::make_managed<Gtk::Box>();
  footer->set_margin_top(6);
  footer->set_margin_start(8);
  footer->set_margin_end(8);
  footer->set_margin_bottom(8);
  pack_start(*footer, Gtk::PACK_SHRINK);
  setAtFirstLevel(atFirstLevel);
}

// Sets the visible label and the accessible name from the same text, so a screen reader announces
// what is shown when the level changes.
void BackToMainTaskButton::setAtFirstLevel(bool atFirstLevel) {
  const auto look = theme_();
  const auto text = backToMainTaskLabel(atFirstLevel, *l10n_.l10n());
  label_.set_text(text);
  setLabelAttributes(label_, {look.fontFamily, 14, 500, 0}, look.colorScheme.onSecondaryContainer);
  tap_.get_accessible()->set_name(text);
}

bool BackToMainTaskButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintCard(*this, cr->cobj(), theme_().colorScheme.secondaryContainer, std::nullopt);
  return Gtk::Box::on_draw(cr);
}

}  // namespace vessa::ui
