#pragma once

#include <memory>

#include "core/providers/listenable.h"

namespace vessa {

// Tells listeners, on the main loop, each time the device's network changes
// (an interface, address or route came or went).
class NetworkMonitor : public Listenable {
 public:
  // Whether any network route is available right now.
  virtual bool networkAvailable() const = 0;
};

// GIO's monitor of the system's network, listened to for as long as the
// returned object lives.
std::shared_ptr<NetworkMonitor> createSystemNetworkMonitor();

}  // namespace vessa
