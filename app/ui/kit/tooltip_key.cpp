#include "ui/kit/tooltip_key.h"

#include <gtkmm/label.h>
#include <gtkmm/popover.h>

#include "core/timer.h"

namespace vessa::ui {

struct TooltipKey::State {
  Gtk::Widget* carrier = nullptr;
  std::string text;
  std::unique_ptr<Gtk::Popover> popover;
  Timer hide;
};

TooltipKey::TooltipKey() : state_(std::make_shared<State>()) {}
TooltipKey::~TooltipKey() = default;
TooltipKey::TooltipKey(const TooltipKey&) = default;
TooltipKey& TooltipKey::operator=(const TooltipKey&) = default;

bool TooltipKey::show(std::optional<Duration> hideAfter) const {
  auto& state = *state_;
  // A popover needs a window to show in.
  if (state.carrier == nullptr || state.text.empty() || !state.carrier->get_mapped()) return false;
  state.popover = std::make_unique<Gtk::Popover>(*state.carrier);
  state.popover->set_modal(false);
  state.popover->set_position(Gtk::POS_TOP);
  state.popover->get_style_context()->add_class("kit-tooltip");
  auto* label = Gtk::make_managed<Gtk::Label>(state.text);
  state.popover->add(*label);
  label->show();
  state.popover->get_accessible()->set_role(Atk::ROLE_TOOL_TIP);
  state.popover->popup();
  state.hide.cancel();
  if (hideAfter) state.hide = Timer::oneShot(*hideAfter, [&state] { state.popover.reset(); });
  return true;
}

void TooltipKey::hide() const {
  state_->hide.cancel();
  state_->popover.reset();
}

Gtk::Popover* TooltipKey::shown() const { return state_->popover.get(); }

void TooltipKey::attach(Gtk::Widget& carrier, std::string text) const {
  if (state_->carrier != nullptr && state_->carrier != &carrier) detach(*state_->carrier);
  state_->carrier = &carrier;
  state_->text = std::move(text);
}

void TooltipKey::detach(Gtk::Widget& carrier) const {
  if (state_->carrier != &carrier) return;
  // The popover is relative to the carrier and must not outlive it.
  state_->hide.cancel();
  state_->popover.reset();
  state_->carrier = nullptr;
}

}  // namespace vessa::ui
