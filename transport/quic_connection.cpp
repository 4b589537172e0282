#include "quic_connection.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "node_certificate.h"
#include "quic_limits.h"
#include "udp_endpoint.h"

namespace vessa::transport {

namespace limits = quic_limits;

namespace {

constexpr std::size_t kIdLength = 18;
// Above the largest UDP payload ngtcp2 writes by default (1452).
constexpr std::size_t kPacketBuffer = 1500;
// The packets of one flush: under the 64 KiB one segmented UDP send takes.
constexpr std::size_t kBatchBytes = 64'000;
// Only the ciphers QUIC defines for TLS 1.3.
constexpr const char* kPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "%DISABLE_TLS13_COMPAT_MODE";
void randomBytes(uint8_t* into, std::size_t size) {
  if (gnutls_rnd(GNUTLS_RND_RANDOM, into, size) != 0) throw std::runtime_error("no random bytes for QUIC");
}

ngtcp2_cid randomId() {
  ngtcp2_cid id;
  id.datalen = kIdLength;
  randomBytes(id.data, kIdLength);
  return id;
}

QuicConnection* of(void* userData) { return static_cast<QuicConnection*>(userData); }

ReplyWriter successItem() { return ReplyWriter(ReplyAction::success); }

}  // namespace

Timestamp monotonicNow() {
  return static_cast<Timestamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

int32_t BiStream::sizeEstimate() const {
  return static_cast<int32_t>(sizeof(BiStream) + limits::kStreamSendBuffer / 16);
}

namespace {

// No exception may unwind through ngtcp2's or GnuTLS's C frames: one that
// arrives here fails the library call, which then ends the connection.
template <class Body>
int guarded(const char* what, int failure, Body&& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "transport library: %s failed: %s\n", what, error.what());
  } catch (...) {
    std::fprintf(stderr, "transport library: %s failed with a non-standard exception\n", what);
  }
  return failure;
}

}  // namespace

// ngtcp2's callbacks: each records what happened and leaves acting on it to
// after the library call returns.
struct QuicCallbacks {
  static void rand(uint8_t* dest, size_t size, const ngtcp2_rand_ctx*) {
    if (gnutls_rnd(GNUTLS_RND_RANDOM, dest, size) != 0) std::memset(dest, 0, size);
  }

