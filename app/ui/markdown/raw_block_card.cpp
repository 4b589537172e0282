/*
 * Shows a block's source in a card whose header can copy it and, when collapsible, fold it. The
 * body measures itself once at construction and then draws by line number, so its size requests
 * never lay out text. The card keeps its open or closed state in `state_`, and `refresh` carries
 * that over to the chevron and the scroller.
 */
#include "ui/markdown/raw_block_card.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "l10n/gen/app_localizations.h"
#include "state/markdown/code_chip_style.h"
#include "ui/kit/overlays/copy_with_feedback.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {

RawBlockBody::RawBlockBody(std::string body, KitTextStyle style, Argb color)
    : lines_(std::move(body)), style_(std::move(style)), color_(color) {
  ScratchContext scratch;
  KitText probe(scratch.cr, "M", style_);
  lineHeight_ = std::ceil(probe.height());
  // Only lines as long as the longest in bytes can be the widest in a
  // monospace face; measuring those few keeps a huge block cheap.
  for (std::size_t i = 0; i < lines_.count(); ++i) {
    auto line = lines_.line(i);
    // With a longest line of 100 bytes, lines of 92 and more are measured and 91 is skipped. As a
    // sum, nothing drops below zero when the longest line has fewer than 8 bytes.
    if (line.size() + 8 < lines_.longestLine()) continue;
    width_ = std::max(width_, KitText(scratch.cr, line, style_).width());
  }
  width_ = std::ceil(width_);
}

void RawBlockBody::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(width_);
}

void RawBlockBody::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(lineHeight_ * static_cast<double>(lines_.count()));
}

bool RawBlockBody::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The clip is in the widget's own coordinates, so its top and height translate directly into
  // line numbers.
  cr->get_clip_extents(x1, y1, x2, y2);
  lastPainted_ = lines_.visible(y1, y2 - y1, lineHeight_);
  for (std::size_t i = lastPainted_.first; i < lastPainted_.last; ++i) {
    auto line = lines_.line(i);
    // An empty line needs no layout; it keeps its row because each position comes from the line's
    // index.
    if (line.empty()) continue;
    KitText text(cr->cobj(), line, style_);
    text.paint(cr->cobj(), 0, lineHeight_ * static_cast<double>(i), color_);
  }
  return true;
}

RawBlockCard::RawBlockCard(std::string title, std::string body, bool collapsible, KitTextStyle bodyStyle,
                           const AppTheme& theme, const L10nContext& l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4),
      state_(RawBlockCardState::initial(collapsible)),
      background_(chatCodeBackground(theme.colorScheme)),
      copiedLabel_(l10n.l10n()->commonCopied()),
      copy_(std::string(l10n.l10n()->chatCopyCode()), ActionStyle::bare, [theme] { return theme; },
            KitIcon::contentCopy, true),
      body_(body, bodyStyle, theme.colorScheme.onSurface) {
  set_hexpand(true);
  set_app_paintable(true);
  set_border_width(8);
  auto muted = theme.colorScheme.onSurfaceVariant;
  KitTextStyle titleStyle = bodyStyle;
  titleStyle.size = 11;
  title_.set_text(title);
  setLabelAttributes(title_, titleStyle, muted);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.set_xalign(0);
  title_.set_hexpand(true);
  title_.set_single_line_mode(true);
  setLabelAttributes(chevron_, KitTextStyle{std::string(kitIconFontFamily), 16, 400, 0}, muted);
  copy_.set_size_request(28, 22);
  // Copies the whole body, even while the card is closed.
  copy_.signal_clicked().connect([this] { copyWithFeedback(*this, body_.lines().body(), copiedLabel_); });
  if (collapsible) headerRow_.pack_start(chevron_, Gtk::PACK_SHRINK);
  headerRow_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  headerRow_.pack_end(copy_, Gtk::PACK_SHRINK);
  header_.add(headerRow_);
  // Without a visible window the header takes clicks but does not paint over the card's
  // background.
  header_.set_visible_window(false);
  if (collapsible) {
    header_.add_events(Gdk::BUTTON_RELEASE_MASK);
    header_.signal_button_release_event().connect([this](GdkEventButton* event) {
      // Returning false passes other buttons on to the widgets above.
      if (event->button != 1) return false;
      toggleExpanded();
      return true;
    });
  }
  pack_start(header_, Gtk::PACK_SHRINK);
  // The body never scrolls vertically here: the scroller takes its full height, leaving that to
  // whatever holds the card.
  scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller_.set_propagate_natural_height(true);
  scroller_.add(body_);
  pack_start(scroller_, Gtk::PACK_SHRINK);
  show_all_children();
  // Has to follow `show_all_children`, which would otherwise leave a closed card's body visible.
  refresh();
}

void RawBlockCard::toggleExpanded() {
  auto next = state_.toggled();
  if (next == state_) return;
  state_ = next;
  refresh();
}

void RawBlockCard::refresh() {
  setIconGlyph(chevron_, state_.expanded ? KitIcon::keyboardArrowDown : KitIcon::keyboardArrowRight);
  scroller_.set_visible(state_.expanded);
  // Keeps an owner's later `show_all` from revealing the body of a closed card.
  scroller_.set_no_show_all(!state_.expanded);
}

bool RawBlockCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  setSourceArgb(cr->cobj(), background_);
  roundedRectangle(cr->cobj(), KitRect{0, 0, double(get_allocated_width()), double(get_allocated_height())}, 8);
  cr->fill();
  // The children draw last, on top of the background.
  return Gtk::Box::on_draw(cr);
}

}  // namespace vessa::ui
