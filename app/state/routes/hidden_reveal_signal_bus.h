#pragma once

#include <functional>
#include <memory>

#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/devices/hidden_reveal_signal.h"
#include "services/routes/broadcast_sender.h"

namespace vessa {

// Connects the route presence channel, which carries the signals, to the
// reveal logic that reads and sends them. Main loop only.
class HiddenRevealSignalBus {
 public:
  // Broadcasts a wire object; true when the channel accepted it.
  using Sender = BroadcastSender;

  HiddenRevealSignalBus();

  // Received signals, handed to listeners as they arrive.
  Stream<HiddenRevealSignal> signals() const { return signals_.stream(); }
  // False without a sender, on a refusal, a failure or after 5 s.
  Task<bool> send(HiddenRevealSignal signal);
  // A broadcast as the channel delivers it; malformed ones are dropped with a
  // log line naming their members.
  void receive(const Json& message);

  void attachSender(std::shared_ptr<const Sender> sender) { sender_ = std::move(sender); }
  // Only the sender that was attached: a restarted presence may have put its
  // own in place meanwhile.
  void detachSender(const std::shared_ptr<const Sender>& sender) {
    if (sender_ == sender) sender_.reset();
  }
  bool hasSender() const { return sender_ != nullptr; }
  void close();

 private:
  StreamController<HiddenRevealSignal> signals_;
  std::shared_ptr<const Sender> sender_;
};

extern const Provider<HiddenRevealSignalBus> hiddenRevealSignalBusProvider;

}  // namespace vessa
