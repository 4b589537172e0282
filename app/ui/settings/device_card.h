#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/settings_pane/devices_detail_model.h"
#include "theme/app_theme.h"
#include "ui/settings/settings_card.h"

namespace vessa {
class ConnectionManager;
class HostConnection;
}  // namespace vessa

namespace vessa::ui {

// A small label on a rounded background of its own colours.
class DeviceBadge : public Gtk::Label {
 public:
  DeviceBadge(std::string text, Argb background, Argb foreground, const AppTheme& theme);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Argb background_;
};

// A label in a fixed column, then its value.
class DeviceDetailRow : public Gtk::Box {
 public:
  DeviceDetailRow(const DeviceDetailRowModel& row, const AppTheme& theme);
  const Gtk::Label& value() const { return value_; }

 private:
  Gtk::Label label_;
  Gtk::Label value_;
};

// The status line of a device card. For another device that can host it
// follows the live connection the registry holds for it: its phase and
// channel, and the registry's change counter for connections that come and
// go.
class DeviceStatusText : public Gtk::Label {
 public:
  DeviceStatusText(std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
                   AccountHost device, bool thisDevice, std::shared_ptr<ConnectionManager> connections,
                   std::function<std::optional<std::string>()> relayDeviceName = {});
  ~DeviceStatusText() override;

  void refresh();

 private:
  void follow();

  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  AccountHost device_;
  bool thisDevice_;
  std::shared_ptr<ConnectionManager> connections_;
  std::function<std::optional<std::string>()> relayDeviceName_;
  std::shared_ptr<HostConnection> followed_;
  ListenerRegistration registryChanged_;
  ListenerRegistration stateChanged_;
  ListenerRegistration channelChanged_;
};

// What a device card offers beyond itself, from the devices section.
struct DeviceCardSlots {
  std::function<void()> toggle;
  std::function<void(const AccountHost&)> showEndpoints;
  // Made only when given; each returns a managed widget.
  std::function<Gtk::Widget*()> webPushSettings;
  std::function<Gtk::Widget*(const std::string& hostId, const std::string& hostName)> enhancedInputSwitch;
  std::function<Gtk::Widget*()> directConnectionStatus;
  // The device relaying the connection to the given device, when one does.
  std::function<std::optional<std::string>(const std::string& installationId)> relayDeviceName;
};

// One device of the account: its glyph, name, badges and status; expanded,
// its details, the host controls and the projects it holds. Dimmed when it
// was not seen for 14 days; a tap anywhere toggles it.
class DeviceCard : public SettingsCard {
 public:
  DeviceCard(std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
             const DeviceCardModel& model, std::shared_ptr<ConnectionManager> connections, Instant now,
             DeviceCardSlots slots);

  const DeviceCardModel& model() const { return model_; }
  DeviceStatusText& status() { return *status_; }

 private:
  DeviceCardModel model_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  DeviceStatusText* status_ = nullptr;
};

}  // namespace vessa::ui
