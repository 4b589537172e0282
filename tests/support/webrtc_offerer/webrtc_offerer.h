#pragma once

// A stand-in for the offering side of the WebRTC route, which on this
// platform only the apps of other platforms play: it offers a data channel
// "ssh" to a host over a signal channel, trades ICE candidates with it, and
// once the channel is open carries the app-auth handshake and then SSH over
// it. Raw webrtcbin (support/webrtc_offerer/webrtc_bin_peer.h). Time limits
// run on the loop's clock: a test on a virtual clock moves it along with
// real time (support/real_time_run.h). Main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/cancellation.h"
#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/routes/webrtc_p3_signal.h"
#include "services/reachable/app_auth_connect.h"

namespace vessa {
class WebRtcP3SignalBus;
}

namespace vessa::test {

class WebRtcBinChannel;
class WebRtcBinPeer;

// How the offerer reaches the host: what it sends and every signal it hears
// (its own included or not); it picks those of its session itself.
struct WebRtcOfferSignalling {
  std::function<Task<void>(WebRtcP3Signal)> send;
  Stream<WebRtcP3Signal> received;
};
// Over a signal bus as the app's presence service carries it.
WebRtcOfferSignalling signallingOver(std::shared_ptr<WebRtcP3SignalBus> bus);

// What the tests vary about an offer; the defaults behave as a well-made
// offering app does.
struct WebRtcOfferBehaviour {
  // A fresh random one when none.
  std::optional<std::string> sessionId;
  // The pump sends text messages instead of binary ones.
  bool textFrames = false;
  // No candidate of this side is sent, and none of the host's is applied:
  // with either, the checks of one side would teach the other its address
  // and the channel would open anyway.
  bool withholdCandidates = false;
  // Every local candidate goes out (once gathering completed) before the offer.
  bool candidatesBeforeOffer = false;
  // The offer goes out twice under the same session id.
  bool repeatOffer = false;
  Duration answerLimit = seconds(15);
  // From the answer on.
  Duration openLimit = seconds(15);
};

enum class WebRtcOfferFailure { noAnswer, notOpened, closedByHost, signalRefused, negotiationFailed };
// "no-answer", "not-opened", "closed-by-host", "signal-refused", "negotiation-failed".
std::string_view webRtcOfferFailureName(WebRtcOfferFailure failure);

struct WebRtcOfferOutcome {
  std::string sessionId;
  // None when the channel opened.
  std::optional<WebRtcOfferFailure> failure;
  std::string detail;

  bool opened() const { return !failure; }
};

// One offer, then the one channel it opens. Main loop only.
class WebRtcTestOfferer {
 public:
  WebRtcTestOfferer(std::string ownInstallationId, WebRtcOfferSignalling signalling);
  // Closes without a close signal.
  ~WebRtcTestOfferer();
  WebRtcTestOfferer(const WebRtcTestOfferer&) = delete;
  WebRtcTestOfferer& operator=(const WebRtcTestOfferer&) = delete;

  // Offers to the host under its endpoint epoch and waits until the channel
  // opened or the offer failed. StateError for a second offer; PlatformError
  // when webrtcbin is missing.
  Task<WebRtcOfferOutcome> offer(std::string hostInstallationId, std::string endpointEpoch,
                                 WebRtcOfferBehaviour behaviour = {});

  // The open channel; StateError before it opened.
  std::shared_ptr<WebRtcBinChannel> channel() const;
  // The app-auth handshake as the client, over the open channel, with
  // ingress "webrtc", this offerer's installation and the offer's host and
  // epoch filled in. The fd carrying SSH bytes, owned by the caller; fails as
  // authenticateAppAuthSocket does. Once per channel.
  Task<int> runHandshake(AppAuthClientRequest request, CancellationToken cancel = {});
  // Listens on 127.0.0.1 at a port the system picks and carries the first
  // connection's bytes to and from `sshFd` (taken over). The port.
  int exposeOnLoopback(int sshFd);
  // Sends a close signal when an offer went out, and closes the channel,
  // the peer and whatever carries its bytes. Later calls do nothing.
  Task<void> close();

  // Completes when the host sent a close signal for the session.
  Future<void> closedByHost() const;
  const std::string& sessionId() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa::test
