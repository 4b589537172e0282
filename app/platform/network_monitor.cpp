/*
 * Forwards GIO's network-changed signal to this object's listeners and answers availability
 * queries straight from GIO.
 */
#include "platform/network_monitor.h"

#include <gio/gio.h>

#include "core/memory/gobject_ptr.h"

namespace vessa {

namespace {

class GioNetworkMonitor final : public NetworkMonitor {
 public:
  // The default monitor is returned without a reference for the caller, so one is added for the
  // smart pointer to release.
  GioNetworkMonitor() : monitor_(G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()))) {
    handler_ = g_signal_connect(monitor_.get(), "network-changed", G_CALLBACK(&GioNetworkMonitor::onChanged), this);
  }
  // The handler holds a raw pointer to this object, so it must be disconnected before the object
  // goes.
  ~GioNetworkMonitor() override { g_signal_handler_disconnect(monitor_.get(), handler_); }
  GioNetworkMonitor(const GioNetworkMonitor&) = delete;
  GioNetworkMonitor& operator=(const GioNetworkMonitor&) = delete;

  bool networkAvailable() const override { return g_network_monitor_get_network_available(monitor_.get()) != FALSE; }

 private:
  static void onChanged(GNetworkMonitor*, gboolean, gpointer self) {
    static_cast<GioNetworkMonitor*>(self)->notifyListeners();
  }

  GObjectPtr<GNetworkMonitor> monitor_;
  gulong handler_ = 0;
};

}  // namespace

std::shared_ptr<NetworkMonitor> createSystemNetworkMonitor() { return std::make_shared<GioNetworkMonitor>(); }

}  // namespace vessa
