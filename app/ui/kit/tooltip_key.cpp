/*
 * Shows a popover over whichever widget is attached, from a state that copies of the key share.
 * Each successful show() drops the old popover and builds a new one; hide(), detach(), the timer
 * and the state's end go through the same dropPopover(). If GTK destroys the popover first, its
 * destroy handler clears the pointer.
 */
#include "ui/kit/tooltip_key.h"

#include <gtkmm/label.h>
#include <gtkmm/popover.h>

#include <utility>

#include "core/async/timer.h"

namespace vessa::ui {

// GTK destroys a popover with its carrier's window hierarchy, so the key
// only watches it and never deletes it behind GTK's back.
struct TooltipKey::State {
  // Not owned: the widget has to be detached before it is deleted, or this pointer dangles.
  Gtk::Widget* carrier = nullptr;
  std::string text;
  Gtk::Popover* popover = nullptr;
  gulong popoverGone = 0;
  Timer hide;

  ~State() { dropPopover(); }
  void dropPopover() {
    hide.cancel();
    if (popover == nullptr) return;
    // Pointer and handler are let go before the destroy, so the destroy handler does not run for a
    // popover dropped here.
    auto* going = GTK_WIDGET(std::exchange(popover, nullptr)->gobj());
    g_signal_handler_disconnect(going, std::exchange(popoverGone, 0));
    gtk_widget_destroy(going);
  }
};

TooltipKey::TooltipKey() : state_(std::make_shared<State>()) {}
TooltipKey::~TooltipKey() = default;
TooltipKey::TooltipKey(const TooltipKey&) = default;
TooltipKey& TooltipKey::operator=(const TooltipKey&) = default;

bool TooltipKey::show(std::optional<Duration> hideAfter) const {
  auto& state = *state_;
  // A popover needs a window to show in.
  if (state.carrier == nullptr || state.text.empty() || !state.carrier->get_mapped()) return false;
  state.dropPopover();
  state.popover = Gtk::make_managed<Gtk::Popover>(*state.carrier);
  state.popoverGone = g_signal_connect(state.popover->gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                          auto* watching = static_cast<State*>(data);
                                          watching->popover = nullptr;
                                          watching->popoverGone = 0;
                                        }),
                                        &state);
  state.popover->set_modal(false);
  state.popover->set_position(Gtk::POS_TOP);
  state.popover->get_style_context()->add_class("kit-tooltip");
  auto* label = Gtk::make_managed<Gtk::Label>(state.text);
  state.popover->add(*label);
  label->show();
  state.popover->get_accessible()->set_role(Atk::ROLE_TOOL_TIP);
  state.popover->popup();
  state.hide.cancel();
  // The timer holds a plain reference, so it does not keep the state alive; the state's destructor
  // cancels it.
  if (hideAfter) state.hide = Timer::oneShot(*hideAfter, [&state] { state.dropPopover(); });
  return true;
}

void TooltipKey::hide() const { state_->dropPopover(); }

Gtk::Popover* TooltipKey::shown() const { return state_->popover; }

void TooltipKey::attach(Gtk::Widget& carrier, std::string text) const {
  // A new carrier takes down the old one's popover. For the same carrier only the text changes,
  // and a popover already up keeps its old text until the next show().
  if (state_->carrier != nullptr && state_->carrier != &carrier) detach(*state_->carrier);
  state_->carrier = &carrier;
  state_->text = std::move(text);
}

void TooltipKey::detach(Gtk::Widget& carrier) const {
  if (state_->carrier != &carrier) return;
  // The popover is relative to the carrier and must not outlive it.
  state_->dropPopover();
  state_->carrier = nullptr;
}

}  // namespace vessa::ui