  static int newConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t length, void* user) {
    return guarded("a new connection id", NGTCP2_ERR_CALLBACK_FAILURE, [&]() -> int {
      QuicConnection* self = of(user);
      if (!self->endpoint_) return NGTCP2_ERR_CALLBACK_FAILURE;
      cid->datalen = length;
      if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, length) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
      const std::span<const uint8_t> secret = self->endpoint_->resetSecret();
      if (ngtcp2_crypto_generate_stateless_reset_token(token, secret.data(), secret.size(), cid) != 0) {
        return NGTCP2_ERR_CALLBACK_FAILURE;
      }
      self->registerId(cid->data, cid->datalen);
      return 0;
    });
  }

  static int removeConnectionId(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
    QuicConnection* self = of(user);
    const std::string key(reinterpret_cast<const char*>(cid->data), cid->datalen);
    if (self->endpoint_) self->endpoint_->unregisterConnectionId(key);
    std::erase(self->ids_, key);
    return 0;
  }

  static int handshakeCompleted(ngtcp2_conn*, void* user) {
    QuicConnection* self = of(user);
    self->handshakeDone_ = true;
    self->handshakeJustDone_ = true;
    self->handshakeAt_ = monotonicNow();
    return 0;
  }

  static int streamOpen(ngtcp2_conn*, int64_t id, void* user) {
    return guarded("a stream opening", NGTCP2_ERR_CALLBACK_FAILURE, [&]() -> int {
      QuicConnection* self = of(user);
      if (!ngtcp2_is_bidi_stream(id)) return 0;
      QuicConnection::Stream& stream = self->streams_[id];
      stream.id = id;
      self->incoming_.push_back(id);
      return 0;
    });
  }

  static int recvStreamData(ngtcp2_conn* conn, uint32_t flags, int64_t id, uint64_t, const uint8_t* data,
                            size_t size, void* user, void*) {
    return guarded("receiving stream data", NGTCP2_ERR_CALLBACK_FAILURE, [&]() -> int {
      QuicConnection* self = of(user);
      QuicConnection::Stream* stream = self->findStream(id);
      if (!stream || stream->readEnded) {
        // Nobody will read it: give the window back at once.
        ngtcp2_conn_extend_max_stream_offset(conn, id, size);
        ngtcp2_conn_extend_max_offset(conn, size);
        return 0;
      }
      // Gathered straight into reader-sized chunks: one copy, and only the
      // last chunk is ever short.
      for (std::size_t at = 0; at < size;) {
        if (stream->received.empty() || stream->received.back().size() >= limits::kReadChunk) {
          stream->received.emplace_back().reserve(limits::kReadChunk);
        }
        std::vector<uint8_t>& into = stream->received.back();
        const std::size_t part = std::min(size - at, limits::kReadChunk - into.size());
        into.insert(into.end(), data + at, data + at + part);
        at += part;
      }
      stream->receivedBytes += size;
      if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) stream->finReceived = true;
      return 0;
    });
  }

  static int ackedStreamData(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t size, void* user, void*) {
    QuicConnection::Stream* stream = of(user)->findStream(id);
    if (!stream) return 0;
    stream->acknowledgedOffset = std::max(stream->acknowledgedOffset, offset + size);
    auto& chunks = stream->unacknowledged;
    while (!chunks.empty() && chunks.front().offset + chunks.front().bytes.size() <= stream->acknowledgedOffset) {
      chunks.pop_front();
    }
    return 0;
  }

  static int streamClose(ngtcp2_conn*, uint32_t, int64_t id, uint64_t, void* user, void*) {
    QuicConnection::Stream* stream = of(user)->findStream(id);
    QuicConnection* self = of(user);
    // A place for the peer's next stream opens only as one of its own closes.
    if (ngtcp2_is_bidi_stream(id) && !ngtcp2_conn_is_local_stream(self->conn_, id)) ++self->streamsToExtend_;
    if (!stream) return 0;
    stream->ngtcp2Closed = true;
    // ngtcp2 holds no more references into the send buffer.
    stream->unacknowledged.clear();
    if (!stream->finSent && !stream->writeFailure) {
      stream->writeFailure = Failure{ErrorKind::transportClosed, "the stream closed"};
    }
    if (!stream->finReceived && !stream->readFailure) {
      stream->readFailure = Failure{ErrorKind::transportClosed, "the stream closed before its end"};
    }
    return 0;
  }

  static int streamReset(ngtcp2_conn* conn, int64_t id, uint64_t finalSize, uint64_t code, void* user, void*) {
    QuicConnection::Stream* stream = of(user)->findStream(id);
    if (!stream) return 0;
    // What will never be read goes back to the connection's window.
    if (finalSize > stream->consumedOffset) ngtcp2_conn_extend_max_offset(conn, finalSize - stream->consumedOffset);
    stream->consumedOffset = finalSize;
    stream->received.clear();
    stream->receivedBytes = 0;
    if (!stream->readFailure) {
      stream->readFailure =
          Failure{ErrorKind::transportClosed, "the peer reset the stream (error " + std::to_string(code) + ")"};
    }
    return 0;
  }

  static int stopSending(ngtcp2_conn*, int64_t id, uint64_t code, void* user, void*) {
    QuicConnection::Stream* stream = of(user)->findStream(id);
    if (!stream) return 0;
    stream->stopSendingReceived = true;
    if (!stream->writeFailure) {
      stream->writeFailure = Failure{ErrorKind::transportClosed,
                                     "the peer stopped reading the stream (error " + std::to_string(code) + ")"};
    }
    return 0;
  }

  static int recvDatagram(ngtcp2_conn*, uint32_t, const uint8_t* data, size_t size, void* user) {
    return guarded("receiving a datagram", NGTCP2_ERR_CALLBACK_FAILURE, [&]() -> int {
      QuicConnection* self = of(user);
      std::vector<int64_t> listening;
      for (const int64_t sink : self->datagramSinks_) {
        ReplyWriter item = successItem();
        item.bytes({data, size});
        if (self->host_.post(sink, item)) listening.push_back(sink);
      }
      self->datagramSinks_ = std::move(listening);
      if (self->datagramSinks_.empty()) self->holdDatagram(data, size);
      return 0;
    });
  }

  static ngtcp2_conn* connectionOf(ngtcp2_crypto_conn_ref* ref) { return of(ref->user_data)->conn_; }

  // Runs once the peer's certificate is in: the peer must hold the key
  // its node id names, and speak our protocol.
  static int verifyPeer(gnutls_session_t session) {
    return guarded("verifying the peer", GNUTLS_E_CERTIFICATE_ERROR, [&]() -> int {
      auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
      QuicConnection* self = of(ref->user_data);
      gnutls_datum_t protocol{};
      const std::size_t alpnLength = std::strlen(limits::kAlpn);
      if (gnutls_alpn_get_selected_protocol(session, &protocol) != 0 || protocol.size != alpnLength ||
          std::memcmp(protocol.data, limits::kAlpn, alpnLength) != 0) {
        return GNUTLS_E_NO_APPLICATION_PROTOCOL;
      }
      const std::string peer = peerNodeId(session);
      if (peer.empty()) return GNUTLS_E_CERTIFICATE_ERROR;
      if (self->role_ == QuicConnection::Role::dialler && peer != self->expectedNodeId_) {
        self->mismatchedNodeId_ = peer;
        return GNUTLS_E_CERTIFICATE_ERROR;
      }
      self->remoteNodeId_ = peer;
      return 0;
    });
  }

  static ngtcp2_callbacks make(bool server) {
    ngtcp2_callbacks callbacks{};
    if (server) {
      callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
      callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
      callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.rand = rand;
    callbacks.get_new_connection_id = newConnectionId;
    callbacks.remove_connection_id = removeConnectionId;
    callbacks.handshake_completed = handshakeCompleted;
    callbacks.stream_open = streamOpen;
    callbacks.recv_stream_data = recvStreamData;
    callbacks.acked_stream_data_offset = ackedStreamData;
    callbacks.stream_close = streamClose;
    callbacks.stream_reset = streamReset;
    callbacks.stream_stop_sending = stopSending;
    callbacks.recv_datagram = recvDatagram;
    return callbacks;
  }
};

