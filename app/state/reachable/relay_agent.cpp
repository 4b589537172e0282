#include "state/reachable/relay_agent.h"

#include <unistd.h>

#include <exception>
#include <utility>

#include "core/async/async.h"
#include "core/async/stream.h"
#include "core/base/log.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "services/connection/backoff.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/backend_client/relay_http_client_provider.h"
#include "state/reachable/reachable_listener_provider.h"

namespace vessa {

namespace {

constexpr const char* kArea = "relay-agent";

// Closes the relay opens at once, or that mean another agent holds the
// installation: retrying soon would only meet them again.
bool endsBadly(std::optional<int> code) {
  return code && (*code == kRelayCloseSuspended || *code == kRelayClosePolicyUnavailable || *code == 4409 ||
                  *code == 4429);
}

void closeSocket(WebSocketChannel& socket, std::optional<int> code = std::nullopt,
                 std::optional<std::string> reason = std::nullopt) {
  try {
    (void)socket.sink().close(code, std::move(reason));
  } catch (...) {
    logFailure(kArea, "socket close refused", std::current_exception());
  }
}

}  // namespace

RelayAgent::RelayAgent(std::shared_ptr<ReachableListenerRunner> listener) : listener_(std::move(listener)) {}

RelayAgent::~RelayAgent() { stop(); }

void RelayAgent::start(Ref ref) { spawn(run(shared_from_this(), ref), "relay agent"); }

void RelayAgent::stop() {
  if (stopped_) return;
  stopped_ = true;
  stopping_.cancel();
  ping_.cancel();
  if (control_) closeSocket(*control_, 1000);
  control_.reset();
  connected_ = false;
}

Task<void> RelayAgent::run(std::shared_ptr<RelayAgent> self, Ref ref) {
  const CancellationToken stop = self->stopping_.token();
  auto live = [&] { return !self->stopped_ && ref.mounted(); };
  std::string installationId;
  std::string relayUrl;
  try {
    relayUrl = *ref.read(relayBaseUrlProvider);
    auto reading = ref.read(databaseProvider)->installationId();
    installationId = co_await std::move(reading);
  } catch (...) {
    logFailure(kArea, "not started", std::current_exception());
    co_return;
  }
  int failures = 0;
  while (live()) {
    // The token is read at each attempt: the session refreshes it meanwhile.
    std::optional<std::string> token;
    if (const auto backend = ref.read(backendClientProvider)->clientOrNull()) {
      if (const auto session = backend->currentSession()) token = session->accessToken;
    }
    bool good = false;
    if (token) {
      auto holding = holdControlSocket(self, HostedRelayEndpoint{relayUrl, *token, installationId});
      good = co_await std::move(holding);
    }
    if (!live()) co_return;
    failures = good ? 0 : failures + 1;
    const Duration delay =
        failures == 0 ? kRelayAgentFirstRetry : backoffDelay(kRelayAgentFirstRetry, failures - 1, kRelayAgentLastRetry);
    auto pause = sleep(delay, stop);
    if (!co_await std::move(pause)) co_return;
  }
}

Task<bool> RelayAgent::holdControlSocket(std::shared_ptr<RelayAgent> self, HostedRelayEndpoint endpoint) {
  auto socket = openSupabaseRealtimeSocket(hostedRelaySocketUrl(endpoint.relayUrl, "/relay/v1/agent"),
                                           hostedRelayHeaders(endpoint));
  ++self->attempts_;
  self->control_ = socket;
  try {
    auto opening = awaitHostedRelaySocketOpen(socket, self->stopping_.token());
    co_await std::move(opening);
  } catch (...) {
    if (!self->stopped_) logFailure(kArea, "control socket not opened", std::current_exception());
    if (self->control_ == socket) self->control_.reset();
    co_return false;
  }
  if (self->stopped_) {
    closeSocket(*socket, 1000);
    co_return true;
  }
  self->connected_ = true;
  logLine("[relay-agent] control socket open");
  const std::weak_ptr<WebSocketChannel> weak = socket;
  self->ping_ = Timer::periodic(kRelayAgentPingInterval, [weak] {
    const auto control = weak.lock();
    if (!control || control->closeCode()) return;
    try {
      control->sink().add(WebSocketMessage::text(R"({"type":"ping"})"));
    } catch (...) {
      logFailure(kArea, "ping not sent", std::current_exception());
    }
  });
  StreamIterator<WebSocketMessage> frames(socket->stream());
  try {
    while (true) {
      auto next = frames.moveNext();
      if (!co_await std::move(next)) break;
      if (self->stopped_) break;
      if (frames.current().kind == WebSocketMessage::Kind::text) self->onControlFrame(endpoint, frames.current().data);
    }
  } catch (...) {
    if (!self->stopped_) logFailure(kArea, "control socket failed", std::current_exception());
  }
  frames.cancel();
  if (self->control_ == socket) {
    self->ping_.cancel();
    self->control_.reset();
    self->connected_ = false;
  }
  const auto code = socket->closeCode();
  logLine("[relay-agent] control socket closed code=" + (code ? std::to_string(*code) : std::string("none")) +
          " reason=" + socket->closeReason().value_or(""));
  co_return !endsBadly(code);
}

void RelayAgent::onControlFrame(const HostedRelayEndpoint& endpoint, const std::string& text) {
  Json frame;
  try {
    frame = parseJson(text);
  } catch (...) {
    logFailure(kArea, "control frame unreadable", std::current_exception());
    return;
  }
  if (!frame.is_object()) return;
  const auto type = frame.find("type");
  if (type == frame.end() || !type->is_string() || type->get<std::string>() != "incoming") return;
  const auto session = frame.find("session");
  if (session == frame.end() || !session->is_string() || session->get<std::string>().empty()) {
    logLine("[relay-agent] incoming without a session: " + jsonMemberNames(frame));
    return;
  }
  spawn(joinSession(shared_from_this(), endpoint, session->get<std::string>()), "relay session");
}

Task<void> RelayAgent::joinSession(std::shared_ptr<RelayAgent> self, HostedRelayEndpoint endpoint,
                                   std::string session) {
  auto socket = openSupabaseRealtimeSocket(
      hostedRelaySocketUrl(endpoint.relayUrl, "/relay/v1/accept?session=" + relayQueryValue(session)),
      hostedRelayHeaders(endpoint));
  try {
    auto opening = awaitHostedRelaySocketOpen(socket, self->stopping_.token());
    co_await std::move(opening);
  } catch (...) {
    if (!self->stopped_) logFailure(kArea, "session socket not opened", std::current_exception());
    co_return;
  }
  // Only the listener's handshake may let a client through; without one
  // the client is told at once instead of waiting for the relay.
  auto host = self->stopped_ ? nullptr : self->listener_->host();
  if (!host) {
    closeSocket(*socket, 1011, "no_listener");
    co_return;
  }
  HostedRelayLink link;
  try {
    auto joining = joinHostedRelaySocket(socket, self->stopping_.token());
    link = co_await std::move(joining);
  } catch (...) {
    logFailure(kArea, "session not joined", std::current_exception());
    co_return;
  }
  link.ended.onCompleteWith([](const FutureBase& ended) {
    if (auto error = ended.error()) logFailure(kArea, "session ended", error);
  });
  // The listener may have stopped while the bridge was made.
  host = self->stopped_ ? nullptr : self->listener_->host();
  if (!host) {
    ::close(link.sshEnd);
    co_return;
  }
  try {
    host->acceptConnection(link.sshEnd, AppAuthIngress::relay, "relay");
  } catch (...) {
    // The listener closed the socket it was handed.
    logFailure(kArea, "session not handed to the listener", std::current_exception());
    co_return;
  }
  ++self->handedOver_;
}

const Provider<RelayAgent> relayAgentProvider("relayAgent", [](Ref ref) {
  const std::optional<std::string> userId = ref.watch(authUserProvider.select(signedInUserIdOf));
  auto agent = std::make_shared<RelayAgent>(ref.watch(reachableListenerProvider));
  ref.onDispose([agent] { agent->stop(); });
  if (userId) agent->start(ref);
  return agent;
});

}  // namespace vessa
