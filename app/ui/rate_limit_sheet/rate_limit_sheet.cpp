/*
 * Shows a host's usage limits in an overlay sheet and keeps the sheet's body in step with the
 * usage provider. showRateLimitSheet hands the overlay a RateLimitContent and a copy button, then
 * waits until the sheet closes. RateLimitContent turns each provider value into a UsageContent
 * and, when that differs from the one on screen, swaps its single body widget for a retry row, a
 * skeleton or the sections. The skeleton is made of SkeletonBars, which redraw on the pulse tick
 * of the scope they are mapped in.
 */
#include "ui/rate_limit_sheet/rate_limit_sheet.h"

#include <gtkmm/label.h>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_scope.h"
#include "ui/kit/responsive_usage_grid.h"
#include "ui/rate_limit_sheet/usage_progress_row.h"
#include "state/rate_limit_sheet/skeleton_pulse.h"

namespace vessa::ui {

namespace {

constexpr int kSectionGap = 14;
constexpr int kHeaderGap = 6;
// Goes both to the overlay options and to copyWidgetScreenshot, so the two uses have to keep the
// same value.
constexpr const char* kCaptureKey = "rate-limit-sheet";

void named(Gtk::Widget& widget, const std::string& identity) {
  widget.set_name(identity);
  setAccessibleId(widget, identity);
}

// The label is managed: the container it is packed into owns it, so a caller has to pack it.
Gtk::Label* label(const std::string& text, const KitTextStyle& style, Argb color) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  setLabelAttributes(*label, style, color);
  return label;
}

KitTextStyle smallStyle(const AppTheme& theme, int weight = 400) { return {theme.fontFamily, 12, weight, 0}; }

// In a narrow sheet the title gives way with an ellipsis, while the as-of text keeps its width. An
// asOf of "12:30" reads "(as of 12:30)"; without one the title stands alone.
Gtk::Widget* sectionHeader(const UsageSectionItem& item, const AppTheme& theme) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto* title = label(item.title, {theme.fontFamily, 14, 600, 0}, theme.colorScheme.primary);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  row->pack_start(*title, Gtk::PACK_SHRINK);
  if (item.asOf) {
    auto* asOf = label("(as of " + *item.asOf + ")", smallStyle(theme), theme.colorScheme.onSurfaceVariant);
    asOf->set_single_line_mode(true);
    row->pack_start(*asOf, Gtk::PACK_SHRINK);
  }
  return row;
}

Gtk::Widget* sectionNote(const std::string& text, bool emphasised, const AppTheme& theme) {
  auto* note = emphasised ? label(text, smallStyle(theme, 600), theme.colorScheme.error)
                          : label(text, smallStyle(theme), theme.colorScheme.onSurfaceVariant);
  note->set_line_wrap(true);
  return note;
}

// Three groups of a title bar and two placeholder rows.
Gtk::Widget* skeleton(const std::function<AppTheme()>& theme) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kSectionGap);
  for (int group = 0; group < 3; ++group) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    // The numbers are width, height, corner radius and gap below: this bar asks for 13 + 8 = 21
    // pixels of height and paints the upper 13.
    auto* title = Gtk::make_managed<SkeletonBar>(90, 13, 4, 8, theme);
    title->set_halign(Gtk::ALIGN_START);
    box->pack_start(*title, Gtk::PACK_SHRINK);
    for (int row = 0; row < 2; ++row) {
      auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
      line->pack_start(*Gtk::make_managed<SkeletonBar>(72, 13, 4, 4, theme), Gtk::PACK_SHRINK);
      line->pack_end(*Gtk::make_managed<SkeletonBar>(34, 13, 4, 4, theme), Gtk::PACK_SHRINK);
      box->pack_start(*line, Gtk::PACK_SHRINK);
      // Width 0 makes the bar fill the row. The second bar has no gap below, so the distance to
      // the next group is kSectionGap alone.
      box->pack_start(*Gtk::make_managed<SkeletonBar>(0, 6, 3, row == 0 ? 8 : 0, theme), Gtk::PACK_SHRINK);
    }
    column->pack_start(*box, Gtk::PACK_SHRINK);
  }
  named(*column, "ai-limits-loading");
  return column;
}

}  // namespace

