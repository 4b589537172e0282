#include "state/connection/hosted_relay.h"

#include <glib.h>

#include <utility>

#include "core/async/stream.h"
#include "core/async/timer.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"
#include "l10n/english_kept_texts.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/connection/connection_errors.h"

namespace vessa {

namespace {

constexpr FixedText kRelayTexts[] = {
    &AppLocalizations::connectionRelayOpenTimedOut,
    &AppLocalizations::connectionRelayAgentOffline,
    &AppLocalizations::connectionRelayClosedAtOnce,
    &AppLocalizations::connectionRelayNeedsSignIn,
};

constexpr const char* kRelayOrigin = "relay";

// The pumps of one link share this; each holds it until its direction ended.
struct RelayPipe {
  std::shared_ptr<WebSocketChannel> socket;
  std::shared_ptr<ByteSocketBridge> bridge;
  int directionsLeft = 2;
  Completer<void> ended;

  void directionEnded() {
    if (--directionsLeft > 0) return;
    if (auto error = hostedRelayCloseError(socket->closeCode(), socket->closeReason())) {
      ended.tryCompleteError(error);
    } else {
      ended.tryComplete();
    }
  }
};

void closeQuietly(WebSocketChannel& socket, std::optional<int> code = std::nullopt) {
  try {
    (void)socket.sink().close(code);
  } catch (...) {
    logFailure("relay", "socket close refused", std::current_exception());
  }
}

// Relay frames into the bridge, each write awaited before the next frame is
// taken, so that a slow SSH side slows the relay's sender.
Task<void> pumpToBridge(std::shared_ptr<RelayPipe> pipe, std::shared_ptr<StreamIterator<WebSocketMessage>> frames) {
  try {
    while (true) {
      auto next = frames->moveNext();
      if (!co_await std::move(next)) break;
      const WebSocketMessage& message = frames->current();
      // The relay carries binary frames only; it closes a data socket that sees text.
      if (message.kind != WebSocketMessage::Kind::binary || message.data.empty()) continue;
      auto written = pipe->bridge->write(message.data);
      co_await std::move(written);
    }
  } catch (...) {
    // A dropped socket or a closed SSH side: either way this direction is over.
  }
  frames->cancel();
  pipe->bridge->close();
  pipe->directionEnded();
}

// The bridge's bytes to the relay, one frame per read (at most 64 KiB).
Task<void> pumpToRelay(std::shared_ptr<RelayPipe> pipe) {
  static_assert(ByteSocketBridge::kReadLimit <= kHostedRelayFrameLimit);
  try {
    while (true) {
      auto next = pipe->bridge->read();
      std::optional<std::string> chunk = co_await std::move(next);
      if (!chunk || pipe->socket->closeCode()) break;
      pipe->socket->sink().add(WebSocketMessage::binary(std::move(*chunk)));
    }
  } catch (...) {
    // The socket closed under a send: the other direction sees its end.
  }
  closeQuietly(*pipe->socket, 1000);
  pipe->directionEnded();
}

// Waits for the upgrade within the limit, or for `cancel`.
Task<void> awaitOpen(const std::shared_ptr<WebSocketChannel>& socket, CancellationToken cancel, Duration limit) {
  Completer<void> outcome;
  auto timer = Timer::oneShot(limit, [outcome] {
    outcome.tryCompleteError(
        std::make_exception_ptr(TimeoutError(std::string(englishAppLocalizations().connectionRelayOpenTimedOut()))));
  });
  auto cancelled = cancel.onCancel([outcome] {
    outcome.tryCompleteError(std::make_exception_ptr(CancelledError("The relay connection was given up")));
  });
  socket->ready().onCompleteWith([outcome](const FutureBase& ready) {
    if (auto error = ready.error()) {
      outcome.tryCompleteError(error);
    } else {
      outcome.tryComplete();
    }
  });
  auto opened = outcome.future();
  co_await opened;
}

// A refused upgrade carries the relay's HTTP answer; other failures stay as they came.
std::exception_ptr openFailure(const std::exception_ptr& error) {
  const auto* channel = errorAs<WebSocketChannelError>(error);
  if (channel == nullptr) return error;
  const auto inner = channel->inner();
  if (const auto* refused = errorAs<WebSocketUpgradeRefusedError>(inner)) {
    return std::make_exception_ptr(
        PolicyDisconnectError(0, std::string(kRelayOrigin), refused->message(), refused->httpStatus()));
  }
  return error;
}

}  // namespace

std::string hostedRelaySocketUrl(const std::string& relayUrl, std::string_view pathAndQuery) {
  std::string base = relayUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.starts_with("https://")) {
    base = "wss://" + base.substr(8);
  } else if (base.starts_with("http://")) {
    base = "ws://" + base.substr(7);
  }
  return base + std::string(pathAndQuery);
}

