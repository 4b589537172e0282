/*
 * Stands in for the peer connection and data channel interfaces, so a test plays the network and
 * the far side by hand. What the code under test calls is recorded in public vectors and counters.
 * Events go the other way: methods such as become, receive, drainTo and gather push into stream
 * controllers whose streams that code listens to. RecordingBus does the same for signalling,
 * around a real bus whose outgoing payloads are parsed back into signals and kept.
 */
#pragma once

// A WebRTC stack whose every state a test sets: what a real stack reaches
// only by chance (a channel holding 2 MiB, a data channel that never opens,
// a stalled answer) is one call here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "services/routes/broadcast_sender.h"
#include "services/routes/webrtc_p3_signal_bus.h"
#include "services/routes/webrtc_stack.h"

namespace vessa::test {

// The public fields are plain: writing one changes what the getters answer but tells no listener.
// A test that needs the event goes through become or drainTo.
class ScriptedDataChannel final : public WebRtcStackDataChannel {
 public:
  std::optional<WebRtcDataChannelState> currentState = WebRtcDataChannelState::connecting;
  std::uint64_t buffered = 0;
  // Whatever the code under test set last. Until then it is 0, so drainTo fires only for an empty
  // buffer.
  std::uint64_t threshold = 0;
  // Sent bytes stay buffered until drainTo(); false: they leave at once.
  bool holdSent = false;
  std::vector<std::string> sent;
  // Each sent message as it leaves, for a test that plays the other side.
  std::function<void(const std::string&)> onSent;
  int closeCalls = 0;

  std::optional<WebRtcDataChannelState> state() const override { return currentState; }
  Stream<WebRtcDataChannelState> stateChanges() override { return states_.stream(); }
  Stream<WebRtcChannelMessage> messages() override { return messages_.stream(); }
  std::uint64_t bufferedAmount() const override { return buffered; }
  void setBufferedAmountLowThreshold(std::uint64_t bytes) override { threshold = bytes; }
  Stream<bool> bufferedAmountLow() override { return low_.stream(); }
  Task<void> send(std::string bytes) override {
    // An empty state differs from open too, so it also refuses the send. Nothing is recorded or
    // counted as buffered then.
    if (currentState != WebRtcDataChannelState::open) throw StateError("channel not open");
    // The size is read here because the next line moves the bytes away.
    if (holdSent) buffered += bytes.size();
    sent.push_back(std::move(bytes));
    // The reference points into sent and holds only until another message is stored, so a callback
    // that needs the bytes later must copy them.
    if (onSent) onSent(sent.back());
    co_return;
  }
  Task<void> close() override {
    ++closeCalls;
    become(WebRtcDataChannelState::closed);
    // Allows a second close: the call is counted again, but the message stream is closed once and
    // become sends no second event.
    if (!messages_.isClosed()) messages_.close();
    co_return;
  }

  void become(WebRtcDataChannelState state) {
    // Repeating a state is silent. On a real change the field is set before the event, so a
    // listener that asks state() gets the new value.
    if (currentState == state) return;
    currentState = state;
    states_.add(state);
  }
  void receive(std::string bytes, bool text = false) { messages_.add(WebRtcChannelMessage{std::move(bytes), text}); }
  // The channel's buffer drained to `bytes`; the stack fires its event when
  // that is at or below the threshold.
  void drainTo(std::uint64_t bytes) {
    // Set before the event, so a woken listener reads the new amount. With a threshold of 1000,
    // drainTo(1000) fires and drainTo(1001) does not; no earlier higher amount is needed.
    buffered = bytes;
    if (buffered <= threshold) low_.add(true);
  }
  std::string sentBytes() const {
    std::string all;
    for (const auto& message : sent) all += message;
    return all;
  }

 private:
  StreamController<WebRtcDataChannelState> states_ = StreamController<WebRtcDataChannelState>::broadcast(true);
  StreamController<WebRtcChannelMessage> messages_{false, true};
  StreamController<bool> low_ = StreamController<bool>::broadcast(true);
};

class ScriptedPeer final : public WebRtcStackPeer {
 public:
  std::vector<WebRtcSessionDescription> remoteDescriptions;
  std::vector<WebRtcSessionDescription> localDescriptions;
  std::vector<std::string> addedCandidates;
  std::string answerSdp = "v=0 answer";
  // While set, createAnswer waits for it.
  std::optional<Completer<void>> holdAnswer;
  // While set, setRemoteDescription fails with this text and records nothing.
  std::optional<std::string> failRemoteDescription;
  int closeCalls = 0;
  int disposeCalls = 0;

