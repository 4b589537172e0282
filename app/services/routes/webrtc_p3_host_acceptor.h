#pragma once

// The host side of the WebRTC route: answers the offers on the signalling
// bus that name this installation and the running QUIC endpoint's epoch and
// come from a device the host listener authorises, and hands out each data
// channel that opens as a byte socket for the listener to pipe to SSH.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/text/json.h"
#include "domain/routes/webrtc_p3_signal.h"
#include "services/connection/connection_diagnostics.h"
#include "services/routes/webrtc_stack.h"

namespace vessa {

class WebRtcDataChannelSSHSocket;
class WebRtcP3SignalBus;
class WebRtcPeerSession;

struct WebRtcP3Incoming {
  std::shared_ptr<WebRtcDataChannelSSHSocket> socket;
  // The offer's sender.
  std::string remoteInstallationId;
  std::string sessionId;
};

inline constexpr std::size_t kWebRtcMaxNegotiatingSessions = 8;
// A sender's dropped offers are recorded once in this long, with a count of
// those left out meanwhile.
inline constexpr Duration kWebRtcOfferDropRecordInterval = seconds(10);

struct WebRtcP3HostAcceptorOptions {
  WebRtcPeerFactory createPeer;
  // Whether this computer has a sound server the WebRTC stack can use.
  std::function<Future<bool>()> ensureHostAudio;
  std::vector<Json> iceServers;
  // One step for the connection diagnostics, under the sender's id.
  std::function<void(const std::string& hostKey, ConnectionDiagnosticResult result, ConnectionDiagnosticStage stage,
                     DiagnosticRecord record)>
      record;
};

// Main loop only.
class WebRtcP3HostAcceptor : public std::enable_shared_from_this<WebRtcP3HostAcceptor> {
 public:
  static std::shared_ptr<WebRtcP3HostAcceptor> create(std::string endpointEpoch, std::string installationId,
                                                      std::function<bool(const std::string&)> isAuthorized,
                                                      std::shared_ptr<WebRtcP3SignalBus> bus,
                                                      WebRtcP3HostAcceptorOptions options);
  ~WebRtcP3HostAcceptor();
  WebRtcP3HostAcceptor(const WebRtcP3HostAcceptor&) = delete;
  WebRtcP3HostAcceptor& operator=(const WebRtcP3HostAcceptor&) = delete;

  // Listens for offers; later calls do nothing.
  void start();
  // Every data channel that opened, as a socket; several listeners may listen.
  Stream<WebRtcP3Incoming> incoming() const { return incoming_.stream(); }
  // The one close: ends every negotiating session (with a close signal) and
  // the incoming stream; sockets already handed out are left alone.
  Future<void> close();

  const std::string& endpointEpoch() const { return endpointEpoch_; }
  bool isClosed() const { return closed_; }
  // Sessions between their creation and the hand-out of their socket.
  std::size_t negotiatingSessions() const { return sessions_.size(); }

 private:
  struct DropMemory {
    MonoTime recordedAt;
    int leftOut = 0;
  };

  WebRtcP3HostAcceptor(std::string endpointEpoch, std::string installationId,
                       std::function<bool(const std::string&)> isAuthorized, std::shared_ptr<WebRtcP3SignalBus> bus,
                       WebRtcP3HostAcceptorOptions options);
  void handleSignal(const WebRtcP3Signal& signal);
  std::optional<std::string> offerRejection(const WebRtcP3Signal& offer) const;
  void recordDrop(const WebRtcP3Signal& offer, const std::string& reason);
  void record(const WebRtcP3Signal& signal, ConnectionDiagnosticResult result, const std::string& detail,
              Json details = Json::object());
  Task<void> accept(WebRtcP3Signal offer);
  // Negotiating, or already handed out.
  bool isTaken(const std::string& sessionId) const;
  void rememberHandedOut(const std::string& sessionId);
  Task<void> runClose();

  std::string endpointEpoch_;
  std::string installationId_;
  std::function<bool(const std::string&)> isAuthorized_;
  std::shared_ptr<WebRtcP3SignalBus> bus_;
  WebRtcP3HostAcceptorOptions options_;
  StreamController<WebRtcP3Incoming> incoming_;
  std::map<std::string, std::shared_ptr<WebRtcPeerSession>> sessions_;
  std::map<std::string, DropMemory> drops_;
  std::deque<std::string> handedOut_;
  std::optional<StreamSubscription> signalSubscription_;
  std::optional<Future<void>> closing_;
  bool closed_ = false;
};

}  // namespace vessa
