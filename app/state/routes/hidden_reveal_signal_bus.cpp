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

std::string memberNames(const Json& object) {
  std::vector<std::string> names;
  if (object.is_object()) {
    for (const auto& [key, value] : object.items()) names.push_back(key);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

Task<bool> sendThrough(std::shared_ptr<const HiddenRevealSignalBus::Sender> sender, Json payload) {
  co_return co_await (*sender)(std::move(payload));
}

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
    logLine("hidden-reveal: dropped unparsable signal keys=" + memberNames(object));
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
