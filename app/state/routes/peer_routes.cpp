#include "state/routes/peer_routes.h"

#include "services/connection/iroh_transport.h"

namespace vessa {

bool irohP3EnabledFor() {
#if defined(__linux__) || defined(__APPLE__)
  return true;
#else
  return false;
#endif
}

const Provider<const bool> irohP3AccountEnabledProvider("irohP3AccountEnabled",
                                                        [](Ref) { return std::make_shared<const bool>(false); });

const Provider<const bool> irohP3EnabledProvider("irohP3Enabled", [](Ref ref) {
  return std::make_shared<const bool>(irohP3EnabledFor() && *ref.watch(irohP3AccountEnabledProvider));
});

const NotifierProvider<ActiveIrohEndpointNotifier> activeIrohEndpointProvider("activeIrohEndpoint");

void WebRtcP3SignalBus::receive(const Json& message) {
  if (message.is_object()) signals_.add(message);
}

const Provider<WebRtcP3SignalBus> webRtcP3SignalBusProvider("webRtcP3SignalBus", [](Ref ref) {
  auto bus = std::make_shared<WebRtcP3SignalBus>();
  ref.onDispose([weak = std::weak_ptr(bus)] {
    if (const auto open = weak.lock()) open->close();
  });
  return bus;
});

}  // namespace vessa
