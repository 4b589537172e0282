#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/providers/provider_container.h"
#include "domain/reachable/direct_connection.h"
#include "l10n/l10n_context.h"

namespace vessa::ui {

// One line on whether other devices can reach this one directly: verified,
// blocked by the router (with a way to the help), or not verified yet with
// the latest probe's detail. Hidden while nothing was probed.
class DeviceDirectConnectionStatus : public Gtk::Box {
 public:
  using OpenHelp = std::function<void(const std::vector<ReachableGuaProbeStatus>&)>;

  // `openHelp` shows the direct-connection help for the probe results.
  DeviceDirectConnectionStatus(ProviderContainer& container, const L10nContext& context, OpenHelp openHelp);

 private:
  void show(const std::vector<ReachableGuaProbeStatus>& probes);

  std::shared_ptr<const AppLocalizations> texts_;
  OpenHelp openHelp_;
  std::shared_ptr<const std::vector<ReachableGuaProbeStatus>> probes_;
  ProviderSubscription subscription_;
  Gtk::Image icon_;
  Gtk::Label text_;
  Gtk::Button help_;
};

}  // namespace vessa::ui
