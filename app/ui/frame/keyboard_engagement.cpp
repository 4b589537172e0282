#include "ui/frame/keyboard_engagement.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <chrono>

#include "state/frame/frame_view_model.h"
#include "ui/kit_input/key_capture.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

constexpr auto kKeyboardSuppression = std::chrono::milliseconds(250);
// The mouse's back button.
constexpr guint kBackButton = 8;

}  // namespace

KeyboardEngagement::KeyboardEngagement(UnifiedOverlay& overlay, std::function<void()> backPressed)
    : overlay_(overlay), backPressed_(std::move(backPressed)) {}

KeyboardEngagement::~KeyboardEngagement() {
  setFocus_.disconnect();
  keyPressed_.disconnect();
  forgetRefused();
}

void KeyboardEngagement::attach(Gtk::Window* window) {
  if (window == window_) return;
  setFocus_.disconnect();
  keyPressed_.disconnect();
  pressed_.reset();
  window_ = window;
  if (window_ == nullptr) return;
  setFocus_ = window_->signal_set_focus().connect([this](Gtk::Widget* focus) { onFocusChanged(focus); }, true);
  // A key engages like a pointer: keyboard users have no other way to show
  // they are there, and would never reach a text field otherwise. The
  // window's first signal for any event, so no key handler can hide it.
  keyPressed_ = window_->signal_event().connect(
      [this](GdkEvent* event) {
        if (event->type == GDK_KEY_PRESS) engageByKey(event->key.keyval);
        // The remote display's keyboard gets its keys before any of the frame's shortcuts.
        return deliverCapturedKey(*window_, event);
      },
      false);
  pressed_ = Gtk::GestureMultiPress::create(*window_);
  pressed_->set_button(0);
  pressed_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  pressed_->signal_pressed().connect([this](int, double, double) {
    setEngaged(true);
    if (pressed_->get_current_button() == kBackButton) backPressed_();
  });
}

void KeyboardEngagement::setEngaged(bool engaged) {
  engaged_ = engaged;
  if (engaged) forgetRefused();
}

void KeyboardEngagement::engageByKey(guint key) {
  if (engaged_) return;
  // The field that asked for the focus before the user was there gets it
  // back, so the first keys typed reach it; Tab moves on as usual.
  Gtk::Widget* refused = refused_;
  const bool navigation = key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab;
  setEngaged(true);
  if (refused != nullptr && !navigation && window_ != nullptr && window_->get_focus() == nullptr &&
      refused->get_toplevel() == window_ && refused->get_mapped()) {
    refused->grab_focus();
  }
}

void KeyboardEngagement::forgetRefused() {
  refusedUnmapped_.disconnect();
  refused_ = nullptr;
}

void KeyboardEngagement::onFocusChanged(Gtk::Widget* focus) {
  // Dialogs and sheets lie over the overlay's content, the frame.
  Gtk::Widget* content = overlay_.get_child();
  const bool insidePopup = focus != nullptr && focus->is_ancestor(overlay_) &&
                           !(content != nullptr && (focus == content || focus->is_ancestor(*content)));
  if (!focusChangeRefused({.engaged = engaged_, .hasFocus = focus != nullptr, .insidePopup = insidePopup})) return;
  refuse(*focus);
}

void KeyboardEngagement::refuse(Gtk::Widget& focus) {
  forgetRefused();
  refused_ = &focus;
  refusedUnmapped_ = focus.signal_unmap().connect([this] { forgetRefused(); });
  unfocus();
}

void KeyboardEngagement::unfocus() {
  if (window_ != nullptr && window_->get_focus() != nullptr) window_->unset_focus();
}

void KeyboardEngagement::suppressNow() {
  auto suppress = [this, weak = weak_.weakRef()] {
    if (!weak || engaged_ || window_ == nullptr) return;
    if (auto* focus = window_->get_focus()) refuse(*focus);
  };
  Glib::signal_idle().connect_once(suppress);
  suppressTimer_ = Timer::oneShot(kKeyboardSuppression, suppress);
}

}  // namespace vessa::ui
