/*
 * Wraps a scrolling body with a banner, a loading row and an error row, and asks for more bytes as
 * the reader nears the end. Each update sets which rows show and then checks the gate; scrolling
 * and range changes check it too. The shell follows the vertical adjustment of the current
 * scroller, rebinding when the body swaps it and carrying the reading position over. A request
 * goes out after the next frame, and asking_ and lastAsked_ keep it from being repeated.
 */
#include "ui/file_preview/progressive_text_shell.h"

#include <gtkmm/adjustment.h>

#include "domain/files/human_bytes.h"
#include "l10n/gen/app_localizations.h"
#include "ui/kit/action_button.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr double kSmallBodySize = 12;
constexpr int kLoadingRowHeight = 24;

}  // namespace

// The scroller never changes here, so the finder returns the body itself. The body is held by
// reference and must outlive the shell.
ProgressiveTextShell::ProgressiveTextShell(std::function<AppTheme()> theme, L10nContext l10n,
                                           Gtk::ScrolledWindow& body, EnsureLoaded ensureLoaded, bool gate,
                                           std::function<double()> contentHeight)
    : ProgressiveTextShell(std::move(theme), std::move(l10n), static_cast<Gtk::Widget&>(body),
                           [&body] { return &body; }, std::move(ensureLoaded), gate, std::move(contentHeight)) {}

ProgressiveTextShell::ProgressiveTextShell(std::function<AppTheme()> theme, L10nContext l10n, Gtk::Widget& body,
                                           std::function<Gtk::ScrolledWindow*()> scroller, EnsureLoaded ensureLoaded,
                                           bool gate, std::function<double()> contentHeight)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      body_(body),
      scroller_(std::move(scroller)),
      ensureLoaded_(std::move(ensureLoaded)),
      gate_(gate),
      banner_(theme_),
      contentHeight_(std::move(contentHeight)) {
  set_name("progressive-text-shell");
  const AppTheme shown = theme_();
  const auto texts = l10n_.l10n();
  pack_start(banner_, Gtk::PACK_SHRINK);
  pack_start(body_, Gtk::PACK_EXPAND_WIDGET);

  spinner_ = Gtk::make_managed<PulseSpinner>(nullptr, theme_, 12);
  loadingLabel_.set_text(std::string(texts->filePreviewLoadingMore()));
  setLabelAttributes(loadingLabel_, {.family = shown.fontFamily, .size = kSmallBodySize},
                     shown.colorScheme.onSurfaceVariant);
  loadingRow_.set_name("preview-loading-more");
  loadingRow_.set_size_request(-1, kLoadingRowHeight);
  loadingRow_.set_halign(Gtk::ALIGN_CENTER);
  loadingRow_.pack_start(*spinner_, Gtk::PACK_SHRINK);
  loadingRow_.pack_start(loadingLabel_, Gtk::PACK_SHRINK);
  pack_start(loadingRow_, Gtk::PACK_SHRINK);

  errorLabel_.set_text(std::string(texts->filePreviewCouldnTLoadMore()));
  setLabelAttributes(errorLabel_, {.family = shown.fontFamily, .size = kSmallBodySize}, shown.colorScheme.error);
  retry_ = Gtk::make_managed<AppActionButton>(std::string(texts->commonRetry()), ActionStyle::transparent, theme_);
  // Retry skips the gate and asks for a smaller step past what is held: with 524288 bytes loaded
  // it asks for 786432.
  retry_->signal_clicked().connect([this] {
    if (value_ && ensureLoaded_) ensureLoaded_(value_->loadedBytes + kPreviewRetryBytes);
  });
  errorRow_.set_name("preview-load-more-error");
  errorRow_.set_halign(Gtk::ALIGN_CENTER);
  errorRow_.pack_start(errorLabel_, Gtk::PACK_SHRINK);
  errorRow_.pack_start(*retry_, Gtk::PACK_SHRINK);
  pack_start(errorRow_, Gtk::PACK_SHRINK);

  // The order matters: show_all makes the contents visible, set_no_show_all then keeps a parent's
  // show_all from revealing the row, and hide leaves it to update.
  for (Gtk::Widget* row : {static_cast<Gtk::Widget*>(&banner_), static_cast<Gtk::Widget*>(&loadingRow_),
                           static_cast<Gtk::Widget*>(&errorRow_)}) {
    row->show_all();
    row->set_no_show_all(true);
    row->hide();
  }
  bindScroller();
  // A rendered document swaps its scroller when it lays out again.
  resized_ = body_.signal_size_allocate().connect([this](Gtk::Allocation&) { bindScroller(); }, true);
}