// hostId is taken by value, so the coroutine owns its copy; context is a reference and has to live
// until the content is built.
Task<void> showRateLimitSheet(FrameContext& context, std::string hostId) {
  const auto texts = context.l10n.l10n();
  auto& overlay = context.overlay;
  auto* copy = Gtk::make_managed<AppActionButton>(std::string(texts->commonCopyScreenshotUsagePlan()),
                                                  ActionStyle::bare, context.theme, KitIcon::contentCopy, true);
  copy->set_name("rate-limit-copy-screenshot");
  copy->setTooltip(std::string(texts->commonCopyScreenshotUsagePlan()));
  // The handler holds the overlay and the container by reference, so both must outlive the button.
  copy->signal_clicked().connect([&overlay, &container = context.container, texts] {
    // Read on use: the engine's messenger exists only once the engine runs.
    std::shared_ptr<engine::BinaryMessenger> messenger;
    try {
      messenger = container.read(appMessengerProvider);
    } catch (const AppError& error) {
      // Without a messenger the click ends here, with a log entry and an error snack bar.
      logFailure("usage sheet", "copying a screenshot", error.what());
      AppSnackBars::showError(overlay.slot(), std::string(texts->commonCouldnTCopyScreenshot()));
      return;
    }
    spawn(copyWidgetScreenshot(overlay, kCaptureKey, *messenger, std::string(texts->commonScreenshotCopied()),
                               std::string(texts->commonCouldnTCopyScreenshot())),
          "usage screenshot");
  });
  OverlayOptions options;
  options.title = std::string(texts->shellUsagePlan());
  options.titleTrailing = copy;
  options.captureKey = kCaptureKey;
  options.content = Gtk::make_managed<RateLimitContent>(context.container, context.l10n, context.theme, std::move(hostId));
  co_await overlay.show(std::move(options));
}

RateLimitContent::RateLimitContent(ProviderContainer& container, L10nContext l10n, std::function<AppTheme()> theme,
                                   std::string hostId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      container_(container),
      l10n_(std::move(l10n)),
      theme_(std::move(theme)),
      hostId_(std::move(hostId)) {
  set_name("rate-limit-content");
  // The listener covers later changes and the direct call below the present value. A repeated
  // value costs nothing, since show() returns early when the content is equal.
  usage_ = container_.listen(rateLimitsProvider(hostId_),
                             std::function<void(const std::optional<AsyncValue<HostUsageLimits>>&,
                                                const AsyncValue<HostUsageLimits>&)>(
                                 [this](const auto&, const auto& next) { show(next); }));
  show(container_.read(rateLimitsProvider(hostId_)));
}

RateLimitContent::~RateLimitContent() = default;

// Passes the current state together with the last limits cached for this host, so usageContentFor
// can weigh both when it picks the kind.
void RateLimitContent::show(const AsyncValue<HostUsageLimits>& current) {
  auto content = usageContentFor(current, container_.read(rateLimitsCacheProvider)->lastFor(hostId_));
  // Equal content keeps its widgets: a second loading value, for example, leaves the skeleton in
  // place instead of building a new one.
  if (shown_ == content) return;
  shown_ = content;
  // A managed view goes with its removal.
  if (body_ != nullptr) remove(*body_);
  // After the removal body_ still holds the old pointer, so each kind has to assign it before the
  // pack_start below.
  switch (content.kind) {
    case UsageContentKind::retry:
      body_ = retryRow();
      break;
    case UsageContentKind::loading:
      body_ = skeleton(theme_);
      break;
    case UsageContentKind::sections:
      // This kind has to arrive with its limits set.
      body_ = sections(*content.limits);
      break;
  }
  pack_start(*body_, Gtk::PACK_SHRINK);
  // The body is often built after the sheet is on screen, and GTK 3 does not show a newly packed
  // widget by itself.
  body_->show_all();
}

Gtk::Widget* RateLimitContent::retryRow() {
  const auto theme = theme_();
  const auto texts = l10n_.l10n();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* text = label(std::string(texts->commonCouldnTReachHost()), smallStyle(theme), theme.colorScheme.onSurfaceVariant);
  text->set_line_wrap(true);
  row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  auto* retry = Gtk::make_managed<AppActionButton>(std::string(texts->commonRetry()), ActionStyle::normal, theme_);
  retry->set_name("ai-limits-retry-button");
  retry->set_valign(Gtk::ALIGN_CENTER);
  // The row does not replace itself: invalidating the provider leads to new values, which reach
  // show() through the listener.
  retry->signal_clicked().connect([this] { container_.invalidate(rateLimitsProvider(hostId_)); });
  row->pack_end(*retry, Gtk::PACK_SHRINK);
  named(*row, "ai-limits-retry");
  return row;
}

Gtk::Widget* RateLimitContent::sections(const HostUsageLimits& limits) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kSectionGap);
  column->set_name("ai-limits-sections");
  // Read once, so that every section is worked out against the same moment.
  const Instant now = EventLoop::current().clock().now().toUtc();
  for (const auto& item : buildUsageSections(limits, now, *l10n_.l10n())) column->pack_start(*section(item), Gtk::PACK_SHRINK);
  return column;
}

