#include "ui/files/preview_page_shell.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>

#include "domain/kit/bars/operation_bar_layout.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/bars/operation_bar.h"
#include "ui/kit/outlined_clip_box.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {
constexpr int kBarSwitchMs = 180;
}  // namespace

PreviewPageShell::PreviewPageShell(Gtk::Widget& body, Gtk::Widget& barContent, Gtk::Widget* accessory, Argb surface,
                                   std::function<AppTheme()> theme, bool showBar, PreviewPageBar bar)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      showBar_(showBar),
      topInset_(Gtk::ORIENTATION_VERTICAL),
      hiddenBar_(Gtk::ORIENTATION_VERTICAL) {
  set_name("preview-page-shell");
  set_app_paintable(true);
  pack_start(topInset_, Gtk::PACK_SHRINK);
  body_ = Gtk::make_managed<OutlinedClipBox>(24, surface);
  body_->add(body);
  pack_start(*body_, Gtk::PACK_EXPAND_WIDGET);
  if (accessory != nullptr) pack_start(*accessory, Gtk::PACK_SHRINK);

  OperationBarConfig config;
  config.side = OpBarSide::bottom;
  config.thickness = bar.minHeight;
  config.unbounded = true;
  config.innerPadding = bar.topPadding;
  config.minBottomGap = bar.minBottomPadding;
  operationBar_ = Gtk::make_managed<OperationBar>(config, theme_, &barContent);
  operationBar_->set_name("preview-op-bar");
  // The bar slides from the bottom edge, its content fading with it.
  barReveal_.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
  barReveal_.set_transition_duration(kBarSwitchMs);
  barReveal_.add(*operationBar_);
  barReveal_.set_reveal_child(showBar_);
  barReveal_.property_child_revealed().signal_changed().connect([this] {
    hiddenBar_.set_visible(!barReveal_.get_child_revealed() && !showBar_);
  });
  pack_start(barReveal_, Gtk::PACK_SHRINK);
  hiddenBar_.set_name("preview-op-bar-hidden");
  hiddenBar_.set_size_request(-1, 0);
  pack_start(hiddenBar_, Gtk::PACK_SHRINK);
  show_all();
  hiddenBar_.set_no_show_all(true);
  hiddenBar_.set_visible(!showBar_);
}

PreviewPageShell::~PreviewPageShell() {
  weak_.invalidate();
  if (revealTick_ != 0 && barReveal_.gobj() != nullptr) barReveal_.remove_tick_callback(revealTick_);
}

void PreviewPageShell::setShowBar(bool showBar) {
  if (showBar == showBar_) return;
  showBar_ = showBar;
  if (showBar_) hiddenBar_.hide();
  barReveal_.set_reveal_child(showBar_);
  followReveal();
}

void PreviewPageShell::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  // A status bar or notch has a top inset; this desktop usually none.
  const auto window = UiScaleScope::metricsOf(*this, allocation.get_width(), allocation.get_height());
  const int top = static_cast<int>(std::lround(window.safeTop * window.uiScale));
  if (top == topInsetPixels_) return;
  topInsetPixels_ = top;
  // Asked for after this allocation: a request made inside it would be lost.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef(), top] {
        if (auto* self = weak.get()) self->topInset_.set_size_request(-1, top);
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

void PreviewPageShell::followReveal() {
  if (revealTick_ != 0) return;
  // The bar fades as much as it is revealed.
  revealTick_ = barReveal_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    int minimum = 0, natural = 0;
    operationBar_->get_preferred_height(minimum, natural);
    const double shown = natural > 0 ? std::clamp(double(barReveal_.get_allocated_height()) / natural, 0.0, 1.0) : 1;
    operationBar_->set_opacity(shown);
    const bool moving = barReveal_.get_reveal_child() != barReveal_.get_child_revealed() ||
                        (barReveal_.get_reveal_child() && shown < 1);
    if (moving) return true;
    revealTick_ = 0;
    return false;
  });
}

bool PreviewPageShell::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto theme = theme_();
  setSourceArgb(cr->cobj(), theme.frameBackground);
  cr->paint();
  return Gtk::Box::on_draw(cr);
}

}  // namespace vessa::ui
