/*
 * Wraps a GStreamer data channel as the stack's channel interface. Signal handlers run on
 * GStreamer's threads, copy what the signal carries into plain C++ values and post them through
 * the shared relay; the deliver methods then run on the loop and feed the streams. Calls the other
 * way, such as sending, closing and reading properties, go straight to the GObject. attach() must
 * build the adapter, because it wires the relay and the handlers, and detach() ends delivery for
 * good.
 */
#include "services/routes/gst_webrtc_data_channel.h"

#include <gst/gst.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include <utility>

#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {

namespace {

using ChannelRelay = WebRtcBinDataChannel::Relay;

// There is no default case, so a raw value outside these four falls through to nullopt:
// onChannelState then posts nothing, and state() reports an unknown state.
std::optional<WebRtcDataChannelState> dataChannelStateOf(GstWebRTCDataChannelState state) {
  switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING:
      return WebRtcDataChannelState::connecting;
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
      return WebRtcDataChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
      return WebRtcDataChannelState::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
      return WebRtcDataChannelState::closed;
  }
  return std::nullopt;
}

// Read here: read later on the loop, quick changes would merge.
void onChannelState(GObject* object, GParamSpec*, gpointer data) {
  GstWebRTCDataChannelState raw{};
  g_object_get(object, "ready-state", &raw, nullptr);
  const auto state = dataChannelStateOf(raw);
  if (!state) return;
  ChannelRelay::post(ChannelRelay::of(data), [state = *state](WebRtcBinDataChannel& channel) { channel.deliverState(state); });
}

void postMessage(gpointer data, WebRtcChannelMessage message) {
  ChannelRelay::post(ChannelRelay::of(data), [message = std::move(message)](WebRtcBinDataChannel& channel) mutable {
    channel.deliverMessage(std::move(message));
  });
}

// The bytes are copied here because the GBytes belongs to the emission, while the posted work runs
// later on the loop.
void onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
  WebRtcChannelMessage message;
  // An empty message comes as no bytes at all.
  if (bytes != nullptr) {
    gsize size = 0;
    const auto* at = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size > 0) message.bytes.assign(at, size);
  }
  postMessage(data, std::move(message));
}

void onChannelText(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  WebRtcChannelMessage message;
  // Set before the null check, so an empty text message still arrives as text and differs from an
  // empty binary one.
  message.text = true;
  if (text != nullptr) message.bytes = text;
  postMessage(data, std::move(message));
}

void onChannelError(GstWebRTCDataChannel*, GError* error, gpointer data) {
  // Copied now, since the GError need not outlive the signal; a null error still yields a reason.
  std::string reason = error != nullptr ? error->message : "unknown error";
  ChannelRelay::post(ChannelRelay::of(data), [reason = std::move(reason)](WebRtcBinDataChannel& channel) mutable {
    channel.deliverError(std::move(reason));
  });
}

void onChannelClose(GstWebRTCDataChannel*, gpointer data) {
  ChannelRelay::post(ChannelRelay::of(data), [](WebRtcBinDataChannel& channel) { channel.deliverClose(); });
}

void onBufferedAmountLow(GstWebRTCDataChannel*, gpointer data) {
  ChannelRelay::post(ChannelRelay::of(data), [](WebRtcBinDataChannel& channel) { channel.deliverBufferedAmountLow(); });
}

}  // namespace

WebRtcBinDataChannel::WebRtcBinDataChannel(EventLoop& loop, GstWebRTCDataChannel* channel)
    : signals_(channel), relay_(std::make_shared<ChannelRelay>(loop)) {}

std::shared_ptr<WebRtcBinDataChannel> WebRtcBinDataChannel::attach(EventLoop& loop, GstWebRTCDataChannel* channel) {
  auto adapter = std::make_shared<WebRtcBinDataChannel>(loop, channel);
  // Needs the finished shared_ptr, so the constructor cannot do it. The relay holds the adapter
  // weakly, so the handlers' references to the relay do not keep the adapter alive.
  adapter->relay_->attach(adapter);
  auto& signals = adapter->signals_;
  signals.connect("notify::ready-state", G_CALLBACK(onChannelState), adapter->relay_);
  signals.connect("on-message-data", G_CALLBACK(onChannelData), adapter->relay_);
  signals.connect("on-message-string", G_CALLBACK(onChannelText), adapter->relay_);
  signals.connect("on-error", G_CALLBACK(onChannelError), adapter->relay_);
  signals.connect("on-close", G_CALLBACK(onChannelClose), adapter->relay_);
  signals.connect("on-buffered-amount-low", G_CALLBACK(onBufferedAmountLow), adapter->relay_);
  return adapter;
}

