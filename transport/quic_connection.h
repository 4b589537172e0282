#pragma once

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "native_codec.h"
#include "native_handles.h"
#include "node_ticket.h"
#include "transport_failure.h"

struct gnutls_session_int;
typedef struct gnutls_session_int* gnutls_session_t;

// One QUIC connection (ngtcp2 over the GnuTLS helper) on an endpoint's
// socket, with its bidirectional streams and datagrams. Worker thread only.
namespace vessa::transport {

class UdpEndpoint;

// What a connection needs from the library around it.
class ConnectionHost {
 public:
  virtual bool post(int64_t port, const ReplyWriter& message) = 0;
  // Registers a new handle with the one reference a reply hands out.
  virtual uint64_t adoptHandle(std::shared_ptr<NativeObject> object) = 0;
  // Gives back the reference of a handle no reply could hand out.
  virtual void dropHandle(HandleType type, uint64_t address) = 0;

 protected:
  ~ConnectionHost() = default;
};

using Timestamp = ngtcp2_tstamp;
Timestamp monotonicNow();
inline constexpr Timestamp kNever = UINT64_MAX;

class QuicConnection;

// A stream's handle: its connection and its number there.
class BiStream final : public NativeObject {
 public:
  BiStream(std::shared_ptr<QuicConnection> connection, int64_t id)
      : NativeObject(HandleType::biStream), connection(std::move(connection)), id(id) {}
  int32_t sizeEstimate() const override;
  const std::shared_ptr<QuicConnection> connection;
  const int64_t id;
};

class QuicConnection final : public NativeObject, public std::enable_shared_from_this<QuicConnection> {
 public:
  enum class Role { dialler, acceptor };
  // Set by the owner; each runs after ngtcp2 has returned, never inside it.
  std::function<void(QuicConnection&)> onHandshake;
  std::function<void(QuicConnection&)> onEnd;

  // Both throw std::runtime_error when ngtcp2 or GnuTLS refuse to set up.
  static std::shared_ptr<QuicConnection> dial(UdpEndpoint& endpoint, ConnectionHost& host, const PeerAddress& peer,
                                              std::string expectedNodeId, uint64_t handshakeTimeoutMs,
                                              Timestamp now);
  // `originalId` is the id the dialler chose before our Retry sent it back.
  static std::shared_ptr<QuicConnection> accept(UdpEndpoint& endpoint, ConnectionHost& host, const PeerAddress& peer,
                                                const ngtcp2_pkt_hd& initial, const ngtcp2_cid& originalId,
                                                Timestamp now);
  ~QuicConnection() override;

  Role role() const { return role_; }
  const PeerAddress& peer() const { return peer_; }
  bool handshakeDone() const { return handshakeDone_; }
  bool ended() const { return ended_; }
  // Absent when the connection closed cleanly.
  const std::optional<Failure>& endFailure() const { return endFailure_; }
  const std::string& remoteNodeId() const { return remoteNodeId_; }
  Timestamp startedAt() const { return startedAt_; }
  Timestamp handshakeAt() const { return handshakeAt_; }
  int32_t sizeEstimate() const override;

  // One packet in; settle() follows once per batch of packets.
  void receive(const PeerAddress& from, const uint8_t* data, std::size_t size, Timestamp now);
  // Hands bytes to readers, answers waiting calls and sends what is due.
  void settle(Timestamp now);
  Timestamp expiry() const;
  void onExpiry(Timestamp now);
  // Application error 0, said to the peer; ends as closed.
  void close(Timestamp now);
  // The socket is going: no more packets either way.
  void detachFromEndpoint();

  // The operations. Those given a reply port answer it, now or once they can.
  void connectionEvents(int64_t sink);
  void openBi(int64_t reply);
  void acceptBi(int64_t reply);
  void readDatagrams(int64_t sink);
  ReplyWriter sendDatagram(std::span<const uint8_t> payload);
  ReplyWriter datagramStatus() const;
  void write(int64_t stream, std::span<const uint8_t> bytes, int64_t reply);
  void readBytes(int64_t stream, int64_t sink);
  std::optional<Failure> grantRead(int64_t stream);
  std::optional<Failure> finish(int64_t stream);
  std::optional<Failure> closeStream(int64_t stream);
  std::optional<Failure> destroyStream(int64_t stream);
  // The application let go of the stream's last handle.
  void releaseStream(int64_t stream);

