#include "ui/chat_bubbles/chat_bars.h"

#include <cmath>

#include "core/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat_bubbles/bubble_time_meta.h"
#include "ui/chat_bubbles/chat_copy.h"

namespace vessa::ui {
namespace {

KitTextStyle timeStyle(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 11, 400, 0}; }

}  // namespace

BubbleTimeMeta::BubbleTimeMeta(Instant time, std::optional<Argb> color, std::function<void()> onTap,
                               const AppTheme& theme, const L10nContext& l10n)
    : PaintedLine(Painter{}),
      time_(time),
      color_(color.value_or(theme.colorScheme.onSurface)),
      onTap_(std::move(onTap)),
      theme_(theme),
      l10n_(l10n) {
  setPainter({[this](double) { return text().empty() ? 0.0 : 18.0; },
              [this]() -> std::optional<double> {
                if (text().empty()) return 0.0;
                ScratchContext scratch;
                return KitText(scratch.cr, text(), timeStyle(theme_)).width();
              },
              [this](cairo_t* cr, double) {
                auto shown = text();
                if (shown.empty()) return;
                KitText label(cr, shown, timeStyle(theme_));
                label.paint(cr, 0, (18 - label.height()) / 2, color_, 0.6);
              }});
  setOnTap([this](double, double) { tap(); });
  refresh();
}

std::string BubbleTimeMeta::text() const { return bubbleTimeMetaFace(time_, expanded_, *l10n_.l10n()).text; }

void BubbleTimeMeta::tap() {
  expanded_ = !expanded_;
  refresh();
  if (onTap_) onTap_();
}

void BubbleTimeMeta::refresh() {
  auto face = bubbleTimeMetaFace(time_, expanded_, *l10n_.l10n());
  set_has_tooltip(!face.text.empty());
  if (!face.text.empty()) set_tooltip_text(face.tooltip);
  queue_resize();
  queue_draw();
}

BubbleMetaRow::BubbleMetaRow(std::optional<Instant> time, const std::string& blockId, std::string copyText,
                             std::optional<Argb> color, const AppTheme& theme, const L10nContext& l10n)
    : copyText_(std::move(copyText)), l10n_(l10n), copy_(PaintedLine::Painter{}) {
  set_visible_window(false);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_RELEASE_MASK);
  const Argb base = color.value_or(theme.colorScheme.onSurface);
  if (time) {
    time_ = Gtk::make_managed<BubbleTimeMeta>(*time, color, [this] { toggleReveal(); }, theme, l10n);
    time_->set_name(bubbleTimeMetaKey(blockId));
    time_->set_valign(Gtk::ALIGN_CENTER);
    row_.pack_start(*time_, Gtk::PACK_SHRINK);
  }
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
  copy_.set_no_show_all(true);
  refresh();
}

Gtk::Widget& BubbleMetaRow::copyButton() { return copy_; }

void BubbleMetaRow::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  refresh();
}

void BubbleMetaRow::toggleReveal() {
  revealed_ = !revealed_;
  refresh();
}

void BubbleMetaRow::copy() { copyWithFeedback(*this, copyText_, l10n_.l10n()->chatCopyPrompt()); }

void BubbleMetaRow::refresh() {
  // Shown and reserved switch together, so the time never jumps lines.
  setReserve(*this, copyShown() ? 0 : copyButtonWidth);
  copy_.set_visible(copyShown());
}

bool BubbleMetaRow::on_enter_notify_event(GdkEventCrossing* event) {
  if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(true);
  return false;
}

bool BubbleMetaRow::on_leave_notify_event(GdkEventCrossing* event) {
  if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(false);
  return false;
}

bool BubbleMetaRow::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  toggleReveal();
  return true;
}

ConclusionActionBar::ConclusionActionBar(std::string conclusionText, std::optional<Instant> time,
                                         std::optional<std::string> blockId, std::optional<EmbeddedNotice> notice,
                                         bool merged, const AppTheme& theme, const L10nContext& l10n)
    : conclusionText_(std::move(conclusionText)),
      time_(time),
      timeKey_(bubbleTimeMetaKey(blockId.value_or(""))),
      notice_(std::move(notice)),
      merged_(merged),
      theme_(theme),
      l10n_(l10n),
      line_(PaintedLine::Painter{}) {
  set_visible_window(false);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_RELEASE_MASK);
  line_.setPainter({[](double) { return conclusionBarHeight; },
                    [this]() -> std::optional<double> {
                      if (!merged_) return std::nullopt;
                      return conclusionBarContentWidth(paintState(), theme_);
                    },
                    [this](cairo_t* cr, double width) { paintConclusionBar(cr, paintState(), width, theme_); }});
  line_.set_halign(merged_ ? Gtk::ALIGN_END : Gtk::ALIGN_FILL);
  line_.set_hexpand(!merged_);
  add(line_);
  line_.show();
  refresh();
}