namespace {

ngtcp2_transport_params transportParams() {
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_stream_data_bidi_local = limits::kStreamReceiveWindow;
  params.initial_max_stream_data_bidi_remote = limits::kStreamReceiveWindow;
  params.initial_max_stream_data_uni = 0;
  params.initial_max_data = limits::kConnectionReceiveWindow;
  params.initial_max_streams_bidi = limits::kMaxOpenStreamsPerConnection;
  params.initial_max_streams_uni = 0;
  params.max_idle_timeout = limits::kIdleTimeoutMs * NGTCP2_MILLISECONDS;
  params.active_connection_id_limit = 4;
  params.max_datagram_frame_size = limits::kMaxDatagramFrame;
  return params;
}

ngtcp2_settings settingsAt(Timestamp now, uint64_t handshakeTimeoutMs) {
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now;
  // Windows grow only as the reader takes bytes, never on their own.
  settings.max_window = limits::kConnectionReceiveWindow;
  settings.max_stream_window = limits::kStreamReceiveWindow;
  settings.handshake_timeout = handshakeTimeoutMs * NGTCP2_MILLISECONDS;
  return settings;
}

ngtcp2_path pathOf(const PeerAddress& local, const PeerAddress& remote) {
  ngtcp2_path path{};
  path.local.addr = const_cast<sockaddr*>(local.get());
  path.local.addrlen = local.length;
  path.remote.addr = const_cast<sockaddr*>(remote.get());
  path.remote.addrlen = remote.length;
  return path;
}

}  // namespace

QuicConnection::QuicConnection(UdpEndpoint& endpoint, ConnectionHost& host, Role role, const PeerAddress& peer,
                               Timestamp now)
    : NativeObject(HandleType::connection),
      endpoint_(&endpoint),
      host_(host),
      role_(role),
      peer_(peer),
      local_(endpoint.localAddress()),
      startedAt_(now) {
  connRef_.get_conn = QuicCallbacks::connectionOf;
  connRef_.user_data = this;
}

QuicConnection::~QuicConnection() {
  for (const std::string& id : ids_) {
    if (endpoint_) endpoint_->unregisterConnectionId(id);
  }
  if (conn_) ngtcp2_conn_del(conn_);
  if (session_) gnutls_deinit(session_);
}

int32_t QuicConnection::sizeEstimate() const {
  return static_cast<int32_t>(sizeof(QuicConnection) + 64 * 1024);
}

