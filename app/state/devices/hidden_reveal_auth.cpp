/*
 * Confirms a reveal in one of three ways: authentication on this device, approval by another
 * device of the account, or a mailed code. For the second way this notifier plays both sides over
 * one signal bus. As the asker it holds a single pending request, which an answer, a timer, a
 * newer request or disposal ends through settle. As the one asked it keeps the incoming request as
 * its state until that is answered or expires. Request ids tie the two sides together, and repeats
 * of a request reuse its id.
 */
#include "state/devices/hidden_reveal_auth.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/backend_refusal.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/devices/biometric_gate.h"
#include "state/routes/device_routes.h"
#include "state/routes/hidden_reveal_signal_bus.h"

namespace vessa {

namespace {

constexpr Duration kRebroadcastInterval = seconds(8);
constexpr Duration kRequestLimit = seconds(120);

Instant now() { return EventLoop::current().clock().now(); }

// The exact moment of expiry still counts as in time.
bool expired(const HiddenRevealIncoming& incoming) { return now() > incoming.expiresAt; }

// Finding the own id takes a wait, so the signal is taken by value: the listener's reference need
// not outlive it.
Task<void> handleSignal(Ref ref, HiddenRevealSignal signal) {
  const std::string ownId = co_await ref.read(databaseProvider)->installationId();
  if (!ref.mounted()) co_return;
  ref.read(hiddenRevealAuthProvider.notifier())->receiveSignal(signal, ownId);
}

Task<std::optional<std::string>> ownDeviceName(std::shared_ptr<AppDatabase> database, std::string ownId) {
  const std::vector<AccountDeviceRow> rows = co_await database->currentDevices();
  for (const auto& row : rows) {
    if (row.installationId == ownId) co_return row.name;
  }
  co_return std::nullopt;
}

Task<void> peersOf(std::shared_ptr<AppDatabase> database, std::shared_ptr<const DeviceRoutes> routes,
                   StreamEmitter<std::vector<HiddenRevealPeer>> out) {
  const std::string ownId = co_await database->installationId();
  StreamIterator<std::vector<AccountDeviceRow>> rows(database->watchDevices());
  while (co_await rows.moveNext()) {
    if (out.isStopped()) co_return;
    std::vector<HiddenRevealPeer> peers;
    for (const auto& row : rows.current()) {
      // This device and revoked ones are not offered as peers.
      if (row.installationId == ownId || row.revokedAt) continue;
      peers.push_back({row.installationId, row.name, row.platform,
                       routes->isLive && routes->tracks(row.installationId), row.lastSeenAt});
    }
    sortHiddenRevealPeers(peers);
    out.emit(std::move(peers));
  }
}

}  // namespace

const NotifierProvider<HiddenRevealAuth> hiddenRevealAuthProvider("hiddenRevealAuth");

std::optional<HiddenRevealIncoming> HiddenRevealAuth::build() {
  const auto bus = ref().watch(hiddenRevealSignalBusProvider);
  signals_ = bus->signals().listen([ref = ref()](const HiddenRevealSignal& signal) {
    spawn(handleSignal(ref, signal), "hidden reveal signal");
  });
  ref().onDispose([this] {
    signals_ = {};
    incomingExpiry_.cancel();
    // Completes a request that is still pending; without this the coroutine waiting in requestFrom
    // would have nothing left to resume it.
    settle(HiddenRevealOutcome::failed);
  });
  return std::nullopt;
}

void HiddenRevealAuth::receiveSignal(const HiddenRevealSignal& signal, const std::string& ownId) {
  const Instant at = now();
  // Answers to the own pending request are tried first, and only a signal that matches neither an
  // approval nor a decline can open a prompt.
  if (askedDevice_ &&
      hiddenRevealApprovalAccepted(*askedDevice_, ownId, at, pendingRequestId_, requestStartedAt_, signal)) {
    settle(HiddenRevealOutcome::approved);
    return;
  }
  if (askedDevice_ && hiddenRevealDeclineMatches(*askedDevice_, ownId, pendingRequestId_, signal)) {
    settle(HiddenRevealOutcome::declined);
    return;
  }
  // The asker repeats its request every 8 s under the same id, so without answered_ a prompt would
  // come back after it was answered.
  if (answered_.contains(signal.request_id) || !shouldPromptForHiddenReveal(ownId, at, signal)) return;
  HiddenRevealIncoming incoming{signal, hiddenRevealRequestExpiresAt(signal.issued_at_ms)};
  // Kept apart from the state so that declineIncoming can still find the request once the prompt
  // has expired or been replaced.
  seen_[signal.request_id] = signal;
  // Never negative, so a request already at its end expires at once. A repeat carries a newer
  // issue time, and the expiry moves on with it.
  const Duration left = std::max(Duration(0), Duration(incoming.expiresAt.microsecondsSinceEpoch() -
                                                        at.microsecondsSinceEpoch()));
  incomingExpiry_ = Timer::oneShot(left, [this] { clearIncoming(); });
  setState(std::move(incoming));
}

// The fields are reset along with the timers, so a late answer no longer matches a request.
// Calling it with nothing pending is harmless, as outcome_ is then empty.
void HiddenRevealAuth::settle(HiddenRevealOutcome outcome) {
  rebroadcastTimer_.cancel();
  requestTimer_.cancel();
  pendingRequestId_.reset();
  askedDevice_.reset();
  requestStartedAt_.reset();
  if (outcome_) outcome_->tryComplete(outcome);
  outcome_.reset();
}

void HiddenRevealAuth::clearIncoming() {
  incomingExpiry_.cancel();
  setState(std::nullopt);
}

Task<bool> HiddenRevealAuth::localAuthAvailable() { co_return ref().read(biometricGateProvider)->localAuthAvailable(); }

Task<HiddenRevealOutcome> HiddenRevealAuth::verifyOnThisDevice() {
  const auto gate = ref().read(biometricGateProvider);
  // Separates a device that cannot authenticate from a user who failed or refused, which gives
  // rejected.
  if (!gate->localAuthAvailable()) co_return HiddenRevealOutcome::unavailable;
  const bool verified = co_await gate->authenticateLocal(true);
  co_return verified ? HiddenRevealOutcome::approved : HiddenRevealOutcome::rejected;
}

Task<HiddenRevealOutcome> HiddenRevealAuth::requestFrom(HiddenRevealPeer peer) {
  const Ref ref = this->ref();
  const auto bus = ref.read(hiddenRevealSignalBusProvider);
  if (!bus->hasSender()) co_return HiddenRevealOutcome::unavailable;
  const auto database = ref.read(databaseProvider);
  const std::string ownId = co_await database->installationId();
  std::optional<std::string> ownName = co_await ownDeviceName(database, ownId);
  if (!ref.mounted()) co_return HiddenRevealOutcome::failed;
  // Ends an older request first, as only one can be pending. No co_await lies between here and
  // storing the new completer, so the fields describe a single request.
  settle(HiddenRevealOutcome::failed);
  const std::string requestId = hiddenRevealRequestId();
  pendingRequestId_ = requestId;
  askedDevice_ = peer.installationId;
  requestStartedAt_ = now();
  // The local completer stays usable after settle resets outcome_, which may happen while the
  // request is still being sent.
  const Completer<HiddenRevealOutcome> outcome;
  outcome_ = outcome;
  HiddenRevealSignal request{HiddenRevealSignalKind::request, requestId, ownId, peer.installationId,
                             now().millisecondsSinceEpoch(), ownName};
  const bool accepted = co_await bus->send(request);
  // During the send the request may have been answered or replaced by another; its timers must not
  // start then.
  if (ref.mounted() && pendingRequestId_ == requestId) {
    if (!accepted) {
      settle(HiddenRevealOutcome::unavailable);
    } else {
      // The lambda owns a copy of the request and renews only the issue time, so the other device
      // sees the same request with a fresh age.
      rebroadcastTimer_ = Timer::periodic(kRebroadcastInterval, [bus, request]() mutable {
        request.issued_at_ms = now().millisecondsSinceEpoch();
        spawn(bus->send(request), "hidden reveal request repeated");
      });
      requestTimer_ = Timer::oneShot(kRequestLimit, [this] { settle(HiddenRevealOutcome::timedOut); });
    }
  }
  co_return co_await outcome.future();
}

Task<void> HiddenRevealAuth::replyToIncoming(HiddenRevealSignal request, HiddenRevealSignalKind kind) {
  const auto bus = ref().read(hiddenRevealSignalBusProvider);
  // Sender and receiver swap places, while the request id stays the same so that the asker can
  // match the reply.
  HiddenRevealSignal reply{kind, request.request_id, request.to_installation_id, request.from_installation_id,
                           now().millisecondsSinceEpoch(), std::nullopt};
  co_await bus->send(std::move(reply));
}

Task<bool> HiddenRevealAuth::approveIncoming(std::string requestId) {
  const Ref ref = this->ref();
  const auto asked = state();
  if (!asked || asked->signal.request_id != requestId) co_return false;
  if (expired(*asked)) {
    clearIncoming();
    co_return false;
  }
  const auto gate = ref.read(biometricGateProvider);
  const bool verified = co_await gate->authenticateLocal(true);
  if (!verified || !ref.mounted()) co_return false;
  // The dialog may have stood open past the expiry or been replaced.
  const auto current = state();
  if (!current || current->signal.request_id != requestId || expired(*current)) {
    clearIncoming();
    co_return false;
  }
  // Recorded before the reply goes out, so a repeat arriving during the send does not prompt
  // again.
  answered_.insert(requestId);
  clearIncoming();
  co_await replyToIncoming(current->signal, HiddenRevealSignalKind::approve);
  co_return true;
}

Task<void> HiddenRevealAuth::declineIncoming(std::string requestId) {
  // Looked up in seen_ and not in the state, so a decline can be sent even when the request is no
  // longer the one shown.
  const auto found = seen_.find(requestId);
  if (found == seen_.end() || answered_.contains(requestId)) co_return;
  const HiddenRevealSignal request = found->second;
  answered_.insert(requestId);
  const auto current = state();
  // Another request may be showing by now, and that one has to stay.
  if (current && current->signal.request_id == requestId) clearIncoming();
  co_await replyToIncoming(request, HiddenRevealSignalKind::decline);
}

Task<HiddenRevealOutcome> HiddenRevealAuth::sendEmailCode() {
  const Ref ref = this->ref();
  std::exception_ptr failure;
  try {
    const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
    if (!client->currentSession()) co_return HiddenRevealOutcome::unavailable;
    co_await client->reauthenticate();
    // Here approved means only that the code was requested without an error; verifyEmailCode
    // decides about the reveal.
    co_return HiddenRevealOutcome::approved;
  } catch (...) {
    failure = std::current_exception();
  }
  // HTTP status 429 means too many requests. It gets its own outcome and is not logged as a
  // failure.
  if (const auto* refused = errorAs<AuthApiError>(failure); refused != nullptr && refused->status() == 429) {
    co_return HiddenRevealOutcome::rateLimited;
  }
  logFailure("hidden-reveal", "the code was not sent", failure);
  co_return HiddenRevealOutcome::failed;
}

Task<HiddenRevealOutcome> HiddenRevealAuth::verifyEmailCode(std::string code) {
  const Ref ref = this->ref();
  std::exception_ptr failure;
  try {
    const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
    Json params = Json::object();
    params["code"] = std::move(code);
    const Json answer = co_await client->rpc("verify_reveal_code", std::move(params));
    // Only a JSON true approves; another answer counts as rejected.
    co_return answer == true ? HiddenRevealOutcome::approved : HiddenRevealOutcome::rejected;
  } catch (...) {
    failure = std::current_exception();
  }
  // A wrong or expired code can also come as a backend error. That is the user's result, not a
  // fault, so it is not logged.
  if (backendRefusalOf(failure) == BackendRefusal::invalidOrExpiredCode) co_return HiddenRevealOutcome::rejected;
  logFailure("hidden-reveal", "the code was not checked", failure);
  co_return HiddenRevealOutcome::failed;
}

// Online peers come first, then those with a last-seen time, newest first. With A online, B last
// seen at 10:00 and C at 11:00, the order is A, C, B. Equal peers keep their order.
void sortHiddenRevealPeers(std::vector<HiddenRevealPeer>& peers) {
  std::stable_sort(peers.begin(), peers.end(), [](const HiddenRevealPeer& a, const HiddenRevealPeer& b) {
    if (a.online != b.online) return a.online;
    if (a.lastSeenAt.has_value() != b.lastSeenAt.has_value()) return a.lastSeenAt.has_value();
    // Neither peer has a time here, so they count as equal; this also guards the dereference
    // below.
    if (!a.lastSeenAt) return false;
    return a.lastSeenAt->microsecondsSinceEpoch() > b.lastSeenAt->microsecondsSinceEpoch();
  });
}

Stream<std::vector<HiddenRevealPeer>> watchHiddenRevealPeers(Ref ref) {
  auto database = ref.watch(databaseProvider);
  // peersOf keeps the routes object it was given, so the provider is watched in order to start a
  // new stream when the routes change.
  auto routes = ref.watch(deviceRoutesProvider);
  return Stream<std::vector<HiddenRevealPeer>>::generate(
      [database, routes](StreamEmitter<std::vector<HiddenRevealPeer>> out) { return peersOf(database, routes, out); });
}

const StreamProvider<std::vector<HiddenRevealPeer>> hiddenRevealPeersProvider("hiddenRevealPeers",
                                                                               watchHiddenRevealPeers,
                                                                               {.autoDispose = true});

}  // namespace vessa
