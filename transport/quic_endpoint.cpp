// The endpoints' side of QUIC, on the worker thread: packets from the
// socket to their connections, incoming handshakes, the dial attempts and
// the timers that bound the worker's wait.
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "quic_dial.h"
#include "quic_limits.h"
#include "transport_library.h"
#include "udp_endpoint.h"

namespace vessa::transport {

namespace limits = quic_limits;

namespace {

constexpr std::size_t kIdLength = 18;
// Bounded, so a flood cannot starve the queued calls and the timers.
constexpr int kPacketsPerWake = 64;

uint64_t microsBetween(Timestamp from, Timestamp to) { return to > from ? (to - from) / 1000 : 0; }

std::size_t liveConnections(UdpEndpoint& endpoint) {
  return static_cast<std::size_t>(std::count_if(endpoint.connections().begin(), endpoint.connections().end(),
                                                [](const auto& connection) { return !connection->ended(); }));
}

}  // namespace

ReplyWriter connectionResult(std::optional<std::pair<uint64_t, int32_t>> handle, const std::string* nodeId,
                             PathState state, const std::optional<Failure>& failure, uint64_t resolveMicros,
                             uint64_t connectMicros, uint64_t directMicros) {
  ReplyWriter reply(ReplyAction::success);
  if (handle) {
    reply.present().handle(handle->first, handle->second);
  } else {
    reply.absent();
  }
  if (nodeId) {
    reply.present().text(*nodeId);
  } else {
    reply.absent();
  }
  reply.i32(static_cast<int32_t>(state));
  if (failure) {
    writeFailure(reply, *failure);
  } else {
    reply.absent();
  }
  return reply.u64(resolveMicros).u64(connectMicros).u64(directMicros);
}

void TransportLibrary::receivePackets(UdpEndpoint& endpoint) {
  // Larger than any packet the path carries; one cut short is dropped.
  constexpr std::size_t kReceiveBuffer = 2048;
  thread_local std::array<std::array<uint8_t, kReceiveBuffer>, kPacketsPerWake> packets;
  thread_local std::array<PeerAddress, kPacketsPerWake> senders;
  std::array<iovec, kPacketsPerWake> vectors;
  std::array<mmsghdr, kPacketsPerWake> messages{};
  for (int i = 0; i < kPacketsPerWake; ++i) {
    vectors[i] = iovec{packets[i].data(), kReceiveBuffer};
    messages[i].msg_hdr.msg_name = senders[i].get();
    messages[i].msg_hdr.msg_namelen = sizeof senders[i].storage;
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  std::vector<std::shared_ptr<QuicConnection>> touched;
  int got = -1;
  while (endpoint.isOpen()) {
    got = recvmmsg(endpoint.fd(), messages.data(), kPacketsPerWake, MSG_DONTWAIT, nullptr);
    if (got >= 0 || errno != EINTR) break;
  }
  const Timestamp arrived = monotonicNow();
  for (int i = 0; i < got && endpoint.isOpen(); ++i) {
    if (messages[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
    PeerAddress& from = senders[i];
    from.length = messages[i].msg_hdr.msg_namelen;
    uint8_t* packet = packets[i].data();
    const std::size_t size = messages[i].msg_len;
    ngtcp2_version_cid ids{};
    if (ngtcp2_pkt_decode_version_cid(&ids, packet, size, kIdLength) != 0) continue;
    const std::string id(reinterpret_cast<const char*>(ids.dcid), ids.dcidlen);
    if (QuicConnection* connection = endpoint.connectionById(id)) {
      connection->receive(from, packet, size, arrived);
      std::shared_ptr<QuicConnection> held = connection->shared_from_this();
      if (std::find(touched.begin(), touched.end(), held) == touched.end()) touched.push_back(std::move(held));
      continue;
    }
    acceptFrom(endpoint, from, packet, size, arrived, touched);
  }
  // Once per batch: readers get larger chunks and acknowledgements go out together.
  const Timestamp now = monotonicNow();
  for (const std::shared_ptr<QuicConnection>& connection : touched) connection->settle(now);
  sweep(endpoint);
}

void TransportLibrary::acceptFrom(UdpEndpoint& endpoint, const PeerAddress& peer, const uint8_t* data,
                                  std::size_t size, Timestamp now,
                                  std::vector<std::shared_ptr<QuicConnection>>& touched) {
  // An endpoint nobody accepts on (a dialler's own) answers no strangers.
  if (!endpoint.hasAcceptSinks()) return;
  ngtcp2_pkt_hd header{};
  if (ngtcp2_accept(&header, data, size) != 0) return;
  if (liveConnections(endpoint) >= static_cast<std::size_t>(limits::kMaxConnectionsPerEndpoint)) {
    std::array<uint8_t, 1500> refusal;
    const ngtcp2_ssize written =
        ngtcp2_crypto_write_connection_close(refusal.data(), refusal.size(), header.version, &header.scid,
                                             &header.dcid, NGTCP2_CONNECTION_REFUSED, nullptr, 0);
    if (written > 0) endpoint.send(peer, refusal.data(), static_cast<std::size_t>(written));
    return;
  }
  // No state for an address until it has shown it receives: the first
  // Initial gets a Retry, and only one carrying its sealed token goes on.
  const std::span<const uint8_t> secret = endpoint.tokenSecret();
  if (header.token.len == 0 || header.token.base[0] != NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
    ngtcp2_cid retryId;
    retryId.datalen = kIdLength;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, retryId.data, kIdLength) != 0) return;
    std::array<uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
    const ngtcp2_ssize tokenLength =
        ngtcp2_crypto_generate_retry_token(token.data(), secret.data(), secret.size(), header.version, peer.get(),
                                           peer.length, &retryId, &header.dcid, now);
    if (tokenLength < 0) return;
    std::array<uint8_t, 1500> retry;
    const ngtcp2_ssize written =
        ngtcp2_crypto_write_retry(retry.data(), retry.size(), header.version, &header.scid, &retryId, &header.dcid,
                                  token.data(), static_cast<std::size_t>(tokenLength));
    if (written > 0) endpoint.send(peer, retry.data(), static_cast<std::size_t>(written));
    return;
  }
  ngtcp2_cid originalId;
  if (ngtcp2_crypto_verify_retry_token(&originalId, header.token.base, header.token.len, secret.data(),
                                       secret.size(), header.version, peer.get(), peer.length, &header.dcid,
                                       limits::kRetryTokenLifetimeMs * NGTCP2_MILLISECONDS, now) != 0) {
    return;
  }
  std::shared_ptr<QuicConnection> connection;
  try {
    connection = QuicConnection::accept(endpoint, *this, peer, header, originalId, now);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "transport library: an incoming connection failed to start: %s\n", error.what());
    return;
  }
  std::weak_ptr<UdpEndpoint> owner = endpoint.weak_from_this();
  connection->onHandshake = [this, owner](QuicConnection& accepted) {
    if (const std::shared_ptr<UdpEndpoint> open = owner.lock()) handOver(*open, accepted);
  };
  endpoint.connections().push_back(connection);
  connection->receive(peer, data, size, now);
  touched.push_back(std::move(connection));
}

void TransportLibrary::handOver(UdpEndpoint& endpoint, QuicConnection& connection) {
  std::shared_ptr<QuicConnection> held = connection.shared_from_this();
  const int32_t estimate = held->sizeEstimate();
  const uint64_t address = registry_.adopt(held);
  const uint64_t connectMicros = microsBetween(connection.startedAt(), connection.handshakeAt());
  const ReplyWriter item = connectionResult(std::make_pair(address, estimate), &connection.remoteNodeId(),
                                            PathState::directReady, std::nullopt, 0, connectMicros, connectMicros);
  for (const int64_t sink : std::vector(endpoint.acceptSinks())) {
    if (post(sink, item)) return;
    // Nobody listens there any more.
    endpoint.dropAcceptSink(sink);
  }
  // Unwanted: the last reference goes, and with it the connection.
  release(HandleType::connection, address);
}

// ---- dialling ----

void TransportLibrary::startAttempt(UdpEndpoint& endpoint, const std::shared_ptr<PendingDial>& dial, Timestamp now) {
  const PeerAddress& address = dial->addresses[dial->nextAddress++];
  dial->nextAttemptAt = now + limits::kDialAttemptSpacingMs * NGTCP2_MILLISECONDS;
  if (liveConnections(endpoint) >= static_cast<std::size_t>(limits::kMaxConnectionsPerEndpoint)) {
    dial->lastFailure = Failure{ErrorKind::transportClosed, "this endpoint already has " +
                                                                std::to_string(limits::kMaxConnectionsPerEndpoint) +
                                                                " connections"};
    return;
  }
  const uint64_t leftMs = dial->deadline > now ? (dial->deadline - now) / NGTCP2_MILLISECONDS + 1 : 1;
  std::shared_ptr<QuicConnection> attempt;
  try {
    attempt = QuicConnection::dial(endpoint, *this, address, dial->nodeId, leftMs, now);
  } catch (const std::exception& error) {
    dial->lastFailure = Failure{ErrorKind::unknown, error.what()};
    return;
  }
  std::weak_ptr<PendingDial> weak = dial;
  attempt->onHandshake = [this, weak](QuicConnection& connected) {
    if (const std::shared_ptr<PendingDial> open = weak.lock()) winDial(*open, connected);
  };
  attempt->onEnd = [this, weak](QuicConnection& ended) {
    if (const std::shared_ptr<PendingDial> open = weak.lock()) attemptEnded(*open, ended);
  };
  dial->attempts.push_back(attempt);
  endpoint.connections().push_back(attempt);
  attempt->settle(now);
}

void TransportLibrary::serviceDial(UdpEndpoint& endpoint, const std::shared_ptr<PendingDial>& dial, Timestamp now) {
  if (dial->done) return;
  if (now >= dial->deadline) {
    std::string tried;
    for (std::size_t i = 0; i < dial->nextAddress; ++i) tried += (i ? ", " : "") + dial->addresses[i].text();
    finishDial(*dial, Failure{ErrorKind::pathTimeout, "no answer from " + tried + " within " +
                                                          std::to_string(dial->timeoutMs) + " ms"});
    return;
  }
  if (dial->nextAddress < dial->addresses.size() && now >= dial->nextAttemptAt) startAttempt(endpoint, dial, now);
  if (dial->done) return;
  const bool anyLive = std::any_of(dial->attempts.begin(), dial->attempts.end(),
                                   [](const auto& attempt) { return !attempt->ended(); });
  if (!anyLive && dial->nextAddress == dial->addresses.size()) {
    finishDial(*dial, dial->lastFailure.value_or(Failure{ErrorKind::pathTimeout, "no address answered"}));
  }
}

void TransportLibrary::winDial(PendingDial& dial, QuicConnection& winner) {
  if (dial.done) return;
  dial.done = true;
  winner.onEnd = nullptr;
  // Said to the peer, so that a second handshake it completed goes too.
  for (const std::shared_ptr<QuicConnection>& attempt : dial.attempts) {
    if (attempt.get() == &winner) continue;
    attempt->onEnd = nullptr;
    attempt->onHandshake = nullptr;
    attempt->close(monotonicNow());
  }
  std::shared_ptr<QuicConnection> held = winner.shared_from_this();
  dial.attempts.clear();
  const int32_t estimate = held->sizeEstimate();
  const uint64_t address = registry_.adopt(held);
  const uint64_t connectMicros = microsBetween(dial.startedAt, winner.handshakeAt());
  const ReplyWriter reply =
      connectionResult(std::make_pair(address, estimate), &winner.remoteNodeId(), PathState::directReady,
                       std::nullopt, microsBetween(dial.startedAt, dial.resolvedAt), connectMicros, connectMicros);
  if (!post(dial.reply, reply)) release(HandleType::connection, address);
}

void TransportLibrary::attemptEnded(PendingDial& dial, QuicConnection& attempt) {
  if (dial.done) return;
  dial.lastFailure = attempt.endFailure();
  // The peer answered (a wrong key, a refusal): other addresses reach the
  // same peer, so waiting longer changes nothing.
  if (dial.lastFailure && dial.lastFailure->kind != ErrorKind::pathTimeout) finishDial(dial, *dial.lastFailure);
}

void TransportLibrary::finishDial(PendingDial& dial, const Failure& failure) {
  if (dial.done) return;
  dial.done = true;
  std::vector<std::shared_ptr<QuicConnection>> attempts = std::move(dial.attempts);
  dial.attempts.clear();
  for (const std::shared_ptr<QuicConnection>& attempt : attempts) {
    attempt->onEnd = nullptr;
    attempt->close(monotonicNow());
  }
  post(dial.reply, connectionResult(std::nullopt, nullptr, PathState::failed, failure,
                                    microsBetween(dial.startedAt, dial.resolvedAt),
                                    microsBetween(dial.startedAt, monotonicNow()), 0));
}

// ---- timers ----

void TransportLibrary::sweep(UdpEndpoint& endpoint) {
  std::erase_if(endpoint.connections(), [](const auto& connection) { return connection->ended(); });
  std::erase_if(endpoint.dials(), [](const auto& dial) { return dial->done; });
}

int64_t TransportLibrary::serviceTimers() {
  const Timestamp now = monotonicNow();
  Timestamp nearest = kNever;
  std::erase_if(endpoints_, [](const std::weak_ptr<UdpEndpoint>& weak) {
    const std::shared_ptr<UdpEndpoint> endpoint = weak.lock();
    return !endpoint || !endpoint->isOpen();
  });
  for (const std::weak_ptr<UdpEndpoint>& weak : std::vector(endpoints_)) {
    const std::shared_ptr<UdpEndpoint> endpoint = weak.lock();
    if (!endpoint) continue;
    for (const std::shared_ptr<PendingDial>& dial : std::vector(endpoint->dials())) {
      serviceDial(*endpoint, dial, now);
    }
    for (const std::shared_ptr<QuicConnection>& connection : std::vector(endpoint->connections())) {
      if (connection->expiry() <= now) connection->onExpiry(now);
    }
    sweep(*endpoint);
    for (const std::shared_ptr<PendingDial>& dial : endpoint->dials()) {
      nearest = std::min(nearest, dial->deadline);
      if (dial->nextAddress < dial->addresses.size()) nearest = std::min(nearest, dial->nextAttemptAt);
    }
    for (const std::shared_ptr<QuicConnection>& connection : endpoint->connections()) {
      nearest = std::min(nearest, connection->expiry());
    }
  }
  if (nearest == kNever) return -1;
  const Timestamp later = monotonicNow();
  if (nearest <= later) return 0;
  // Rounded up: waking early would only find nothing due yet.
  const Timestamp waitMicros = (nearest - later + NGTCP2_MICROSECONDS - 1) / NGTCP2_MICROSECONDS;
  return static_cast<int64_t>(std::min<Timestamp>(waitMicros, 60'000'000));
}

}  // namespace vessa::transport