bool QuicConnection::setUpTls(bool server) {
  const unsigned flags = server ? (GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET | GNUTLS_NO_END_OF_EARLY_DATA)
                                : (GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA);
  if (gnutls_init(&session_, flags) != 0) return false;
  const int configured = server ? ngtcp2_crypto_gnutls_configure_server_session(session_)
                                : ngtcp2_crypto_gnutls_configure_client_session(session_);
  if (configured != 0) return false;
  if (gnutls_priority_set_direct(session_, kPriorities, nullptr) != 0) return false;
  if (gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, endpoint_->credentials()) != 0) return false;
  // Each side proves its node key; an acceptor takes no anonymous dialler.
  if (server) gnutls_certificate_server_set_request(session_, GNUTLS_CERT_REQUIRE);
  gnutls_session_set_verify_function(session_, QuicCallbacks::verifyPeer);
  gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(const_cast<char*>(limits::kAlpn)),
                          static_cast<unsigned>(std::strlen(limits::kAlpn))};
  if (gnutls_alpn_set_protocols(session_, &protocol, 1, GNUTLS_ALPN_MANDATORY) != 0) return false;
  gnutls_session_set_ptr(session_, &connRef_);
  ngtcp2_conn_set_tls_native_handle(conn_, session_);
  return true;
}

void QuicConnection::registerId(const uint8_t* data, std::size_t size) {
  std::string key(reinterpret_cast<const char*>(data), size);
  if (endpoint_) endpoint_->registerConnectionId(key, this);
  ids_.push_back(std::move(key));
}

std::shared_ptr<QuicConnection> QuicConnection::dial(UdpEndpoint& endpoint, ConnectionHost& host,
                                                     const PeerAddress& peer, std::string expectedNodeId,
                                                     uint64_t handshakeTimeoutMs, Timestamp now) {
  auto connection = std::make_shared<QuicConnection>(endpoint, host, Role::dialler, peer, now);
  connection->expectedNodeId_ = std::move(expectedNodeId);
  const ngtcp2_cid destination = randomId();
  const ngtcp2_cid source = randomId();
  const ngtcp2_callbacks callbacks = QuicCallbacks::make(false);
  const ngtcp2_settings settings = settingsAt(now, handshakeTimeoutMs);
  const ngtcp2_transport_params params = transportParams();
  const ngtcp2_path path = pathOf(connection->local_, connection->peer_);
  const int made = ngtcp2_conn_client_new(&connection->conn_, &destination, &source, &path, NGTCP2_PROTO_VER_V1,
                                          &callbacks, &settings, &params, nullptr, connection.get());
  if (made != 0) throw std::runtime_error(std::string("cannot start a QUIC connection: ") + ngtcp2_strerror(made));
  if (!connection->setUpTls(false)) throw std::runtime_error("cannot set up TLS for a QUIC connection");
  connection->registerId(source.data, source.datalen);
  return connection;
}

std::shared_ptr<QuicConnection> QuicConnection::accept(UdpEndpoint& endpoint, ConnectionHost& host,
                                                       const PeerAddress& peer, const ngtcp2_pkt_hd& initial,
                                                       const ngtcp2_cid& originalId, Timestamp now) {
  auto connection = std::make_shared<QuicConnection>(endpoint, host, Role::acceptor, peer, now);
  const ngtcp2_cid source = randomId();
  const ngtcp2_callbacks callbacks = QuicCallbacks::make(true);
  ngtcp2_settings settings = settingsAt(now, limits::kHandshakeTimeoutMs);
  settings.token = initial.token;
  ngtcp2_transport_params params = transportParams();
  params.original_dcid = originalId;
  params.retry_scid = initial.dcid;
  params.retry_scid_present = 1;
  const ngtcp2_path path = pathOf(connection->local_, connection->peer_);
  const int made = ngtcp2_conn_server_new(&connection->conn_, &initial.scid, &source, &path, initial.version,
                                          &callbacks, &settings, &params, nullptr, connection.get());
  if (made != 0) throw std::runtime_error(std::string("cannot accept a QUIC connection: ") + ngtcp2_strerror(made));
  if (!connection->setUpTls(true)) throw std::runtime_error("cannot set up TLS for a QUIC connection");
  connection->registerId(source.data, source.datalen);
  // The dialler's next packets still carry the id our Retry gave it.
  connection->registerId(initial.dcid.data, initial.dcid.datalen);
  return connection;
}

// ---- packets ----