WebSocketHeaders hostedRelayHeaders(const HostedRelayEndpoint& endpoint) {
  return {{"Authorization", "Bearer " + endpoint.accessToken}, {"x-vessa-installation-id", endpoint.installationId}};
}

std::string relayQueryValue(std::string_view value) {
  const std::string text(value);
  const GlibString escaped(g_uri_escape_string(text.c_str(), nullptr, false));
  return escaped.get();
}

std::exception_ptr hostedRelayCloseError(std::optional<int> code, const std::optional<std::string>& reason) {
  if (!code || *code == 1000 || *code == 1001) return nullptr;
  const std::string why = reason.value_or("");
  if (*code == kRelayCloseSuspended || *code == kRelayClosePolicyUnavailable) {
    return std::make_exception_ptr(PolicyDisconnectError(*code, std::string(kRelayOrigin), why, std::nullopt));
  }
  if (*code == kRelayCloseNoHost)
    return std::make_exception_ptr(StateError(std::string(englishAppLocalizations().connectionRelayAgentOffline())));
  std::string text = englishAppLocalizations().connectionRelayClosedWithCode(std::to_string(*code));
  if (!why.empty()) text += " (" + why + ")";
  return std::make_exception_ptr(StateError(text));
}

std::string relayReasonIn(const AppLocalizations& texts, std::string_view reason) {
  // The close code, and the relay's own reason after it, are kept as they came.
  if (auto worded = rewordedFromEnglish(texts, reason, kRelayTexts)) return *worded;
  return rewordedFromEnglish(texts, reason, &AppLocalizations::connectionRelayClosedWithCode)
      .value_or(std::string(reason));
}

Task<void> awaitHostedRelaySocketOpen(std::shared_ptr<WebSocketChannel> socket, CancellationToken cancel,
                                      Duration limit) {
  try {
    auto opening = awaitOpen(socket, std::move(cancel), limit);
    co_await std::move(opening);
  } catch (...) {
    closeQuietly(*socket);
    std::rethrow_exception(openFailure(std::current_exception()));
  }
}

Task<HostedRelayLink> joinHostedRelaySocket(std::shared_ptr<WebSocketChannel> socket, CancellationToken cancel,
                                            Duration limit) {
  auto opening = awaitHostedRelaySocketOpen(socket, std::move(cancel), limit);
  co_await std::move(opening);
  // A socket the relay closed at once (a suspended relay) is never handed out.
  if (socket->closeCode()) {
    auto error = hostedRelayCloseError(socket->closeCode(), socket->closeReason());
    if (!error)
      error = std::make_exception_ptr(StateError(std::string(englishAppLocalizations().connectionRelayClosedAtOnce())));
    std::rethrow_exception(error);
  }
  auto pipe = std::make_shared<RelayPipe>();
  pipe->socket = socket;
  try {
    pipe->bridge = ByteSocketBridge::open();
  } catch (...) {
    closeQuietly(*socket);
    throw;
  }
  HostedRelayLink link;
  link.sshEnd = pipe->bridge->takeSshEnd();
  link.ended = pipe->ended.future();
  auto frames = std::make_shared<StreamIterator<WebSocketMessage>>(socket->stream());
  spawn(pumpToBridge(pipe, std::move(frames)), "relay to bridge");
  spawn(pumpToRelay(pipe), "bridge to relay");
  co_return link;
}

Task<HostedRelayLink> openHostedRelayLink(HostedRelayEndpoint endpoint, std::string target,
                                          CancellationToken cancel) {
  const std::string uri = hostedRelaySocketUrl(endpoint.relayUrl, "/relay/v1/connect?target=" + relayQueryValue(target));
  auto socket = openSupabaseRealtimeSocket(uri, hostedRelayHeaders(endpoint));
  auto joined = joinHostedRelaySocket(std::move(socket), std::move(cancel));
  co_return co_await std::move(joined);
}

Task<int> openHostedRelayConnection(HostedRelayEndpoint endpoint, std::string target, CancellationToken cancel) {
  auto opening = openHostedRelayLink(std::move(endpoint), std::move(target), std::move(cancel));
  HostedRelayLink link = co_await std::move(opening);
  // Nobody waits for the end here; a close of the relay's own is worth a line.
  link.ended.onCompleteWith([](const FutureBase& ended) {
    if (auto error = ended.error()) logFailure("relay", "connection ended", error);
  });
  co_return link.sshEnd;
}

}  // namespace vessa
