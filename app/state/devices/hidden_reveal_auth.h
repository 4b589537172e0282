#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/instant.h"
#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// Another device of the account asks this one to approve showing hidden
// sessions there. Its device name is what the request says and is only
// ever shown, never trusted.
struct HiddenRevealIncoming {
  std::string requestId;
  std::optional<std::string> fromDeviceName;
  Instant expiresAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  bool operator==(const HiddenRevealIncoming&) const = default;
};

// Sends the answer ("approve" or "decline") to the requesting device; true
// once it was delivered. The devices' signalling has no channel for it yet,
// so the default delivers nothing.
using HiddenRevealReply = std::function<Task<bool>(std::string requestId, bool approve)>;
extern const Provider<const HiddenRevealReply> hiddenRevealReplyProvider;

// Verifies the user on this device; the desktop's polkit dialog by default.
using LocalVerification = std::function<Task<bool>()>;
extern const Provider<const LocalVerification> localVerificationProvider;

// The pending incoming request, or none. Approving needs the user verified
// on this device and the answer delivered; anything less approves nothing.
class HiddenRevealAuth : public Notifier<std::optional<HiddenRevealIncoming>> {
 public:
  std::optional<HiddenRevealIncoming> build() override { return std::nullopt; }
  // A request that arrived; one already answered here is dropped.
  void receive(HiddenRevealIncoming incoming);
  // Each answers the request the user saw, by its id: a newer one that
  // arrived meanwhile stays pending. Approving is false, approving nothing,
  // when that request is no longer the pending one or has expired, the user
  // was not verified, or the answer was not delivered.
  Task<bool> approveIncoming(std::string requestId);
  Task<void> declineIncoming(std::string requestId);

 private:
  bool expired(const HiddenRevealIncoming& incoming) const;
  std::set<std::string> answered_;
};
extern const NotifierProvider<HiddenRevealAuth> hiddenRevealAuthProvider;

}  // namespace vessa
