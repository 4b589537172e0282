#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "domain/devices/hidden_reveal_signal.h"

namespace vessa {

enum class HiddenRevealOutcome { approved, rejected, declined, timedOut, unavailable, rateLimited, failed };

// Another device of the account asks this one to approve showing hidden
// sessions there. Its device name is what the request says and is only
// ever shown, never trusted.
struct HiddenRevealIncoming {
  HiddenRevealSignal signal;
  Instant expiresAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  bool operator==(const HiddenRevealIncoming&) const = default;
};

// Another device the user can ask.
struct HiddenRevealPeer {
  std::string installationId;
  std::string name;
  std::string platform;
  bool online = false;
  std::optional<Instant> lastSeenAt;
  bool operator==(const HiddenRevealPeer&) const = default;
};

// Proving it is the user before hidden sessions show: on this device, by
// another device's approval, or by a mailed code. The state is the request
// of another device waiting for this one's approval, or none.
class HiddenRevealAuth : public Notifier<std::optional<HiddenRevealIncoming>> {
 public:
  std::optional<HiddenRevealIncoming> build() override;

  Task<bool> localAuthAvailable();
  Task<HiddenRevealOutcome> verifyOnThisDevice();
  // Asks the device and waits up to 120 s, repeating the request every 8 s;
  // a newer request ends this one with `failed`.
  Task<HiddenRevealOutcome> requestFrom(HiddenRevealPeer peer);
  void cancelRequest() { settle(HiddenRevealOutcome::timedOut); }

  // Each answers the request the user saw, by its id: a newer one that
  // arrived meanwhile stays pending. Approving needs the user verified here
  // and the request still live; a failed check keeps it shown.
  Task<bool> approveIncoming(std::string requestId);
  Task<void> declineIncoming(std::string requestId);

  Task<HiddenRevealOutcome> sendEmailCode();
  Task<HiddenRevealOutcome> verifyEmailCode(std::string code);

  // A signal from the bus, once this installation's id is known.
  void receiveSignal(const HiddenRevealSignal& signal, const std::string& ownId);

 private:
  void settle(HiddenRevealOutcome outcome);
  void clearIncoming();
  Task<void> replyToIncoming(HiddenRevealSignal request, HiddenRevealSignalKind kind);

  StreamSubscription signals_;
  Timer incomingExpiry_;
  Timer rebroadcastTimer_;
  Timer requestTimer_;
  // Never shown again while the application runs.
  std::set<std::string> answered_;
  // The requests shown, so that one replaced meanwhile can still be declined.
  std::map<std::string, HiddenRevealSignal> seen_;
  std::optional<std::string> pendingRequestId_;
  std::optional<std::string> askedDevice_;
  std::optional<Instant> requestStartedAt_;
  std::optional<Completer<HiddenRevealOutcome>> outcome_;
};
extern const NotifierProvider<HiddenRevealAuth> hiddenRevealAuthProvider;

// The account's other live devices, online ones first, then the most
// recently seen.
Stream<std::vector<HiddenRevealPeer>> watchHiddenRevealPeers(Ref ref);
extern const StreamProvider<std::vector<HiddenRevealPeer>> hiddenRevealPeersProvider;

// Online first; then by last sighting, newest first; never seen last.
void sortHiddenRevealPeers(std::vector<HiddenRevealPeer>& peers);

}  // namespace vessa
