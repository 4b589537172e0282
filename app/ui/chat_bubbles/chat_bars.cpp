/*
 * Draws the small rows that go with chat bubbles: a tappable time, the hover rows with a copy
 * button under a prompt or a finished reply, and the live line shown during a compaction. The
 * painted parts hand callbacks to PaintedLine that read the widget's current state, so a state
 * change only has to update fields and queue a resize or draw. Hover and tap state lives in
 * HoverRevealRow, whose changes call the row's own refresh() to switch the copy button and the
 * reserved width. A time label takes its own taps, so the rows pass it a callback that flips the
 * same reveal state.
 */
#include "ui/chat_bubbles/chat_bars.h"

#include <cmath>

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat_bubbles/bubble_time_meta.h"
#include "ui/kit/overlays/copy_with_feedback.h"

namespace vessa::ui {
namespace {

// Measuring and painting both use this style, so the width reported for the label is the width of
// what is drawn.
KitTextStyle timeStyle(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 11, 400, 0}; }

}  // namespace

// The callbacks read members that are constructed after the base, so the base starts with an empty
// painter and gets the real one in the body.
BubbleTimeMeta::BubbleTimeMeta(Instant time, std::optional<Argb> color, std::function<void()> onTap,
                               const AppTheme& theme, const L10nContext& l10n)
    : PaintedLine(Painter{}),
      time_(time),
      color_(color.value_or(theme.colorScheme.onSurface)),
      onTap_(std::move(onTap)),
      theme_(theme),
      l10n_(l10n) {
  // With no text the label reports zero height and zero width and paints nothing, so an unknown
  // time takes no room in its row.
  setPainter({[this](double) { return text().empty() ? 0.0 : 18.0; },
              [this]() -> std::optional<double> {
                if (text().empty()) return 0.0;
                // The width is asked for outside a draw, when there is no cairo context at hand,
                // so the text is laid out on a scratch one.
                ScratchContext scratch;
                return KitText(scratch.cr, text(), timeStyle(theme_)).width();
              },
              [this](cairo_t* cr, double) {
                auto shown = text();
                if (shown.empty()) return;
                KitText label(cr, shown, timeStyle(theme_));
                // Centred in the 18 px line: a label 14 px high starts at (18 - 14) / 2 = 2.
                label.paint(cr, 0, (18 - label.height()) / 2, color_, 0.6);
              }});
  setOnTap([this](double, double) { tap(); });
  refresh();
}

// Worked out again on each call from the time and the expanded flag, so there is no stored text to
// keep in step with expanded_.
std::string BubbleTimeMeta::text() const { return bubbleTimeMetaFace(time_, expanded_, *l10n_.l10n()).text; }

// The label updates itself before it calls out, so the callback already sees the new expanded
// state. In the rows below that callback is toggleReveal(), so one tap switches the date form and
// the copy button's reveal together.
void BubbleTimeMeta::tap() {
  expanded_ = !expanded_;
  refresh();
  if (onTap_) onTap_();
}

void BubbleTimeMeta::refresh() {
  auto face = bubbleTimeMetaFace(time_, expanded_, *l10n_.l10n());
  set_has_tooltip(!face.text.empty());
  // Setting a non-empty tooltip text makes GTK switch the tooltip on again, so it is skipped when
  // there is no time to explain.
  if (!face.text.empty()) set_tooltip_text(face.tooltip);
  // The short and the full form differ in width, so a redraw alone would paint the new text into
  // the old allocation.
  queue_resize();
  queue_draw();
}

HoverRevealRow::HoverRevealRow() {
  // Without a visible window the event box paints no background of its own but still receives
  // events.
  set_visible_window(false);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_RELEASE_MASK);
}

void HoverRevealRow::setHovered(bool hovered) {
  // Repeated enter or leave events with no change stop here and cause no new layout.
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  refresh();
}

// Independent of the hover flag, and the rows show their actions when either is set. A tap made
// while hovering therefore changes nothing at once: the button stays after the pointer leaves, and
// goes after a second tap and a leave.
void HoverRevealRow::toggleReveal() {
  revealed_ = !revealed_;
  refresh();
}

bool HoverRevealRow::on_enter_notify_event(GdkEventCrossing* event) {
  // GDK reports an inferior crossing when the pointer moves between the row and a child window
  // inside it. The pointer is still over the row then, so the hover state must not change.
  if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(true);
  return false;
}

