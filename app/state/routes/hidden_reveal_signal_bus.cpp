#include "state/routes/hidden_reveal_signal_bus.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/base/log.h"

namespace vessa {

namespace {

constexpr Duration kSendLimit = seconds(5);

}  // namespace

HiddenRevealSignalBus::HiddenRevealSignalBus() : signals_(StreamController<HiddenRevealSignal>::broadcast(true)) {}

Task<bool> HiddenRevealSignalBus::send(HiddenRevealSignal signal) {
  if (!sender_) co_return false;
  std::exception_ptr failure;
  try {
    co_return co_await withTimeout(sendThrough(sender_, signal.toJson()), kSendLimit, "hidden reveal broadcast");
  } catch (...) {
    failure = std::current_exception();
  }
  logFailure("hidden-reveal", "signal not sent", failure);
  co_return false;
}

void HiddenRevealSignalBus::receive(const Json& message) {
  const Json object = hiddenRevealSignalObject(message);
  auto signal = HiddenRevealSignal::tryParse(object);
  if (!signal) {
    logLine("hidden-reveal: dropped unparsable signal keys=" + jsonMemberNames(object));
    return;
  }
  if (!signals_.isClosed()) signals_.add(std::move(*signal));
}

void HiddenRevealSignalBus::close() {
  sender_.reset();
  signals_.close();
}

const Provider<HiddenRevealSignalBus> hiddenRevealSignalBusProvider("hiddenRevealSignalBus", [](Ref ref) {
  auto bus = std::make_shared<HiddenRevealSignalBus>();
  ref.onDispose([weak = std::weak_ptr(bus)] {
    if (const auto open = weak.lock()) open->close();
  });
  return bus;
});

}  // namespace vessa