  Task<void> setRemoteDescription(WebRtcSessionDescription description) override {
    if (failRemoteDescription) throw StateError(*failRemoteDescription);
    remoteDescriptions.push_back(std::move(description));
    co_return;
  }
  Task<void> setLocalDescription(WebRtcSessionDescription description) override {
    localDescriptions.push_back(std::move(description));
    co_return;
  }
  Task<WebRtcSessionDescription> createAnswer() override {
    if (holdAnswer) {
      // Copied into a local, so the wait does not reach through holdAnswer, which a test may reset
      // meanwhile.
      const auto held = holdAnswer->future();
      co_await held;
    }
    // answerSdp is read after the wait, so a test can still change it while the answer is held.
    co_return WebRtcSessionDescription{"answer", answerSdp};
  }
  Task<void> addIceCandidate(WebRtcIceCandidate candidate) override {
    addedCandidates.push_back(candidate.candidate);
    co_return;
  }
  Task<void> close() override {
    // Closing emits no connection state; a test that wants one calls connection().
    ++closeCalls;
    co_return;
  }
  Task<void> dispose() override {
    ++disposeCalls;
    co_return;
  }
  Stream<WebRtcIceCandidate> localCandidates() override { return candidates_.stream(); }
  Stream<WebRtcIceConnectionState> iceConnectionStates() override { return ice_.stream(); }
  Stream<WebRtcPeerConnectionState> connectionStates() override { return connection_.stream(); }
  Stream<std::shared_ptr<WebRtcStackDataChannel>> dataChannels() override { return channels_.stream(); }

  void gather(std::string candidate, std::int64_t line = 0) {
    candidates_.add(WebRtcIceCandidate{std::move(candidate), std::nullopt, line});
  }
  void connection(WebRtcPeerConnectionState state) { connection_.add(state); }
  // The other side's data channel, announced.
  std::shared_ptr<ScriptedDataChannel> announceChannel() {
    // The listener and the test share this one object. It starts as connecting, so sends fail
    // until the test calls become(open).
    auto channel = std::make_shared<ScriptedDataChannel>();
    channels_.add(channel);
    return channel;
  }

 private:
  StreamController<WebRtcIceCandidate> candidates_{false, true};
  StreamController<WebRtcIceConnectionState> ice_{false, true};
  StreamController<WebRtcPeerConnectionState> connection_{false, true};
  StreamController<std::shared_ptr<WebRtcStackDataChannel>> channels_{false, true};
};

// A signal bus whose broadcasts are kept for the test; the test delivers
// the other side's signals.
struct RecordingBus {
  std::shared_ptr<WebRtcP3SignalBus> bus = std::make_shared<WebRtcP3SignalBus>();
  std::shared_ptr<std::vector<WebRtcP3Signal>> sent = std::make_shared<std::vector<WebRtcP3Signal>>();

  RecordingBus() {
    // The sender captures the shared vector, not this, so it stays valid if the struct is copied
    // or goes away before the bus.
    auto kept = sent;
    auto sender = std::make_shared<const BroadcastSender>([kept](Json payload) -> Task<bool> {
      // A payload that does not parse is left out of the record, yet the broadcast still reports
      // success.
      if (auto signal = WebRtcP3Signal::tryParse(payload)) kept->push_back(*signal);
      co_return true;
    });
    bus->attach(sender);
  }
  void deliver(const WebRtcP3Signal& signal) const { bus->receive(signal.toJson()); }
  std::vector<WebRtcP3Signal> sentOf(WebRtcP3SignalKind kind) const {
    std::vector<WebRtcP3Signal> found;
    for (const auto& signal : *sent) {
      if (signal.kind == kind) found.push_back(signal);
    }
    return found;
  }
};

}  // namespace vessa::test