// Stays valid after detach(), because disconnecting the handlers does not drop the reference
// signals_ holds on the object.
GstWebRTCDataChannel* WebRtcBinDataChannel::channel() const { return GST_WEBRTC_DATA_CHANNEL(signals_.object()); }

std::optional<WebRtcDataChannelState> WebRtcBinDataChannel::state() const {
  // Once detached or closed, the answer no longer depends on what the GObject's property says.
  if (detached_ || closed_.isCompleted()) return WebRtcDataChannelState::closed;
  GstWebRTCDataChannelState state{};
  g_object_get(signals_.object(), "ready-state", &state, nullptr);
  return dataChannelStateOf(state);
}

std::uint64_t WebRtcBinDataChannel::bufferedAmount() const {
  if (detached_) return 0;
  guint64 amount = 0;
  g_object_get(signals_.object(), "buffered-amount", &amount, nullptr);
  return amount;
}

void WebRtcBinDataChannel::setBufferedAmountLowThreshold(std::uint64_t bytes) {
  // g_object_set is variadic and reads the argument by the property's type, so the cast must give
  // exactly 64 bits.
  if (!detached_) g_object_set(signals_.object(), "buffered-amount-low-threshold", static_cast<guint64>(bytes), nullptr);
}

Task<void> WebRtcBinDataChannel::send(std::string bytes) {
  if (detached_) throw StateError("sending on a data channel: the peer connection is gone");
  // The bytes move into the GBytes; webrtcbin keeps them until they are sent.
  auto* owned = new std::string(std::move(bytes));
  // The string lives on the heap so that data() stays put until the last GBytes reference goes and
  // the free function deletes it. This scope drops just its own reference.
  const GBytesPtr message(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned));
  GErrorPtr error;
  if (!gst_webrtc_data_channel_send_data_full(channel(), message.get(), outPtr(error))) {
    throw StateError(std::string("sending on a data channel: ") +
                     (error ? error->message : "the channel refused the message"));
  }
  co_return;
}

void WebRtcBinDataChannel::requestClose() {
  const auto now = state();
  // An unknown state (nullopt) equals neither value, so it asks for nothing, as do closing and
  // closed; a repeated close is therefore a no-op.
  if (now == WebRtcDataChannelState::connecting || now == WebRtcDataChannelState::open) {
    gst_webrtc_data_channel_close(channel());
  }
}

Task<void> WebRtcBinDataChannel::close() {
  if (!detached_) requestClose();
  co_return;
}

Future<void> WebRtcBinDataChannel::closeForPeer() {
  if (!detached_) requestClose();
  // A channel that is already closed may send no further on-close, so the future is completed
  // here. Otherwise it waits for deliverClose() or detach(); tryComplete lets these paths overlap.
  if (state() == WebRtcDataChannelState::closed) (void)closed_.tryComplete();
  return closed_.future();
}

void WebRtcBinDataChannel::detach() {
  detached_ = true;
  // Disconnecting stops new posts; detaching the relay also drops work already queued. A message
  // posted just before this call finds no target when the loop reaches it.
  signals_.disconnectAll();
  relay_->detach();
  (void)closed_.tryComplete();
}

void WebRtcBinDataChannel::deliverState(WebRtcDataChannelState state) {
  // Closing can be reported twice, by ready-state and by on-close: open, closing, closed, closed
  // reaches listeners as open, closing, closed.
  if (state == lastState_) return;
  lastState_ = state;
  states_.add(state);
}

void WebRtcBinDataChannel::deliverMessage(WebRtcChannelMessage message) {
  // Messages or errors arriving after deliverClose() has closed the stream are dropped instead of
  // being added to it.
  if (!messages_.isClosed()) messages_.add(std::move(message));
}

void WebRtcBinDataChannel::deliverError(std::string message) {
  if (!messages_.isClosed()) {
    messages_.addError(std::make_exception_ptr(StateError("the data channel failed: " + message)));
  }
}

void WebRtcBinDataChannel::deliverClose() {
  // Publishes closed even if no ready-state change reported it; the check in deliverState()
  // removes the duplicate if one did.
  deliverState(WebRtcDataChannelState::closed);
  (void)closed_.tryComplete();
  messages_.close();
}

}  // namespace vessa