// The body and its adjustment can live longer than the shell, so their signals are cut here, and
// the weak reference stops a queued request.
ProgressiveTextShell::~ProgressiveTextShell() {
  weak_.invalidate();
  resized_.disconnect();
  scrolled_.disconnect();
  ranged_.disconnect();
}

void ProgressiveTextShell::bindScroller() {
  Gtk::ScrolledWindow* now = scroller_ ? scroller_() : nullptr;
  // Compared by adjustment, which the shell holds: a scroller gone since
  // may have left its address to the new one.
  auto adjustment = now != nullptr ? now->get_vadjustment() : Glib::RefPtr<Gtk::Adjustment>();
  // This runs on every allocation of the body, so the usual case of an unchanged scroller ends
  // here.
  if (adjustment == adjustment_) return;
  scrolled_.disconnect();
  ranged_.disconnect();
  // The reader stays where they were: the new scroller's range arrives with
  // its first layouts, so the place is set once the range reaches it.
  restore_.reset();
  if (adjustment_ && boundOffset_ > 0) restore_ = boundOffset_;
  adjustment_ = adjustment;
  if (!adjustment_) return;
  scrolled_ = adjustment_->signal_value_changed().connect([this] {
    boundOffset_ = adjustment_->get_value();
    checkGate();
  });
  // The range changes as the content is laid out, which may make a pending position reachable or
  // bring the end closer.
  ranged_ = adjustment_->signal_changed().connect([this] {
    restorePlace();
    checkGate();
  });
  restorePlace();
}

void ProgressiveTextShell::restorePlace() {
  // A value beyond the range would be clamped. To return to 900 with a page of 600, the upper
  // bound must be at least 1500; until then the place stays pending.
  if (!restore_ || adjustment_->get_upper() - adjustment_->get_page_size() < *restore_) return;
  const double to = *restore_;
  // Dropped once used, so later range changes do not pull the reader back.
  restore_.reset();
  adjustment_->set_value(to);
}

void ProgressiveTextShell::update(std::shared_ptr<const ProgressivePreview> value) {
  value_ = std::move(value);
  // Rebinding comes first, so the gate check below measures the current scroller.
  bindScroller();
  if (!value_) return;
  const auto texts = l10n_.l10n();
  banner_.set_visible(value_->capped);
  if (value_->capped) {
    banner_.set_text(texts->filePreviewShowingFirstSize(humanBytes(value_->loadedBytes, texts->localeName())));
  }
  loadingRow_.set_visible(value_->loadingMore && !value_->complete);
  errorRow_.set_visible(value_->loadError != nullptr);
  checkGate();
}

void ProgressiveTextShell::setGate(bool gate) {
  if (gate == gate_) return;
  gate_ = gate;
  checkGate();
}

// Within two screens of the end, after the frame: never while a load runs,
// nor once the file is whole, capped or failed.
void ProgressiveTextShell::checkGate() {
  if (!gate_ || !value_ || asking_ || value_->complete || value_->capped || value_->loadingMore ||
      value_->loadError) {
    return;
  }
  if (!adjustment_) return;
  const auto& adjustment = adjustment_;
  const double page = adjustment->get_page_size();
  const double extent = contentHeight_ ? contentHeight_() : adjustment->get_upper();
  // Before the first layout there is no page or height to measure, and a zero would look like the
  // end.
  if (page <= 0 || extent <= 0) return;
  // With a page of 600 and an extent of 5000, asking starts at offset 3200. An extent under three
  // pages gives a negative threshold, so short text asks without any scrolling.
  if (adjustment->get_value() < extent - page - 2 * page) return;
  // With 262144 bytes loaded the gate asks for 786432, and asks again only after loadedBytes has
  // grown past 262144.
  if (value_->loadedBytes + kPreviewScrollAheadBytes <= lastAsked_) return;
  asking_ = true;
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    self->asking_ = false;
    const auto& value = self->value_;
    // A load may have started, ended or failed during the wait, or the gate been closed, so the
    // conditions are tested again.
    if (!self->gate_ || !value || !self->ensureLoaded_ || value->loadingMore || value->complete || value->capped || value->loadError) {
      return;
    }
    // Recorded before the call, because asking_ is already clear and an update made during the
    // call would otherwise queue the same step.
    self->lastAsked_ = value->loadedBytes + kPreviewScrollAheadBytes;
    self->ensureLoaded_(self->lastAsked_);
  });
}

}  // namespace vessa::ui
