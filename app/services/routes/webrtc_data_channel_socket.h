#pragma once

// An opened WebRTC data channel as the byte socket the host listener pipes
// to SSH: outgoing bytes leave in binary messages of at most 16 KiB, and a
// write waits while the channel holds more than 1 MiB until it has drained
// to 256 KiB.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "services/routes/webrtc_stack.h"

namespace vessa {

inline constexpr std::size_t kWebRtcMessageSize = 16384;
inline constexpr std::uint64_t kWebRtcHighWaterMark = 1048576;
inline constexpr std::uint64_t kWebRtcLowWaterMark = 262144;
// Each wait for capacity, each message send, a flush, each close-time wait.
inline constexpr Duration kWebRtcSocketOperationLimit = seconds(10);

// The stack's data channel as the route reads it: received messages as
// bytes, where a text message fails the stream. Main loop only.
class PlatformWebRtcDataChannel {
 public:
  explicit PlatformWebRtcDataChannel(std::shared_ptr<WebRtcStackDataChannel> channel);
  PlatformWebRtcDataChannel(const PlatformWebRtcDataChannel&) = delete;
  PlatformWebRtcDataChannel& operator=(const PlatformWebRtcDataChannel&) = delete;

  std::uint64_t bufferedAmount() const { return channel_->bufferedAmount(); }
  void setBufferedAmountLowThreshold(std::uint64_t bytes) { channel_->setBufferedAmountLowThreshold(bytes); }
  Stream<bool> bufferedAmountLow() { return channel_->bufferedAmountLow(); }
  std::optional<WebRtcDataChannelState> state() const { return channel_->state(); }
  Stream<WebRtcDataChannelState> states() { return channel_->stateChanges(); }
  // One listener; a text message is a FormatError "WebRTC P3 accepts binary
  // frames only.". Ends when the channel's messages end.
  Stream<std::string> messages() const { return messages_.stream(); }
  Task<void> send(std::string bytes) { return channel_->send(std::move(bytes)); }
  Task<void> close() { return channel_->close(); }

  const std::shared_ptr<WebRtcStackDataChannel>& channel() const { return channel_; }

 private:
  std::shared_ptr<WebRtcStackDataChannel> channel_;
  StreamController<std::string> messages_;
  StreamSubscription subscription_;
};

// Main loop only.
class WebRtcDataChannelSSHSocket : public std::enable_shared_from_this<WebRtcDataChannelSSHSocket> {
 public:
  // `closePeer` closes the owning peer session, telling the other side.
  static std::shared_ptr<WebRtcDataChannelSSHSocket> create(std::shared_ptr<PlatformWebRtcDataChannel> channel,
                                                            std::function<Future<void>()> closePeer);
  ~WebRtcDataChannelSSHSocket();
  WebRtcDataChannelSSHSocket(const WebRtcDataChannelSSHSocket&) = delete;
  WebRtcDataChannelSSHSocket& operator=(const WebRtcDataChannelSSHSocket&) = delete;

  // Incoming bytes, one listener; cancelling it closes the socket. A failure
  // arrives as an error, the other side's close as the end.
  Stream<std::string> stream() const { return incoming_.stream(); }
  // Queues a copy of the bytes; sends leave in the order added. StateError
  // "WebRTC socket is closed." once closing. The future is this send's: it
  // fails as the send fails (which also fails the socket).
  Future<void> add(std::string bytes);
  // The writer's own failure: fails the socket.
  void addError(std::exception_ptr error);
  // The writer is done: closes the socket.
  Future<void> closeSink() { return close(); }
  // The end of the sends queued so far, within kWebRtcSocketOperationLimit
  // (a TimeoutError after it).
  Task<void> flush();
  // The one close; every call shares it.
  Future<void> close();
  // Starts the close and returns at once.
  void destroy() { (void)close(); }
  // Completes when closing has finished.
  Future<void> done() const { return doneCompleter_.future(); }

  bool isClosing() const { return closing_.has_value(); }
  std::exception_ptr failure() const { return failure_; }

 private:
  WebRtcDataChannelSSHSocket(std::shared_ptr<PlatformWebRtcDataChannel> channel,
                             std::function<Future<void>()> closePeer);
  void subscribe();
  Task<void> sendInPieces(Future<void> previous, std::string bytes);
  Task<void> waitForCapacity();
  void wakeBufferWaiter();
  // Completes once the channel holds nothing more to send.
  Future<void> drain();
  void remoteClosed();
  void fail(std::exception_ptr error);
  Task<void> runClose();

  std::shared_ptr<PlatformWebRtcDataChannel> channel_;
  std::function<Future<void>()> closePeer_;
  StreamController<std::string> incoming_;
  Completer<void> doneCompleter_;
  std::optional<StreamSubscription> messageSubscription_;
  std::optional<StreamSubscription> stateSubscription_;
  std::optional<StreamSubscription> lowSubscription_;
  Future<void> sendQueue_ = Future<void>::fromValue();
  std::optional<Completer<void>> capacityWaiter_;
  std::optional<Completer<void>> drainWaiter_;
  std::optional<Future<void>> closing_;
  std::exception_ptr failure_;
};

}  // namespace vessa