void QuicConnection::receive(const PeerAddress& from, const uint8_t* data, std::size_t size, Timestamp now) {
  if (ended_ || pendingEnd_ || !conn_) return;
  const ngtcp2_path path = pathOf(local_, from);
  ngtcp2_pkt_info info{};
  const int read = ngtcp2_conn_read_pkt(conn_, &path, &info, data, size, now);
  if (read == 0) return;
  if (read == NGTCP2_ERR_DRAINING) {
    pendingEnd_ = peerCloseReason();
    return;
  }
  if (read == NGTCP2_ERR_DROP_CONN) {
    pendingEnd_ = Failure{ErrorKind::transportClosed, "the connection was dropped"};
    return;
  }
  fail(read, now);
}

std::optional<Failure> QuicConnection::peerCloseReason() const {
  ngtcp2_connection_close_error error{};
  ngtcp2_conn_get_connection_close_error(conn_, &error);
  std::string reason;
  if (error.reason) reason.assign(reinterpret_cast<const char*>(error.reason), error.reasonlen);
  if (!isStrictUtf8(reason)) reason.clear();
  if (error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION && error.error_code == 0) return std::nullopt;
  if (error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT && error.error_code == NGTCP2_NO_ERROR) {
    return std::nullopt;
  }
  if (error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT &&
      error.error_code == NGTCP2_CONNECTION_REFUSED) {
    return Failure{ErrorKind::transportClosed, "the peer refused the connection: it has too many"};
  }
  if (error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT && error.error_code >= NGTCP2_CRYPTO_ERROR &&
      error.error_code <= (NGTCP2_CRYPTO_ERROR | 0xFF)) {
    return Failure{ErrorKind::authRejected,
                   "the peer rejected the handshake (TLS alert " + std::to_string(error.error_code & 0xFF) + ")"};
  }
  const char* side = error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION ? "application" : "transport";
  return Failure{ErrorKind::transportClosed, std::string("the peer closed the connection with ") + side + " error " +
                                                 std::to_string(error.error_code) +
                                                 (reason.empty() ? "" : ": " + reason)};
}

// A local failure: say so to the peer, then end.
void QuicConnection::fail(int libraryError, Timestamp now) {
  Failure failure{ErrorKind::transportClosed, std::string("QUIC failed: ") + ngtcp2_strerror(libraryError)};
  ngtcp2_connection_close_error error;
  ngtcp2_connection_close_error_default(&error);
  if (libraryError == NGTCP2_ERR_CRYPTO) {
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&error, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
    if (!mismatchedNodeId_.empty()) {
      failure = Failure{ErrorKind::authRejected,
                        "the peer's node id is " + mismatchedNodeId_ + ", not " + expectedNodeId_};
    } else {
      failure = Failure{ErrorKind::authRejected, "the TLS handshake failed"};
    }
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&error, libraryError, nullptr, 0);
  }
  sendConnectionClose(error, now);
  pendingEnd_ = std::move(failure);
}