bool HoverRevealRow::on_leave_notify_event(GdkEventCrossing* event) {
  // Without this check, moving onto a child with its own window would hide the copy button just as
  // the pointer reaches for it.
  if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(false);
  return false;
}

// What takes its own taps (the time, a timed notice, the copy button) does
// not reach the row.
bool HoverRevealRow::on_button_release_event(GdkEventButton* event) {
  // Other buttons are passed on to the parent; a handled primary release ends here.
  if (event->button != 1) return false;
  toggleReveal();
  return true;
}

BubbleMetaRow::BubbleMetaRow(std::optional<Instant> time, const std::string& blockId, std::string copyText,
                             std::optional<Argb> color, const AppTheme& theme, const L10nContext& l10n)
    : copyText_(std::move(copyText)), l10n_(l10n), copy_(PaintedLine::Painter{}) {
  const Argb base = color.value_or(theme.colorScheme.onSurface);
  if (time) {
    time_ = Gtk::make_managed<BubbleTimeMeta>(*time, color, [this] { toggleReveal(); }, theme, l10n);
    time_->set_name(bubbleTimeMetaKey(blockId));
    time_->set_valign(Gtk::ALIGN_CENTER);
    row_.pack_start(*time_, Gtk::PACK_SHRINK);
  }
  // The paint callback keeps a copy of the colour, because `theme` is only a reference passed to
  // the constructor.
  copy_.setPainter({[](double) { return 18.0; }, [] { return std::optional<double>(copyButtonWidth); },
                    [base](cairo_t* cr, double width) {
                      auto glyph = KitText::icon(cr, KitIcon::contentCopy, 14);
                      glyph.paint(cr, (width - glyph.width()) / 2, (18 - glyph.height()) / 2, base, 0.6);
                    }});
  copy_.set_tooltip_text(std::string(l10n.l10n()->chatCopyPrompt()));
  copy_.setOnTap([this](double, double) { copy(); });
  row_.pack_start(copy_, Gtk::PACK_SHRINK);
  row_.set_size_request(-1, 18);
  add(row_);
  show_all_children();
  // Set after show_all_children(), which has to reach the button once. From here on a show_all()
  // from a parent cannot bring the hidden button back, and refresh() alone decides its visibility.
  copy_.set_no_show_all(true);
  refresh();
}

Gtk::Widget& BubbleMetaRow::copyButton() { return copy_; }

void BubbleMetaRow::copy() { copyWithFeedback(*this, copyText_, l10n_.l10n()->chatCopyPrompt()); }

// With a time 60 px wide the row accounts for 92 px in both states: 60 plus the 32 px button, or
// 60 plus a reserve of 32.
void BubbleMetaRow::refresh() {
  // Shown and reserved switch together, so the time never jumps lines.
  setReserve(*this, copyShown() ? 0 : copyButtonWidth);
  copy_.set_visible(copyShown());
}

ConclusionActionBar::ConclusionActionBar(std::string conclusionText, std::optional<Instant> time,
                                         std::optional<std::string> blockId, std::optional<EmbeddedNotice> notice,
                                         bool merged, const AppTheme& theme, const L10nContext& l10n)
    : conclusionText_(std::move(conclusionText)),
      timeKey_(bubbleTimeMetaKey(blockId.value_or(""))),
      merged_(merged),
      l10n_(l10n),
      copy_(PaintedLine::Painter{}) {
  // The notice takes precedence: when both a notice and a time are given, no time label is made
  // and timeMeta() stays null. With neither, the bar holds just the copy button.
  if (notice) {
    // The notice gets no reveal callback. A timed one opens on a tap, and any other leaves the tap
    // to the bar.
    notice_ = Gtk::make_managed<ChatNotice>(notice->block, notice->showTimeInfo, notice->sessionTotalText, true,
                                            theme, l10n);
    notice_->set_valign(Gtk::ALIGN_CENTER);
    row_.pack_start(*notice_, Gtk::PACK_SHRINK);
  } else if (time) {
    time_ = Gtk::make_managed<BubbleTimeMeta>(*time, std::nullopt, [this] { toggleReveal(); }, theme, l10n);
    time_->set_name(timeKey_);
    time_->set_valign(Gtk::ALIGN_CENTER);
    row_.pack_start(*time_, Gtk::PACK_SHRINK);
  }
  const Argb glyphColor = theme.colorScheme.onSurfaceVariant;
  copy_.setPainter({[](double) { return ConclusionBarFace::minimumHeight; },
                    [] { return std::optional<double>(ConclusionBarFace::copyButtonWidth); },
                    [glyphColor](cairo_t* cr, double width) {
                      auto glyph = KitText::icon(cr, KitIcon::contentCopy, 16);
                      glyph.paint(cr, (width - glyph.width()) / 2, (ConclusionBarFace::minimumHeight - glyph.height()) / 2,
                                  glyphColor, 0.8);
                    }});
  copy_.set_tooltip_text(std::string(l10n.l10n()->chatCopyReply()));
  copy_.setOnTap([this](double, double) { copy(); });
  row_.pack_start(copy_, Gtk::PACK_SHRINK);
  row_.set_halign(Gtk::ALIGN_END);
  row_.set_size_request(-1, static_cast<int>(ConclusionBarFace::minimumHeight));
  // Merged into a reply's last line it is only as wide as its content.
  set_halign(merged_ ? Gtk::ALIGN_END : Gtk::ALIGN_FILL);
  // An explicit value, true or false, also stops GTK from deriving the bar's expansion from its
  // children.
  set_hexpand(!merged_);
  add(row_);
  show_all_children();
  copy_.set_no_show_all(true);
  refresh();
}

