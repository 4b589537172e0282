#pragma once

#include <gtkmm/box.h>
#include <gtkmm/switch.h>

#include <vector>

#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "state/devices/connection_telemetry_sharing.h"
#include "ui/kit/frame_context.h"
#include "ui/settings/settings_rows.h"

namespace vessa::ui {

// The devices settings row that shows and changes the connection telemetry
// choice: turning it on asks through the consent sheet, off declines at
// once. Takes no room for a user who is no beta tester and has not allowed.
class ConnectionTelemetrySharingSwitch : public Gtk::Box {
 public:
  explicit ConnectionTelemetrySharingSwitch(FrameContext& context);
  ~ConnectionTelemetrySharingSwitch() override;

  const ConnectionTelemetrySharingRow& row() const { return shown_; }
  Gtk::Switch& toggle() { return row_.toggle(); }

 private:
  void refresh();
  void requested(bool on);
  void change(bool on);

  FrameContext& context_;
  ConnectionTelemetrySharingRow shown_;
  std::vector<ProviderSubscription> watches_;
  SettingsSwitchRow row_;
  // A request is being answered; the switch waits for it.
  bool changing_ = false;
  WeakRefFactory<ConnectionTelemetrySharingSwitch> weak_{this};
};

}  // namespace vessa::ui