  QuicConnection(UdpEndpoint& endpoint, ConnectionHost& host, Role role, const PeerAddress& peer, Timestamp now);

 private:
  struct Chunk {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  struct PendingWrite {
    std::vector<uint8_t> bytes;
    std::size_t taken = 0;
    int64_t reply;
  };
  struct Stream {
    int64_t id = 0;
    // Sending: the bytes from the last acknowledged offset on, kept for
    // ngtcp2 until the peer acknowledges them.
    std::deque<Chunk> unacknowledged;
    uint64_t acknowledgedOffset = 0;
    uint64_t sentOffset = 0;
    uint64_t bufferedEnd = 0;
    std::deque<PendingWrite> writes;
    bool finRequested = false;
    bool finSent = false;
    std::optional<Failure> writeFailure;
    bool stopSendingReceived = false;
    // Receiving: what arrived and the reader has not been handed yet.
    std::deque<std::vector<uint8_t>> received;
    std::size_t receivedBytes = 0;
    uint64_t consumedOffset = 0;
    bool finReceived = false;
    std::optional<Failure> readFailure;
    std::optional<int64_t> readSink;
    int credits = 0;
    bool readEnded = false;
    bool ngtcp2Closed = false;
    bool handleReleased = false;
  };

  friend struct QuicCallbacks;

  bool setUpTls(bool server);
  void registerId(const uint8_t* data, std::size_t size);
  void flush(Timestamp now);
  void sendPacket(const uint8_t* data, std::size_t size);
  void sendPackets(const uint8_t* data, std::size_t size, std::size_t segment);
  void fail(int libraryError, Timestamp now);
  void sendConnectionClose(const ngtcp2_connection_close_error& error, Timestamp now);
  void end(std::optional<Failure> failure);
  std::optional<Failure> peerCloseReason() const;
  Stream* findStream(int64_t id);
  void takeIntoSendBuffer(Stream& stream);
  void deliver(Stream& stream);
  void answerWaiters();
  void sweepStreams();
  void postStreamResult(int64_t reply, std::optional<int64_t> stream, const std::optional<Failure>& failure);
  void postOperation(int64_t reply, const std::optional<Failure>& failure);
  void holdDatagram(const uint8_t* data, std::size_t size);
  std::size_t maxDatagramPayload() const;
  std::optional<Failure> usable() const;

  UdpEndpoint* endpoint_;
  ConnectionHost& host_;
  const Role role_;
  PeerAddress peer_;
  PeerAddress local_;
  std::string expectedNodeId_;
  std::string remoteNodeId_;
  std::string mismatchedNodeId_;

  ngtcp2_conn* conn_ = nullptr;
  gnutls_session_t session_ = nullptr;
  ngtcp2_crypto_conn_ref connRef_{};
  std::vector<std::string> ids_;

  Timestamp startedAt_;
  Timestamp handshakeAt_ = 0;
  bool handshakeDone_ = false;
  bool handshakeJustDone_ = false;
  bool ended_ = false;
  std::optional<Failure> endFailure_;
  // Set inside ngtcp2's calls, acted on after they return.
  std::optional<std::optional<Failure>> pendingEnd_;

  std::map<int64_t, Stream> streams_;
  std::deque<int64_t> incoming_;
  std::deque<int64_t> acceptWaiters_;
  std::deque<int64_t> openWaiters_;
  std::vector<int64_t> eventSinks_;
  std::vector<int64_t> datagramSinks_;
  std::deque<std::vector<uint8_t>> heldDatagrams_;
  std::size_t heldDatagramBytes_ = 0;
  std::deque<std::vector<uint8_t>> datagrams_;
  std::size_t queuedDatagramBytes_ = 0;
  uint64_t droppedDatagrams_ = 0;
  uint64_t nextDatagramId_ = 0;
  int datagramMisses_ = 0;
  uint64_t streamsToExtend_ = 0;
};

}  // namespace vessa::transport