// Built from the live state on each call. At most one of notice_ and time_ is set, and neither
// changes after construction.
ConclusionBarFace ConclusionActionBar::face() const {
  return conclusionBarFace(hovered(), revealed(), notice_ != nullptr, time_ != nullptr, merged_);
}

void ConclusionActionBar::copy() {
  copyWithFeedback(*this, conclusionText_, l10n_.l10n()->chatReplyCopied());
}

void ConclusionActionBar::refresh() {
  // Shown and reserved switch together, so the time never jumps lines.
  const auto current = face();
  setReserve(*this, current.reserve);
  copy_.set_visible(current.actionsVisible);
}

// The painter gives no width callback; the row expands across its parent instead. While face_ is
// empty it has zero height and paints nothing.
CompactingIndicator::CompactingIndicator(CompactionInProgress run, bool showProgress,
                                         std::function<std::optional<Instant>()> lastSeen, const AppTheme& theme,
                                         const L10nContext& l10n)
    : PaintedLine(Painter{}),
      run_(run),
      showProgress_(showProgress),
      lastSeen_(std::move(lastSeen)),
      theme_(theme),
      l10n_(l10n) {
  setPainter({[this](double) { return face_ ? measureCompactingIndicator(*face_, theme_) : 0.0; }, {},
              [this](cairo_t* cr, double width) {
                if (!face_) return;
                // One breath per 2 s, by the loop's clock.
                auto micros = EventLoop::current().clock().monotonicNow().time_since_epoch().count();
                // The phase runs from 0 to 1 every 2,000,000 µs. At phase 0 the cosine is 1 and
                // breath is 0; at 500,000 µs the phase is 0.25 and breath 0.5; at 1,000,000 µs the
                // phase is 0.5 and breath peaks at 1.
                double phase = std::fmod(static_cast<double>(micros) / 2e6, 1.0);
                double breath = 0.5 - 0.5 * std::cos(phase * 2 * 3.141592653589793);
                paintCompactingIndicator(cr, *face_, width, breath, theme_);
              }});
  set_hexpand(true);
  refresh();
}

// Uses the wall clock, unlike the breath, because it is compared with the run's recorded times. An
// absent lastSeen_ callback counts as no confirmation time.
void CompactingIndicator::refresh() {
  auto now = EventLoop::current().clock().now();
  auto next = compactingIndicatorFace(run_, showProgress_, now, lastSeen_ ? lastSeen_() : std::nullopt,
                                      *l10n_.l10n());
  // The comparison must come before the move below. Layout is redone just when the face differs,
  // while the redraw is queued every time.
  if (next != face_) queue_resize();
  face_ = std::move(next);
  queue_draw();
}

void CompactingIndicator::on_map() {
  PaintedLine::on_map();
  // The face may have gone stale while the row was unmapped, so it is rebuilt at once instead of
  // at the first tick.
  refresh();
  tick_ = Timer::periodic(seconds(1), [this] { refresh(); });
}

void CompactingIndicator::on_unmap() {
  // The timer runs only while the row is mapped, so a hidden indicator does no work each second.
  tick_.cancel();
  PaintedLine::on_unmap();
}

}  // namespace vessa::ui
