#pragma once

// A raw webrtcbin peer connection for the test offerer and its test's
// answering side: no ICE servers, one bundle, no media. webrtcbin works on
// threads of its own; every event it raises is posted to the main loop
// before it reaches the streams and completions here. Main loop only.

#include <cstdint>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"

namespace vessa::test {

struct WebRtcBinCandidate {
  std::int64_t mLineIndex = 0;
  std::string candidate;
};

// One message as it arrived or leaves: binary bytes, or a text message's UTF-8.
struct WebRtcBinMessage {
  std::string bytes;
  bool text = false;

  bool operator==(const WebRtcBinMessage&) const = default;
};

// A data channel of a WebRtcBinPeer, created or announced.
class WebRtcBinChannel {
 public:
  // Takes over one reference to `channel` (a GstWebRTCDataChannel).
  explicit WebRtcBinChannel(void* channel);
  ~WebRtcBinChannel();
  WebRtcBinChannel(const WebRtcBinChannel&) = delete;
  WebRtcBinChannel& operator=(const WebRtcBinChannel&) = delete;

  std::string label() const;
  bool ordered() const;
  bool isOpen() const;
  // Completes when the channel opens; fails with a StateError when it
  // closes or fails first.
  Future<void> opened() const;
  // Completes once the channel closed, whoever closed it.
  Future<void> closed() const;
  // Received messages in order, held until the one listener listens; ends
  // when the channel closes.
  Stream<WebRtcBinMessage> messages() const;
  // StateError when the channel refuses the message.
  void send(const WebRtcBinMessage& message);
  std::uint64_t bufferedAmount() const;
  // Completes once the bytes queued in the channel fell to `bytes` or below,
  // or the channel closed.
  Future<void> drainedTo(std::uint64_t bytes);
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class WebRtcBinPeer {
 public:
  // PlatformError when GStreamer or its webrtcbin is missing or the
  // pipeline does not start.
  WebRtcBinPeer();
  // Stops the pipeline: nothing of it is posted afterwards.
  ~WebRtcBinPeer();
  WebRtcBinPeer(const WebRtcBinPeer&) = delete;
  WebRtcBinPeer& operator=(const WebRtcBinPeer&) = delete;

  // An ordered, reliable channel, negotiated in band.
  std::shared_ptr<WebRtcBinChannel> createDataChannel(const std::string& label);
  // SDP texts; StateError when webrtcbin refuses.
  Task<std::string> createOffer();
  Task<std::string> createAnswer();
  // `type` is "offer" or "answer". FormatError for SDP that does not parse.
  Task<void> setLocalDescription(std::string type, std::string sdp);
  Task<void> setRemoteDescription(std::string type, std::string sdp);
  void addIceCandidate(const WebRtcBinCandidate& candidate);

  // Each holds its events until its one listener listens.
  Stream<WebRtcBinCandidate> localCandidates() const;
  // The channels the other side opened.
  Stream<std::shared_ptr<WebRtcBinChannel>> remoteChannels() const;
  // Completes when ICE gathering completed.
  Future<void> gatheringComplete() const;
  // Completes when the connection failed or closed.
  Future<void> connectionFailed() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa::test
