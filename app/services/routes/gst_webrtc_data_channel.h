#pragma once

// One data channel of a webrtcbin peer, as the stack interface shows it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "services/routes/gst_webrtc_relay.h"
#include "services/routes/webrtc_stack.h"

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace vessa {

class WebRtcBinDataChannel final : public WebRtcStackDataChannel,
                                   public std::enable_shared_from_this<WebRtcBinDataChannel> {
 public:
  using Relay = WebRtcBinRelay<WebRtcBinDataChannel>;

  // On the thread that reports the channel, so the handlers are in place
  // before the channel can deliver its first message.
  static std::shared_ptr<WebRtcBinDataChannel> attach(EventLoop& loop, GstWebRTCDataChannel* channel);

  WebRtcBinDataChannel(EventLoop& loop, GstWebRTCDataChannel* channel);

  std::optional<WebRtcDataChannelState> state() const override;
  Stream<WebRtcDataChannelState> stateChanges() override { return states_.stream(); }
  Stream<WebRtcChannelMessage> messages() override { return messages_.stream(); }
  std::uint64_t bufferedAmount() const override;
  void setBufferedAmountLowThreshold(std::uint64_t bytes) override;
  Stream<bool> bufferedAmountLow() override { return bufferedAmountLow_.stream(); }
  Task<void> send(std::string bytes) override;
  Task<void> close() override;

  // For the peer: asks the channel to close; completes once it has, or once
  // the peer let go of it.
  Future<void> closeForPeer();
  // The peer is gone: no handler, no event from now on.
  void detach();

  // From the relay, on the loop.
  void deliverState(WebRtcDataChannelState state);
  void deliverMessage(WebRtcChannelMessage message);
  void deliverError(std::string message);
  void deliverClose();
  void deliverBufferedAmountLow() { bufferedAmountLow_.add(true); }

 private:
  GstWebRTCDataChannel* channel() const;
  void requestClose();

  WebRtcBinSignals signals_;
  std::shared_ptr<Relay> relay_;
  StreamController<WebRtcDataChannelState> states_ = StreamController<WebRtcDataChannelState>::broadcast();
  StreamController<WebRtcChannelMessage> messages_;
  StreamController<bool> bufferedAmountLow_ = StreamController<bool>::broadcast();
  Completer<void> closed_;
  std::optional<WebRtcDataChannelState> lastState_;
  bool detached_ = false;
};

}  // namespace vessa