std::optional<ChatNoticeModel> ConclusionActionBar::noticeModel() const {
  if (!notice_) return std::nullopt;
  return chatNoticeModel(notice_->block, noticeExpanded_, false, notice_->sessionTotalText, *l10n_.l10n());
}

ConclusionBarFace ConclusionActionBar::face() const {
  return conclusionBarFace(hovered_, revealed_, notice_.has_value(), time_.has_value(), merged_);
}

ConclusionBarPaint ConclusionActionBar::paintState() const {
  ConclusionBarPaint paint;
  auto current = face();
  paint.actionsVisible = current.actionsVisible;
  if (current.meta == ConclusionBarFace::Meta::notice) {
    paint.notice = noticeModel();
    paint.noticeKind = notice_->block.kind;
  } else if (current.meta == ConclusionBarFace::Meta::time) {
    paint.timeLabel = bubbleTimeMetaFace(*time_, timeExpanded_, *l10n_.l10n()).text;
  }
  return paint;
}

void ConclusionActionBar::tapAt(double barX, double barY) {
  int lineX = 0;
  int lineY = 0;
  translate_coordinates(line_, static_cast<int>(barX), static_cast<int>(barY), lineX, lineY);
  const double x = lineX;
  auto paint = paintState();
  double width = line_.get_allocated_width();
  double metaRight = width - (paint.actionsVisible ? ConclusionBarFace::copyButtonWidth + 2 : 0);
  if (paint.actionsVisible && x >= width - ConclusionBarFace::copyButtonWidth) {
    copy();
    return;
  }
  double metaWidth = conclusionBarContentWidth(ConclusionBarPaint{paint.timeLabel, false, paint.notice,
                                                                  paint.noticeKind},
                                               theme_);
  bool onMeta = metaWidth > 0 && x >= metaRight - metaWidth && x < metaRight;
  if (onMeta && paint.notice) {
    // A timed notice takes its own tap; one without a time falls through.
    if (paint.notice->toggles) {
      noticeExpanded_ = !noticeExpanded_;
      refresh();
      return;
    }
  } else if (onMeta && !paint.timeLabel.empty()) {
    timeExpanded_ = !timeExpanded_;
  }
  toggleReveal();
}

void ConclusionActionBar::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  refresh();
}

void ConclusionActionBar::toggleReveal() {
  revealed_ = !revealed_;
  refresh();
}

void ConclusionActionBar::copy() {
  copyWithFeedback(*this, conclusionText_, l10n_.l10n()->chatReplyCopied());
}

void ConclusionActionBar::refresh() {
  setReserve(*this, face().reserve);
  auto paint = paintState();
  if (paint.actionsVisible) {
    line_.set_tooltip_text(std::string(l10n_.l10n()->chatCopyReply()));
  } else if (time_ && !notice_) {
    line_.set_tooltip_text(bubbleTimeMetaFace(*time_, timeExpanded_, *l10n_.l10n()).tooltip);
  } else {
    line_.set_has_tooltip(false);
  }
  line_.queue_resize();
  line_.queue_draw();
}

bool ConclusionActionBar::on_enter_notify_event(GdkEventCrossing* event) {
  if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(true);
  return false;
}

bool ConclusionActionBar::on_leave_notify_event(GdkEventCrossing* event) {
  if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(false);
  return false;
}

bool ConclusionActionBar::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  tapAt(event->x, event->y);
  return true;
}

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
                double phase = std::fmod(static_cast<double>(micros) / 2e6, 1.0);
                double breath = 0.5 - 0.5 * std::cos(phase * 2 * 3.141592653589793);
                paintCompactingIndicator(cr, *face_, width, breath, theme_);
              }});
  set_hexpand(true);
  refresh();
}

void CompactingIndicator::refresh() {
  auto now = EventLoop::current().clock().now();
  auto next = compactingIndicatorFace(run_, showProgress_, now, lastSeen_ ? lastSeen_() : std::nullopt,
                                      *l10n_.l10n());
  if (next != face_) queue_resize();
  face_ = std::move(next);
  queue_draw();
}

void CompactingIndicator::on_map() {
  PaintedLine::on_map();
  refresh();
  tick_ = Timer::periodic(seconds(1), [this] { refresh(); });
}

void CompactingIndicator::on_unmap() {
  tick_.cancel();
  PaintedLine::on_unmap();
}

}  // namespace vessa::ui
