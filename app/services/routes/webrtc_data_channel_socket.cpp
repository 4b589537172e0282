#include "services/routes/webrtc_data_channel_socket.h"

#include <algorithm>
#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"

namespace vessa {
namespace {

constexpr char kSocketClosed[] = "WebRTC socket is closed.";

}  // namespace

PlatformWebRtcDataChannel::PlatformWebRtcDataChannel(std::shared_ptr<WebRtcStackDataChannel> channel)
    : channel_(std::move(channel)) {
  // The controller outlives neither this nor its subscription, so the
  // callbacks hold a copy of it rather than this.
  auto messages = messages_;
  subscription_ = channel_->messages().listen(
      [messages](const WebRtcChannelMessage& message) {
        if (messages.isClosed()) return;
        if (message.text) {
          messages.addError(std::make_exception_ptr(FormatError("WebRTC P3 accepts binary frames only.")));
        } else {
          messages.add(message.bytes);
        }
      },
      [messages](std::exception_ptr error) {
        if (!messages.isClosed()) messages.addError(std::move(error));
      },
      [messages] { messages.close(); });
}

std::shared_ptr<WebRtcDataChannelSSHSocket> WebRtcDataChannelSSHSocket::create(
    std::shared_ptr<PlatformWebRtcDataChannel> channel, std::function<Future<void>()> closePeer) {
  auto socket = std::shared_ptr<WebRtcDataChannelSSHSocket>(
      new WebRtcDataChannelSSHSocket(std::move(channel), std::move(closePeer)));
  socket->subscribe();
  return socket;
}

WebRtcDataChannelSSHSocket::WebRtcDataChannelSSHSocket(std::shared_ptr<PlatformWebRtcDataChannel> channel,
                                                       std::function<Future<void>()> closePeer)
    : channel_(std::move(channel)), closePeer_(std::move(closePeer)), incoming_(false, true) {}

WebRtcDataChannelSSHSocket::~WebRtcDataChannelSSHSocket() {
  if (capacityWaiter_) capacityWaiter_->tryCompleteError(std::make_exception_ptr(StateError("WebRTC socket closed.")));
}

void WebRtcDataChannelSSHSocket::subscribe() {
  const std::weak_ptr<WebRtcDataChannelSSHSocket> weak = weak_from_this();
  incoming_.setOnCancel([weak] {
    if (const auto self = weak.lock()) (void)self->close();
  });
  channel_->setBufferedAmountLowThreshold(kWebRtcLowWaterMark);
  lowSubscription_ = channel_->bufferedAmountLow().listen([weak](const bool&) {
    if (const auto self = weak.lock()) self->wakeBufferWaiter();
  });
  messageSubscription_ = channel_->messages().listen(
      [weak](const std::string& bytes) {
        const auto self = weak.lock();
        if (self && !self->incoming_.isClosed()) self->incoming_.add(bytes);
      },
      [weak](std::exception_ptr error) {
        if (const auto self = weak.lock()) self->fail(std::move(error));
      },
      [weak] {
        if (const auto self = weak.lock()) self->remoteClosed();
      });
  stateSubscription_ = channel_->states().listen(
      [weak](const WebRtcDataChannelState& state) {
        const auto self = weak.lock();
        if (self && state == WebRtcDataChannelState::closed) self->remoteClosed();
      },
      [weak](std::exception_ptr error) {
        if (const auto self = weak.lock()) self->fail(std::move(error));
      },
      [weak] {
        if (const auto self = weak.lock()) self->remoteClosed();
      });
}

Future<void> WebRtcDataChannelSSHSocket::add(std::string bytes) {
  if (closing_) throw StateError(kSocketClosed);
  sendQueue_ = sendInPieces(sendQueue_, std::move(bytes)).start();
  return sendQueue_;
}

void WebRtcDataChannelSSHSocket::addError(std::exception_ptr error) { fail(std::move(error)); }

Task<void> WebRtcDataChannelSSHSocket::sendInPieces(Future<void> previous, std::string bytes) {
  const auto self = shared_from_this();
  // An earlier send's failure is already the socket's; this one raises it.
  co_await previous.settled();
  try {
    bool stoppedEarly = false;
    for (std::size_t offset = 0; offset < bytes.size();) {
      if (failure_) std::rethrow_exception(failure_);
      if (closing_) {
        stoppedEarly = true;
        break;
      }
      auto waiting = withTimeout(waitForCapacity(), kWebRtcSocketOperationLimit, "WebRTC send capacity");
      co_await std::move(waiting);
      if (failure_) std::rethrow_exception(failure_);
      if (closing_) {
        stoppedEarly = true;
        break;
      }
      const std::size_t size = std::min(kWebRtcMessageSize, bytes.size() - offset);
      auto sending =
          withTimeout(channel_->send(bytes.substr(offset, size)), kWebRtcSocketOperationLimit, "WebRTC send");
      co_await std::move(sending);
      offset += size;
    }
    if (stoppedEarly) throw StateError(kSocketClosed);
  } catch (...) {
    fail(std::current_exception());
    throw;
  }
}

Task<void> WebRtcDataChannelSSHSocket::waitForCapacity() {
  if (channel_->bufferedAmount() <= kWebRtcHighWaterMark) co_return;
  if (!capacityWaiter_) capacityWaiter_.emplace();
  const auto waiter = capacityWaiter_->future();
  // The channel may have drained between the event and this wait.
  if (channel_->bufferedAmount() <= kWebRtcLowWaterMark) wakeBufferWaiter();
  co_await waiter;
}

void WebRtcDataChannelSSHSocket::wakeBufferWaiter() {
  if (drainWaiter_ && channel_->bufferedAmount() == 0) {
    auto waiter = std::move(*drainWaiter_);
    drainWaiter_.reset();
    waiter.tryComplete();
  }
  if (channel_->bufferedAmount() > kWebRtcLowWaterMark || !capacityWaiter_) return;
  auto waiter = std::move(*capacityWaiter_);
  capacityWaiter_.reset();
  waiter.tryComplete();
}

Task<void> WebRtcDataChannelSSHSocket::flush() {
  auto tail = sendQueue_;
  co_await withTimeout(std::move(tail), kWebRtcSocketOperationLimit, "WebRTC flush");
}

void WebRtcDataChannelSSHSocket::remoteClosed() {
  if (closing_) return;
  // Later sends fail with this; the reader sees only the end of the stream.
  if (!failure_) failure_ = std::make_exception_ptr(StateError("WebRTC data channel closed."));
  (void)close();
}

void WebRtcDataChannelSSHSocket::fail(std::exception_ptr error) {
  if (failure_ || closing_) return;
  failure_ = error;
  if (capacityWaiter_) {
    auto waiter = std::move(*capacityWaiter_);
    capacityWaiter_.reset();
    waiter.tryCompleteError(error);
  }
  if (!incoming_.isClosed()) incoming_.addError(error);
  (void)close();
}

Future<void> WebRtcDataChannelSSHSocket::drain() {
  if (!drainWaiter_) drainWaiter_.emplace();
  const auto drained = drainWaiter_->future();
  // The low event now fires only once the channel holds nothing.
  channel_->setBufferedAmountLowThreshold(0);
  if (channel_->bufferedAmount() == 0) wakeBufferWaiter();
  return drained;
}

Future<void> WebRtcDataChannelSSHSocket::close() {
  if (!closing_) closing_ = runClose().start();
  return *closing_;
}

Task<void> WebRtcDataChannelSSHSocket::runClose() {
  const auto self = shared_from_this();
  if (capacityWaiter_) {
    auto waiter = std::move(*capacityWaiter_);
    capacityWaiter_.reset();
    waiter.tryCompleteError(std::make_exception_ptr(StateError("WebRTC socket closed.")));
  }
  co_await settleWithin(sendQueue_, kWebRtcSocketOperationLimit);
  // The stack drops what its channel still holds when the channel closes: a
  // refusal or the SSH server's last words would be lost. The channel
  // drains first, unless it already failed.
  if (!failure_ && channel_->bufferedAmount() > 0) {
    auto drained = drain();
    co_await settleWithin(drained, kWebRtcSocketOperationLimit);
  }
  messageSubscription_.reset();
  stateSubscription_.reset();
  lowSubscription_.reset();
  // The peer's close starts first: its close signal must go out before the
  // channel's own close ends the session without one.
  auto closingPeer = closePeer_ ? closePeer_() : Future<void>::fromValue();
  auto closingChannel = channel_->close().start();
  co_await settleWithin(closingChannel, kWebRtcSocketOperationLimit);
  co_await settleWithin(closingPeer, kWebRtcSocketOperationLimit);
  if (!incoming_.isClosed()) incoming_.close();
  doneCompleter_.tryComplete();
}

}  // namespace vessa