Gtk::Widget* RateLimitContent::section(const UsageSectionItem& item) {
  const auto theme = theme_();
  const std::string localeName = l10n_.l10n()->localeName();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kHeaderGap);
  box->pack_start(*sectionHeader(item, theme), Gtk::PACK_SHRINK);
  // A section without rows gets no grid, but can still carry a note or the limit line.
  if (!item.rows.empty()) {
    std::vector<Gtk::Widget*> rows;
    for (const auto& row : item.rows) {
      auto* view = Gtk::make_managed<UsageProgressRow>(
          UsageProgressRowData{row.label, row.usedPercent, std::nullopt, row.trailing, row.pace, localeName}, theme_);
      named(*view, row.identity);
      rows.push_back(view);
    }
    box->pack_start(*Gtk::make_managed<ResponsiveUsageGrid>(rows), Gtk::PACK_SHRINK);
  }
  if (item.note) box->pack_start(*sectionNote(*item.note, false, theme), Gtk::PACK_SHRINK);
  if (item.limitReached) {
    auto* note = sectionNote(std::string(l10n_.l10n()->commonUsageLimitReached()), true, theme);
    // The identity follows the title: "Weekly" gives "Weekly-limit-reached".
    named(*note, item.title + "-limit-reached");
    box->pack_start(*note, Gtk::PACK_SHRINK);
  }
  return box;
}

SkeletonBar::SkeletonBar(int width, int height, double radius, int gapBelow, std::function<AppTheme()> theme)
    : radius_(radius), height_(height), theme_(std::move(theme)) {
  // The gap is part of the requested height, and -1 leaves the width to GTK.
  set_size_request(width > 0 ? width : -1, height + gapBelow);
  if (width <= 0) set_hexpand(true);
}

// The scope is looked up on mapping, when the bar has its place in the widget tree. Without a
// scope tick_ stays null and the bar is drawn at a steady opacity.
void SkeletonBar::on_map() {
  Gtk::DrawingArea::on_map();
  tick_ = PulseScope::maybeOf(*this);
  if (tick_ != nullptr) pulse_ = tick_->listen([this](std::int64_t) { queue_draw(); });
}

void SkeletonBar::on_unmap() {
  // Cancelled before the pointer is dropped, so an unmapped bar asks for no more redraws; the next
  // on_map subscribes again.
  pulse_.cancel();
  tick_ = nullptr;
  Gtk::DrawingArea::on_unmap();
}

bool SkeletonBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double opacity = tick_ != nullptr ? skeletonPulseOpacity(tick_->value()) : 1.0;
  // Uses height_ rather than the allocated height, which would paint over the gap below.
  roundedRectangle(cr->cobj(), {0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(height_)}, radius_);
  // The pulse scales the 10 %: a pulse opacity of 0.5 gives an alpha of 0.05.
  setSourceArgb(cr->cobj(), theme_().colorScheme.onSurface, 0.10 * opacity);
  cairo_fill(cr->cobj());
  return true;
}

}  // namespace vessa::ui
