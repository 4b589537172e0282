#pragma once

// Two signal buses wired to each other in the test process, the way the
// route presence channel joins a device and a host.

#include <memory>
#include <utility>

#include "core/async/task.h"
#include "core/text/json.h"
#include "services/routes/webrtc_p3_signal_bus.h"

namespace vessa::test {

inline Task<bool> deliverTo(std::weak_ptr<WebRtcP3SignalBus> weak, Json payload) {
  const auto bus = weak.lock();
  if (!bus) co_return false;
  bus->receive(payload);
  co_return true;
}

// What one bus sends, the other hears, as the presence channel carries it.
inline std::shared_ptr<const WebRtcP3SignalBus::Sender> senderInto(const std::shared_ptr<WebRtcP3SignalBus>& bus) {
  auto send = [weak = std::weak_ptr(bus)](Json payload) { return deliverTo(weak, std::move(payload)); };
  return std::make_shared<const WebRtcP3SignalBus::Sender>(std::move(send));
}

}  // namespace vessa::test