void QuicConnection::sendConnectionClose(const ngtcp2_connection_close_error& error, Timestamp now) {
  // Closing or draining, ngtcp2 has said its last word already.
  if (!conn_ || ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
  uint8_t packet[kPacketBuffer];
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  ngtcp2_pkt_info info{};
  const ngtcp2_ssize written =
      ngtcp2_conn_write_connection_close(conn_, &path.path, &info, packet, sizeof packet, &error, now);
  if (written > 0) sendPacket(packet, static_cast<std::size_t>(written));
}

void QuicConnection::sendPacket(const uint8_t* data, std::size_t size) {
  if (endpoint_) endpoint_->send(peer_, data, size);
}

void QuicConnection::sendPackets(const uint8_t* data, std::size_t size, std::size_t segment) {
  if (endpoint_) endpoint_->sendSegments(peer_, data, size, segment);
}

Timestamp QuicConnection::expiry() const {
  if (ended_ || !conn_) return kNever;
  if (pendingEnd_ || handshakeJustDone_) return 0;
  return ngtcp2_conn_get_expiry(conn_);
}

void QuicConnection::onExpiry(Timestamp now) {
  if (ended_ || !conn_) return;
  if (!pendingEnd_) {
    const int handled = ngtcp2_conn_handle_expiry(conn_, now);
    if (handled == NGTCP2_ERR_IDLE_CLOSE) {
      pendingEnd_ = Failure{ErrorKind::pathTimeout,
                            "no packet from the peer for " + std::to_string(limits::kIdleTimeoutMs / 1000) + " s"};
    } else if (handled == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
      pendingEnd_ = Failure{ErrorKind::pathTimeout, "the handshake timed out"};
    } else if (handled != 0) {
      fail(handled, now);
    }
  }
  settle(now);
}

void QuicConnection::flush(Timestamp now) {
  if (ended_ || pendingEnd_ || !conn_) return;
  uint8_t batch[kBatchBytes];
  const std::size_t packetSize = std::min(kPacketBuffer, ngtcp2_conn_get_max_tx_udp_payload_size(conn_));
  const std::size_t quantum = ngtcp2_conn_get_send_quantum(conn_);
  const std::size_t maxPackets = std::clamp<std::size_t>(quantum / std::max<std::size_t>(packetSize, 1), 1,
                                                         kBatchBytes / std::max<std::size_t>(packetSize, 1));
  // Runs of packets of one size (the last may be shorter) leave in one send.
  std::size_t used = 0;
  std::size_t runStart = 0;
  std::size_t segment = 0;
  auto sendRun = [&] {
    if (used > runStart) sendPackets(batch + runStart, used - runStart, segment);
    runStart = used;
    segment = 0;
  };
  std::vector<int64_t> blocked;
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  ngtcp2_pkt_info info{};
  std::size_t packets = 0;
  while (packets < maxPackets) {
    ngtcp2_ssize written = 0;
    uint8_t* packet = batch + used;
    if (!datagrams_.empty() && handshakeDone_) {
      const std::vector<uint8_t>& next = datagrams_.front();
      ngtcp2_vec data{const_cast<uint8_t*>(next.data()), next.size()};
      int accepted = 0;
      written = ngtcp2_conn_writev_datagram(conn_, &path.path, &info, packet, packetSize, &accepted,
                                            NGTCP2_WRITE_DATAGRAM_FLAG_MORE, nextDatagramId_, &data, 1, now);
      const bool gone = accepted || written == NGTCP2_ERR_INVALID_ARGUMENT;
      // One that two fresh packets could not take never fits: drop it.
      if (!gone && written > 0) ++datagramMisses_;
      if (gone || datagramMisses_ >= 2) {
        if (!accepted) ++droppedDatagrams_;
        queuedDatagramBytes_ -= next.size();
        datagrams_.pop_front();
        ++nextDatagramId_;
        datagramMisses_ = 0;
      }
      if (written == NGTCP2_ERR_WRITE_MORE || written == NGTCP2_ERR_INVALID_ARGUMENT) continue;
    } else {
      Stream* chosen = nullptr;
      for (auto& [id, stream] : streams_) {
        if (stream.ngtcp2Closed || stream.writeFailure) continue;
        if (std::find(blocked.begin(), blocked.end(), id) != blocked.end()) continue;
        const bool finDue = stream.finRequested && !stream.finSent && stream.writes.empty();
        if (stream.sentOffset < stream.bufferedEnd || finDue) {
          chosen = &stream;
          break;
        }
      }
      ngtcp2_vec vectors[16];
      std::size_t count = 0;
      uint64_t total = 0;
      uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
      if (chosen) {
        for (const Chunk& chunk : chosen->unacknowledged) {
          if (count == 16) break;
          const uint64_t end = chunk.offset + chunk.bytes.size();
          if (end <= chosen->sentOffset) continue;
          const uint64_t skip = chosen->sentOffset > chunk.offset ? chosen->sentOffset - chunk.offset : 0;
          vectors[count].base = const_cast<uint8_t*>(chunk.bytes.data()) + skip;
          vectors[count].len = chunk.bytes.size() - skip;
          total += vectors[count].len;
          ++count;
        }
        const bool everything = chosen->sentOffset + total == chosen->bufferedEnd;
        if (everything && chosen->finRequested && chosen->writes.empty()) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
      }
      ngtcp2_ssize taken = -1;
      written = ngtcp2_conn_writev_stream(conn_, &path.path, &info, packet, packetSize, &taken, flags,
                                          chosen ? chosen->id : -1, vectors, count, now);
      if (chosen && taken >= 0) {
        chosen->sentOffset += static_cast<uint64_t>(taken);
        if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<uint64_t>(taken) == total) chosen->finSent = true;
      }
      if (written == NGTCP2_ERR_WRITE_MORE) continue;
      if (written == NGTCP2_ERR_STREAM_DATA_BLOCKED || written == NGTCP2_ERR_STREAM_SHUT_WR ||
          written == NGTCP2_ERR_STREAM_NOT_FOUND) {
        if (chosen) blocked.push_back(chosen->id);
        continue;
      }
    }
    if (written < 0) {
      sendRun();
      fail(static_cast<int>(written), now);
      return;
    }
    if (written == 0) break;
    const auto size = static_cast<std::size_t>(written);
    if (segment != 0 && size > segment) sendRun();
    if (segment == 0) segment = size;
    used += size;
    if (size < segment) sendRun();
    ++packets;
  }
  sendRun();
  ngtcp2_conn_update_pkt_tx_time(conn_, now);
}

