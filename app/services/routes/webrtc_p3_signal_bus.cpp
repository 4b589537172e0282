#include "services/routes/webrtc_p3_signal_bus.h"

#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"

namespace vessa {
namespace {

constexpr Duration kSendLimit = seconds(3);
constexpr char kUnavailable[] = "WebRTC signalling channel is unavailable.";

}  // namespace

WebRtcP3SignalBus::WebRtcP3SignalBus() : signals_(StreamController<WebRtcP3Signal>::broadcast(true)) {}

Task<void> WebRtcP3SignalBus::send(WebRtcP3Signal signal) {
  if (!sender_) throw StateError(kUnavailable);
  // On a time-out the broadcast itself goes on; only the wait ends, and to
  // the caller a silent channel is as unavailable as a refusing one.
  Task<bool> sending = sendThrough(sender_, signal.toJson());
  auto bounded = withTimeout(std::move(sending), kSendLimit, "WebRTC signal broadcast");
  bool accepted = false;
  try {
    accepted = co_await std::move(bounded);
  } catch (const TimeoutError&) {
    accepted = false;
  }
  if (!accepted) throw StateError(kUnavailable);
}

void WebRtcP3SignalBus::receive(const Json& message) {
  const Json object = webRtcP3SignalObject(message);
  auto signal = WebRtcP3Signal::tryParse(object);
  if (!signal) {
    logLine("webrtc-p3: dropped unparsable signal keys=" + jsonMemberNames(object));
    return;
  }
  if (!signals_.isClosed()) signals_.add(std::move(*signal));
}

void WebRtcP3SignalBus::close() {
  sender_.reset();
  signals_.close();
}

}  // namespace vessa
