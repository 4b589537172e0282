/*
 * Shows a running transfer as a divider, a row with icon, label and cancel button, and a thin
 * progress line. Provider updates arrive in present(), which rebuilds model_, copies the cancel
 * action and shows or hides the three parts. The progress line reads that same model_ by
 * reference, so the model has to be updated before the line's changed() is called. With a known
 * fraction the line is a plain filled bar; without one it subscribes to the pulse clock and
 * redraws on its ticks.
 */
#include "ui/browser/browser_transfer_bar.h"

#include <algorithm>

#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_scope.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {
namespace {

constexpr double kLineHeight = 3;
constexpr double kIconSize = 18;
constexpr double kLabelSize = 13;
// The share of the width the moving segment takes while the size is unknown.
constexpr double kSegmentWidth = 0.3;
constexpr int kSweepPeriodMs = 1200;

}  // namespace

// Runs on the shared pulse clock of its scope, so it costs nothing while
// hidden and stands still outside any scope.
class BrowserTransferBar::ProgressLine : public Gtk::DrawingArea {
 public:
  // Only binds the reference: the bar declares model_ after line_, so the model is not yet
  // constructed when this runs and must not be read here.
  ProgressLine(std::function<AppTheme()> theme, const BrowserTransferBarModel& model)
      : theme_(std::move(theme)), model_(model) {
    set_name("browser-transfer-progress");
    set_hexpand(true);
    get_accessible()->set_role(Atk::ROLE_PROGRESS_BAR);
  }
  // Call after the model changes: a switch between known and unknown size starts or stops the
  // clock even when the line stays mapped.
  void changed() {
    follow();
    queue_draw();
  }

 protected:
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = UiScaleScope::pixelsOf(*this, kLineHeight);
  }
  void on_map() override {
    // The base call comes first because follow() tests get_mapped(), which is still false before
    // it.
    Gtk::DrawingArea::on_map();
    follow();
  }
  void on_unmap() override {
    listening_.cancel();
    tick_ = nullptr;
    Gtk::DrawingArea::on_unmap();
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto colors = theme_().colorScheme;
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    setSourceArgb(cr->cobj(), colors.primary, 0.2);
    cr->rectangle(0, 0, width, height);
    cr->fill();
    setSourceArgb(cr->cobj(), colors.primary);
    if (model_.fraction) {
      cr->rectangle(0, 0, width * *model_.fraction, height);
    } else {
      // Without a clock the phase is fixed at 0.5, which puts the segment in the middle, from 35%
      // to 65% of the width.
      const double phase = tick_ != nullptr ? pulsePhase(tick_->value(), kSweepPeriodMs) : 0.5;
      // The segment enters from the left edge and leaves past the right one.
      const double start = (phase * (1 + kSegmentWidth) - kSegmentWidth) * width;
      // Both ends are clipped to the line. At width 200 and phase 0.1, start is -34 and the
      // segment's end 26, so 26 pixels are drawn from the left edge; at phase 0 or 1 the drawn
      // width is zero.
      const double left = std::max(0.0, start);
      cr->rectangle(left, 0, std::min(width, start + kSegmentWidth * width) - left, height);
    }
    cr->fill();
    return true;
  }

 private:
  // Listens to the clock only while mapped and moving.
  void follow() {
    const bool moving = get_mapped() && !model_.fraction;
    if (!moving) {
      listening_.cancel();
      tick_ = nullptr;
      return;
    }
    // An existing subscription is kept, so repeated calls do not restart it. A null tick is looked
    // up again on the next call.
    if (tick_ != nullptr) return;
    tick_ = pulseTickFor(nullptr, *this);
    if (tick_ != nullptr) listening_ = tick_->listen([this](std::int64_t) { queue_draw(); });
  }

  std::function<AppTheme()> theme_;
  const BrowserTransferBarModel& model_;
  PulseTick* tick_ = nullptr;
  PulseTick::Subscription listening_;
};

BrowserTransferBar::BrowserTransferBar(ProviderContainer& container, std::function<AppTheme()> theme,
                                       L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      row_(Gtk::ORIENTATION_HORIZONTAL, 8),
      cancel_(std::string(l10n_.l10n()->commonCancel()), ActionStyle::transparent, theme_),
      line_(std::make_unique<ProgressLine>(theme_, model_)) {
  set_name("browser-transfer-bar");
  divider_.set_size_request(-1, 1);
  divider_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    setSourceArgb(cr->cobj(), theme_().colorScheme.outlineVariant);
    cr->paint();
    return true;
  });
  icon_.get_accessible()->set_role(Atk::ROLE_ICON);
  label_.set_name("browser-transfer-label");
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_single_line_mode(true);
  label_.set_xalign(0);
  cancel_.set_name("browser-transfer-cancel");
  cancel_.signal_clicked().connect([this] {
    // A copy: cancelling may clear the state and with it this callback.
    if (auto cancel = cancelAction_) cancel();
  });
  row_.set_margin_start(16);
  row_.set_margin_end(8);
  row_.set_margin_top(4);
  row_.set_margin_bottom(4);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(label_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(cancel_, Gtk::PACK_SHRINK);
  pack_start(divider_, Gtk::PACK_SHRINK);
  pack_start(row_, Gtk::PACK_SHRINK);
  pack_start(*line_, Gtk::PACK_SHRINK);
  // Has to precede set_no_show_all below, which makes show_all skip row_ and everything in it;
  // later, showing row_ alone is enough.
  row_.show_all_children();
  // Parents that show all their children must not reveal an idle bar, so
  // the bar stays and its content comes and goes.
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&divider_), static_cast<Gtk::Widget*>(&row_),
                            static_cast<Gtk::Widget*>(line_.get())}) {
    part->set_no_show_all(true);
  }
  watching_ = container_.listen(
      browserTransferProvider, [this](const auto&, const auto& next) { present(*next); }, true);
}

// The listener captures this, so it is closed before the members present() touches are destroyed.
BrowserTransferBar::~BrowserTransferBar() { watching_.close(); }

bool BrowserTransferBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (showsTransfer()) {
    setSourceArgb(cr->cobj(), theme_().colorScheme.surface);
    cr->paint();
  }
  return Gtk::Box::on_draw(cr);
}

void BrowserTransferBar::present(const std::optional<BrowserTransfer>& transfer) {
  if (!transfer) {
    cancelAction_ = nullptr;
    model_ = {};
    // Hidden before changed(), so follow() finds the line unmapped and drops the clock instead of
    // treating the empty model as a moving line.
    divider_.hide();
    row_.hide();
    line_->hide();
    line_->changed();
    return;
  }
  const auto colors = theme_().colorScheme;
  model_ = BrowserTransferBarModel::of(transfer->label, transfer->progress, static_cast<bool>(transfer->cancel));
  cancelAction_ = transfer->cancel;
  setIconGlyph(icon_, KitIcon::sync);
  // Icon and label colours are set here and keep the theme of the latest update, while the drawn
  // parts ask theme_ on every draw.
  setLabelAttributes(icon_, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kIconSize}, colors.primary);
  label_.set_text(model_.label);
  // The label is ellipsized when space is short, so the tooltip carries the full text.
  label_.set_tooltip_text(model_.label);
  setLabelAttributes(label_, KitTextStyle{theme_().fontFamily, kLabelSize, 500}, colors.onSurface);
  cancel_.setLabel(std::string(l10n_.l10n()->commonCancel()));
  cancel_.set_sensitive(model_.canCancel);
  divider_.show();
  row_.show();
  line_->show();
  line_->changed();
}

}  // namespace vessa::ui
