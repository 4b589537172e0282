#include "state/devices/hidden_reveal_auth.h"

#include "core/event_loop.h"
#include "services/devices/local_verification.h"

namespace vessa {

const Provider<const HiddenRevealReply> hiddenRevealReplyProvider("hiddenRevealReply", [](Ref) {
  return std::make_shared<const HiddenRevealReply>([](std::string, bool) -> Task<bool> { co_return false; });
});

const Provider<const LocalVerification> localVerificationProvider("localVerification", [](Ref) {
  return std::make_shared<const LocalVerification>([] { return authenticateLocal(); });
});

const NotifierProvider<HiddenRevealAuth> hiddenRevealAuthProvider("hiddenRevealAuth");

void HiddenRevealAuth::receive(HiddenRevealIncoming incoming) {
  if (answered_.contains(incoming.requestId)) return;
  setState(std::move(incoming));
}

bool HiddenRevealAuth::expired(const HiddenRevealIncoming& incoming) const {
  return EventLoop::current().clock().now() >= incoming.expiresAt;
}

Task<bool> HiddenRevealAuth::approveIncoming(std::string requestId) {
  const auto asked = state();
  if (!asked || asked->requestId != requestId) co_return false;
  if (expired(*asked)) {
    setState(std::nullopt);
    co_return false;
  }
  const auto verify = ref().read(localVerificationProvider);
  const auto reply = ref().read(hiddenRevealReplyProvider);
  const bool verified = co_await (*verify)();
  if (!verified) co_return false;
  // The dialog may have stood open past the expiry or been replaced.
  const auto current = state();
  if (!current || current->requestId != requestId) co_return false;
  setState(std::nullopt);
  if (expired(*current)) co_return false;
  answered_.insert(requestId);
  co_return co_await (*reply)(requestId, true);
}

Task<void> HiddenRevealAuth::declineIncoming(std::string requestId) {
  answered_.insert(requestId);
  const auto current = state();
  if (current && current->requestId == requestId) setState(std::nullopt);
  const auto reply = ref().read(hiddenRevealReplyProvider);
  co_await (*reply)(std::move(requestId), false);
}

}  // namespace vessa
