/*
 * Connects a round, custom-drawn GTK control to its model. The pointer handlers turn button events
 * into taps or vertical drag steps, the model decides what they mean, and its change callback
 * leads back to a redraw. The constructor also supplies the consent step, which can open a dialog
 * in the overlay. Press, motion and release share one press state, so motion and release count
 * only after an accepted press.
 */
#include "ui/voice_input/voice_input_button.h"

#include <cmath>

#include "core/providers/provider_container.h"
#include "state/voice_input/voice_input_button_painter.h"
#include "state/voice_input/voice_input_services.h"
#include "state/voice_input/voice_transcription_consent.h"
#include "ui/kit/pulse/pulse_scope.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/voice_input/voice_privacy_details.h"

namespace vessa::ui {

namespace {

// Movement below this is still a tap.
constexpr double kDragSlop = 8;

}  // namespace

VoiceInputButton::VoiceInputButton(ProviderContainer& container, UnifiedOverlay& overlay,
                                   std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
                                   VoiceInputButtonOptions options)
    : theme_(std::move(theme)) {
  const int size = static_cast<int>(kVoiceInputButtonSize);
  set_size_request(size, size);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  set_can_focus(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);

  ProviderContainer* scope = &container;
  UnifiedOverlay* dialogs = &overlay;
  // Asking for consent can outlast the button or the overlay, so both are watched weakly here;
  // once either is gone, `askUser` answers false without opening a dialog.
  auto mounted = [button = weak_.weakRef(), dialogsShown = overlay.weakRef()] { return button && dialogsShown; };
  auto askUser = [dialogs, mounted, texts, theme = theme_]() -> Task<bool> {
    if (!mounted()) return []() -> Task<bool> { co_return false; }();
    return toTask(askVoiceTranscriptionConsent(*dialogs, texts, theme));
  };
  auto ensureConsent = [scope, mounted, askUser] {
    return ensureVoiceTranscriptionConsent(*scope, mounted, askUser);
  };
  model_ = VoiceInputButtonModel::create(std::move(options), voiceInputServices(container, texts, ensureConsent));
  model_->setOnChanged([this] { refresh(); });
  refresh();
}

VoiceInputButton::~VoiceInputButton() {
  // The order matters: a consent step still pending must see the button as gone, and the callback
  // holding a raw `this` is cleared before `dispose` so that no late change reaches a widget being
  // destroyed.
  weak_.invalidate();
  model_->setOnChanged(nullptr);
  model_->dispose();
}

void VoiceInputButton::refresh() {
  const VoiceInputButtonFace face = model_->face();
  if (get_tooltip_text() != face.tooltip) set_tooltip_text(face.tooltip);
  set_sensitive(face.enabled);
  queue_draw();
}

bool VoiceInputButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double scale = std::min(get_allocated_width(), get_allocated_height()) / kVoiceInputButtonSize;
  cr->save();
  cr->translate((get_allocated_width() - kVoiceInputButtonSize * scale) / 2,
                (get_allocated_height() - kVoiceInputButtonSize * scale) / 2);
  cr->scale(scale, scale);
  paintVoiceInputButton(cr->cobj(), model_->face().phase, model_->pulsePhase(), theme_().colorScheme);
  cr->restore();
  return true;
}

bool VoiceInputButton::insideCircle(double x, double y) const {
  const double radius = kVoiceInputButtonSize / 2;
  const double dx = x - get_allocated_width() / 2.0;
  const double dy = y - get_allocated_height() / 2.0;
  return dx * dx + dy * dy <= radius * radius;
}

bool VoiceInputButton::on_button_press_event(GdkEventButton* event) {
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !insideCircle(event->x, event->y)) return false;
  pressed_ = true;
  dragging_ = false;
  pressY_ = lastY_ = event->y;
  return true;
}

bool VoiceInputButton::on_motion_notify_event(GdkEventMotion* event) {
  if (!pressed_) return false;
  // `lastY_` stays at the press point within the slop, so no travel is lost: after a press at 30,
  // motion to 25 is swallowed, and motion to 20 starts the drag with a step of -10.
  if (!dragging_ && std::abs(event->y - pressY_) < kDragSlop) return true;
  dragging_ = true;
  model_->dragUpdate(event->y - lastY_);
  lastY_ = event->y;
  return true;
}

bool VoiceInputButton::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !pressed_) return false;
  pressed_ = false;
  if (dragging_) {
    // Movement since the last motion event is sent first, so the steps add up to the whole
    // distance from press to release before the drag ends.
    model_->dragUpdate(event->y - lastY_);
    model_->dragEnd();
  } else {
    model_->tap();
  }
  dragging_ = false;
  return true;
}

void VoiceInputButton::on_hierarchy_changed(Gtk::Widget* previous) {
  Gtk::DrawingArea::on_hierarchy_changed(previous);
  model_->setSharedPulse(PulseScope::maybeOf(*this));
}

}  // namespace vessa::ui