// ---- lifetime ----

void QuicConnection::settle(Timestamp now) {
  if (ended_) return;
  if (handshakeJustDone_ && !pendingEnd_) {
    handshakeJustDone_ = false;
    ngtcp2_conn_set_keep_alive_timeout(conn_, limits::kKeepAliveMs * NGTCP2_MILLISECONDS);
    if (onHandshake) onHandshake(*this);
    if (ended_) return;
  }
  if (!pendingEnd_) {
    if (streamsToExtend_ > 0) {
      ngtcp2_conn_extend_max_streams_bidi(conn_, streamsToExtend_);
      streamsToExtend_ = 0;
    }
    for (auto& [id, stream] : streams_) {
      if (stream.stopSendingReceived && !stream.ngtcp2Closed) {
        ngtcp2_conn_shutdown_stream_write(conn_, id, 0);
        stream.stopSendingReceived = false;
      }
      takeIntoSendBuffer(stream);
      deliver(stream);
    }
    answerWaiters();
    sweepStreams();
    flush(now);
  }
  if (pendingEnd_) end(*pendingEnd_);
}

void QuicConnection::close(Timestamp now) {
  if (ended_) return;
  if (!pendingEnd_) {
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_default(&error);
    ngtcp2_connection_close_error_set_application_error(&error, 0, nullptr, 0);
    sendConnectionClose(error, now);
  }
  end(pendingEnd_ ? *pendingEnd_ : std::nullopt);
}

void QuicConnection::detachFromEndpoint() {
  for (const std::string& id : ids_) {
    if (endpoint_) endpoint_->unregisterConnectionId(id);
  }
  ids_.clear();
  endpoint_ = nullptr;
}

void QuicConnection::end(std::optional<Failure> failure) {
  if (ended_) return;
  ended_ = true;
  pendingEnd_.reset();
  endFailure_ = failure;
  for (const std::string& id : ids_) {
    if (endpoint_) endpoint_->unregisterConnectionId(id);
  }
  ids_.clear();
  const Failure closed = failure ? *failure : Failure{ErrorKind::transportClosed, "the connection closed"};

  for (const int64_t sink : eventSinks_) {
    ReplyWriter item = successItem();
    item.i32(static_cast<int32_t>(failure ? PathState::failed : PathState::closed));
    host_.post(sink, item);
    host_.post(sink, failure ? streamError(*failure) : ReplyWriter(ReplyAction::closeStream));
  }
  eventSinks_.clear();
  for (const int64_t sink : datagramSinks_) host_.post(sink, ReplyWriter(ReplyAction::closeStream));
  datagramSinks_.clear();
  for (const int64_t reply : acceptWaiters_) postStreamResult(reply, std::nullopt, closed);
  acceptWaiters_.clear();
  for (const int64_t reply : openWaiters_) postStreamResult(reply, std::nullopt, closed);
  openWaiters_.clear();
  for (auto& [id, stream] : streams_) {
    for (const PendingWrite& write : stream.writes) postOperation(write.reply, closed);
    stream.writes.clear();
    // Bytes that already arrived are still handed over; the end is the error.
    if (!stream.readFailure && !(stream.finReceived)) stream.readFailure = closed;
    if (!stream.finReceived) stream.received.clear(), stream.receivedBytes = 0;
    deliver(stream);
  }
  // ngtcp2 goes first: it may hold references into the send buffers.
  if (conn_) ngtcp2_conn_del(conn_);
  conn_ = nullptr;
  if (session_) gnutls_deinit(session_);
  session_ = nullptr;
  for (auto& [id, stream] : streams_) {
    stream.unacknowledged.clear();
    stream.ngtcp2Closed = true;
  }
  if (onEnd) {
    auto notify = std::move(onEnd);
    onEnd = nullptr;
    notify(*this);
  }
}

}  // namespace vessa::transport
