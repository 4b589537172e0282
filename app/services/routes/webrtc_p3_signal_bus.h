#pragma once

#include <memory>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/text/json.h"
#include "domain/routes/webrtc_p3_signal.h"
#include "services/routes/broadcast_sender.h"

namespace vessa {

// Carries the WebRTC route's signals over the route presence channel: the
// presence service attaches the sender that broadcasts them while it is
// subscribed, and hands every broadcast it hears to `receive`. Main loop only.
class WebRtcP3SignalBus {
 public:
  // Broadcasts a wire object; true when the channel accepted it.
  using Sender = BroadcastSender;

  WebRtcP3SignalBus();

  // Signals received after the listener subscribed; every listener runs
  // inside the `receive` that brought the signal.
  Stream<WebRtcP3Signal> signals() const { return signals_.stream(); }
  // StateError when no sender is attached, or it refuses the signal or
  // gives no answer within 3 s.
  Task<void> send(WebRtcP3Signal signal);
  // A broadcast as the channel delivers it, enveloped or flat; malformed
  // ones are dropped with a log line naming their members.
  void receive(const Json& message);

  void attach(std::shared_ptr<const Sender> sender) { sender_ = std::move(sender); }
  // Only the sender that was attached: a newer subscription may have put its
  // own in place meanwhile.
  void detach(const std::shared_ptr<const Sender>& sender) {
    if (sender_ == sender) sender_.reset();
  }
  bool hasSender() const { return sender_ != nullptr; }
  // Drops the sender and ends the stream; later signals are dropped.
  void close();

 private:
  StreamController<WebRtcP3Signal> signals_;
  std::shared_ptr<const Sender> sender_;
};
}  // namespace vessa
