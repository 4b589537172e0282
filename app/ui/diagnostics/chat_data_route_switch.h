#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

// The switch between the chat data routes, for the one account the
// experiment allows; for every other account it takes no space. Disabled
// while this device's choice is read.
class ChatDataRouteSwitch : public Gtk::Box {
 public:
  explicit ChatDataRouteSwitch(FrameContext& context);
  ~ChatDataRouteSwitch() override;

 private:
  void refresh();
  void toggled();
  // The failure bar, taken down after 4 s unless another bar replaced it.
  void sayNotSaved();

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  ProviderSubscription allowed_;
  ProviderSubscription enabled_;
  ProviderSubscription preference_;
  Gtk::Box text_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Switch switch_;
  // Set while the view moves the switch itself, so that it is no toggle.
  bool showing_ = false;
  Timer barLifetime_;
  WeakRefFactory<ChatDataRouteSwitch> weak_{this};
};

}  // namespace vessa::ui
