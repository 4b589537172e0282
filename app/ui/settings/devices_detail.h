#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async/timer.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/settings_pane/devices_detail_model.h"
#include "theme/app_theme.h"
#include "ui/device_status/device_direct_connection_status.h"
#include "ui/kit/virtual_list.h"
#include "ui/settings/retired_hosts_source.h"

namespace vessa::ui {

class DeviceCard;
class HostCard;
class HostForm;

// What the devices section takes from the frame: the views and dialogs of
// other features it opens or holds. Each is optional; a missing one leaves
// its button doing nothing and its slot empty.
struct DevicesDetailActions {
  // The "Connection diagnostics" button.
  std::function<void()> openConnectionDiagnostics;
  // The info button by the heading, the add-computer card's and the host
  // form's help buttons.
  std::function<void()> openHowConnectionsWork;
  // The help of this device's direct connection status line; without one
  // the section opens its own help sheet.
  DeviceDirectConnectionStatus::OpenHelp openDirectConnectionHelp;
  // The views that fill the slots; each returns a managed widget.
  std::function<Gtk::Widget*(const std::string& hostId, const std::string& hostName)> enhancedInputSwitch;
  std::function<Gtk::Widget*()> telemetrySharingSwitch;
  std::function<Gtk::Widget*()> webPushSettings;
};

// The devices section: the account's devices as cards that expand, the
// connection diagnostics, the saved SSH hosts with the way to add one, and
// the host form in place of all of it while a host is edited.
class DevicesDetail : public Gtk::Box {
 public:
  DevicesDetail(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                RetiredHostsSource retired, DevicesDetailActions actions);
  ~DevicesDetail() override;

  const DevicesDetailModel& model() const { return model_; }
  HostForm* form() const { return form_.get(); }
  std::vector<DeviceCard*> deviceCards() const;
  std::vector<HostCard*> hostCards() const;

 private:
  DevicesDetailInputs inputs() const;
  void refresh();
  void showList();
  void showForm(const HostDraft& draft);
  void showEndpoints(const AccountHost& device);
  void showDirectConnectionHelp(const std::vector<ReachableGuaProbeStatus>& probes);
  // The list's rows for the shown model, and the view of one of them.
  enum class RowKind { heading, intro, device, addComputer, diagnostics, telemetry, hostsHeading, addHost, host };
  struct Row {
    RowKind kind;
    // Into the model's cards or manual hosts.
    std::size_t item = 0;
    std::string key;
  };
  void placeRows(const std::optional<DevicesDetailModel>& before);
  Gtk::Widget* buildRow(int index);

  ProviderContainer& container_;
  L10nContext l10n_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  RetiredHostsSource retired_;
  DevicesDetailActions actions_;
  std::vector<ProviderSubscription> watches_;
  ListenerRegistration connectionsChanged_;
  // Ages such as "5m ago" move on while nothing else changes.
  Timer ageTick_;
  std::optional<DevicesDetailModel> shownModel_;
  DevicesDetailModel model_;

  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  // Builds only the cards in view: an account may list a hundred devices.
  std::unique_ptr<VirtualList> list_;
  std::vector<Row> rows_;
  std::unordered_map<std::string, int> rowIndex_;
  std::unique_ptr<HostForm> form_;
};

}  // namespace vessa::ui
