/*
 * Shows a failed refresh with a retry button, as its model dictates. The model's callback runs
 * present(), which applies the current shape to the row, the button's focus and the overlay's
 * input flag, then begins a fade from the opacity shown now. A frame tick moves the opacity toward
 * its target and ends itself when the time is up.
 */
#include "ui/session_list/session_refresh_toast.h"

#include <algorithm>

#include "core/async/event_loop.h"
#include "domain/kit/animation_curves.h"
#include "l10n/gen/app_localizations.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {

SessionRefreshToast::SessionRefreshToast(FrameContext& context, ProjectKey key, std::function<void(bool)> onTakesInput)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      onTakesInput_(std::move(onTakesInput)),
      row_(Gtk::ORIENTATION_HORIZONTAL, 8),
      model_(context.container, std::move(key), [this] { present(); }) {
  const auto theme = context_.theme();
  const auto texts = context_.l10n.l10n();
  set_name("session-refresh-toast");
  set_valign(Gtk::ALIGN_END);
  set_margin_bottom(12);
  row_.set_halign(Gtk::ALIGN_CENTER);
  text_.set_text(std::string(texts->sessionRefreshFailed()));
  setLabelAttributes(text_, {.family = theme.fontFamily, .size = 11, .weight = 500},
                     withOpacity(theme.colorScheme.onSurface, 0.32));
  text_.set_ellipsize(Pango::ELLIPSIZE_END);
  text_.set_single_line_mode(true);
  retryLabel_.set_text(std::string(texts->commonRetry()));
  setLabelAttributes(retryLabel_, {.family = theme.fontFamily, .size = 11, .weight = 600}, theme.colorScheme.primary);
  retry_.add(retryLabel_);
  retry_.set_relief(Gtk::RELIEF_NONE);
  retry_.get_accessible()->set_name(retryLabel_.get_text());
  retry_.signal_clicked().connect([this] { model_.retry(); });
  row_.pack_start(text_, Gtk::PACK_SHRINK);
  row_.pack_start(retry_, Gtk::PACK_SHRINK);
  row_.show_all();
  // The children are shown once above; from here an outer show_all cannot reveal the row, whose
  // visibility belongs to present().
  row_.set_no_show_all(true);
  pack_start(row_, Gtk::PACK_SHRINK);
  set_opacity(0);
  // Calls from the model before this point were ignored, so present() runs once now to catch up
  // with its state.
  built_ = true;
  present();
}

SessionRefreshToast::~SessionRefreshToast() {
  if (tick_ != 0 && gobj() != nullptr) remove_tick_callback(tick_);
}

void SessionRefreshToast::present() {
  if (!built_) return;
  const auto& shape = model_.shape();
  row_.set_visible(shape.drawn.has_value());
  // A fading notice is out of the keyboard's way as well as the pointer's.
  retry_.set_can_focus(shape.applies);
  if (onTakesInput_) onTakesInput_(shape.applies);
  // Starting from the opacity on screen avoids a jump: a notice dismissed at 0.6 fades from 0.6 to
  // 0 over a full 180 ms.
  fadeFrom_ = opacity_;
  fadeStart_ = EventLoop::current().clock().monotonicNow();
  fade();
}

void SessionRefreshToast::fade() {
  // A running tick reads the start values and the target anew on each frame, so it takes up the
  // new fade and a second tick is not needed.
  if (tick_ != 0) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double elapsed = std::chrono::duration<double>(EventLoop::current().clock().monotonicNow() - fadeStart_).count();
    const double t = std::clamp(elapsed / std::chrono::duration<double>(kFade).count(), 0.0, 1.0);
    const double target = model_.shape().applies ? 1.0 : 0.0;
    opacity_ = fadeFrom_ + (target - fadeFrom_) * easeOutCurve(t);
    set_opacity(opacity_);
    if (t < 1) return true;
    tick_ = 0;
    return false;
  });
}

}  // namespace vessa::ui
