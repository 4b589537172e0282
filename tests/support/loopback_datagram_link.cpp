/*
 * Joins two ends over real loopback UDP sockets and spoils the traffic on the sending side. A
 * datagram passes the size check, the drop and loss draws and a possible doubling in send, then
 * waits in a queue until an idle source writes it to the socket. The other end's socket source
 * reads it and adds it to the packets stream. Each end has its own random generator, queue and
 * counters, used from loop callbacks without locks.
 */
#include "support/loopback_datagram_link.h"

#include <gio/gio.h>

#include <algorithm>
#include <utility>

#include "core/async/event_loop.h"
#include "core/base/errors.h"

namespace vessa::test {
namespace {

// A pump pass writes this many, so the receiver's socket buffer (a few
// hundred kilobytes by default) never overflows between two reads.
constexpr int kDatagramsPerPump = 16;
// Larger than any datagram a path carries, so none is cut short.
constexpr std::size_t kReceiveBytes = 65536;

// Port 0 lets the system choose a free port, so several links can exist side by side. The socket
// is non-blocking because receiveAll reads until nothing is left.
GObjectPtr<GSocket> loopbackSocket() {
  GErrorPtr error;
  GObjectPtr<GSocket> socket(
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, outPtr(error)));
  if (!socket) throw StateError(std::string("loopback datagram socket: ") + error->message);
  g_socket_set_blocking(socket.get(), FALSE);
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
  if (!g_socket_bind(socket.get(), address.get(), FALSE, outPtr(error))) {
    throw StateError(std::string("loopback datagram bind: ") + error->message);
  }
  return socket;
}

// Both sockets must be bound first, as the peer's port is read from its local address. Once
// connected, a socket sends without naming an address and takes datagrams from that peer alone.
void connectTo(GSocket* socket, GSocket* peer) {
  GErrorPtr error;
  GObjectPtr<GSocketAddress> address(g_socket_get_local_address(peer, outPtr(error)));
  if (!address || !g_socket_connect(socket, address.get(), nullptr, outPtr(error))) {
    throw StateError(std::string("loopback datagram connect: ") + (error ? error->message : "no address"));
  }
}

IrohTransportFailure refusal(std::string message) {
  return IrohTransportFailure{IrohTransportErrorKind::unknown, std::move(message)};
}

}  // namespace

LoopbackDatagramLink::LoopbackDatagramLink(Private, std::string connectionId, DatagramImpairments impairments)
    : connectionId_(std::move(connectionId)), impairments_(impairments), random_(impairments.seed) {}

// Both sources carry a raw pointer to this object, so they go first, before the streams close and
// the members are destroyed.
LoopbackDatagramLink::~LoopbackDatagramLink() {
  pumping_.reset();
  readable_.reset();
  packets_.close();
  paths_.close();
}

LoopbackDatagramLink::Pair LoopbackDatagramLink::pair(std::string connectionId, DatagramImpairments hostSends,
                                                      DatagramImpairments viewerSends) {
  Pair ends{std::make_shared<LoopbackDatagramLink>(Private{}, connectionId, hostSends),
            std::make_shared<LoopbackDatagramLink>(Private{}, connectionId, viewerSends)};
  ends.host->socket_ = loopbackSocket();
  ends.viewer->socket_ = loopbackSocket();
  connectTo(ends.host->socket_.get(), ends.viewer->socket_.get());
  connectTo(ends.viewer->socket_.get(), ends.host->socket_.get());
  // Sources attach to the loop that is current now, so one must exist before a pair is made.
  for (LoopbackDatagramLink* end : {ends.host.get(), ends.viewer.get()}) {
    end->readable_.reset(g_socket_create_source(end->socket_.get(), G_IO_IN, nullptr));
    g_source_set_callback(end->readable_.get(), G_SOURCE_FUNC(onReadable), end, nullptr);
    g_source_attach(end->readable_.get(), EventLoop::current().context());
  }
  return ends;
}

gboolean LoopbackDatagramLink::onReadable(GSocket*, GIOCondition, gpointer self) {
  static_cast<LoopbackDatagramLink*>(self)->receiveAll();
  return G_SOURCE_CONTINUE;
}

void LoopbackDatagramLink::receiveAll() {
  IrohBytes buffer(kReceiveBytes);
  while (true) {
    GErrorPtr error;
    const gssize received = g_socket_receive(socket_.get(), reinterpret_cast<gchar*>(buffer.data()), buffer.size(),
                                             nullptr, outPtr(error));
    if (received < 0) {
      // Would block: everything queued was read. A refused port (the other
      // end closed) is the same for a datagram path: nothing arrives.
      return;
    }
    // A length of 0 gets here too: an empty datagram is valid in UDP, and is counted and
    // delivered.
    ++receivedDatagrams_;
    packets_.add(IrohBytes(buffer.begin(), buffer.begin() + received));
  }
}

IrohDatagramStatus LoopbackDatagramLink::currentStatus() const {
  IrohDatagramStatus status;
  status.maxDatagramSize = impairments_.maxDatagramSize;
  // Capped at 32 bits: 5,000,000,000 queued bytes are reported as 4,294,967,295.
  status.queuedBytes = static_cast<std::int64_t>(std::min<std::size_t>(queuedBytes_, 0xFFFF'FFFFu));
  status.droppedDatagrams = static_cast<std::int64_t>(droppedDatagrams_);
  return status;
}

// A set failure comes as an error of the future, whereas send puts a refusal inside the status it
// returns.
Future<IrohDatagramStatus> LoopbackDatagramLink::status() {
  if (statusFailure_) {
    return Future<IrohDatagramStatus>::fromError(std::make_exception_ptr(IrohTransportException(*statusFailure_)));
  }
  return Future<IrohDatagramStatus>::fromValue(currentStatus());
}

// Failed calls are counted too, and a failure also switches off a fallback enabled earlier.
Future<void> LoopbackDatagramLink::enableRelayFallback() {
  ++relayFallbackCalls_;
  if (relayFallbackFailure_) {
    relayFallbackEnabled_ = false;
    return Future<void>::fromError(std::make_exception_ptr(IrohTransportException(*relayFallbackFailure_)));
  }
  relayFallbackEnabled_ = true;
  return Future<void>::fromValue();
}

void LoopbackDatagramLink::setDirect(bool direct) {
  if (direct == direct_) return;
  // Set before the event goes out, so a listener that asks isDirect sees the new path.
  direct_ = direct;
  paths_.add(direct);
}

// Reseeding restarts the random sequence, and a loss burst under way ends. Datagrams already
// queued stay, and are written under the new reorderWindow.
void LoopbackDatagramLink::setImpairments(const DatagramImpairments& impairments) {
  impairments_ = impairments;
  random_.seed(impairments.seed);
  burstLeft_ = 0;
}

// A rate of 0 draws no number, so an unused impairment does not shift the sequence for the others.
// Draws lie in [0, 1), so a rate of 1 hits each time.
bool LoopbackDatagramLink::chance(double rate) {
  return rate > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(random_) < rate;
}

// The order of the checks decides the counters: a refused datagram changes none, a sender drop
// counts as dropped but not sent, and a path loss counts as both sent and lost.
Future<IrohDatagramStatus> LoopbackDatagramLink::send(IrohBytes datagram) {
  IrohDatagramStatus status = currentStatus();
  if (datagram.size() > impairments_.maxDatagramSize) {
    status.failure = refusal("datagram of " + std::to_string(datagram.size()) + " bytes is larger than the path's " +
                             std::to_string(impairments_.maxDatagramSize));
    return Future<IrohDatagramStatus>::fromValue(std::move(status));
  }
  if (chance(impairments_.senderDropRate)) {
    ++droppedDatagrams_;
    return Future<IrohDatagramStatus>::fromValue(currentStatus());
  }
  ++sentDatagrams_;
  // With burstLength 3, a hit sets 3 and this datagram uses one; the next two to get this far are
  // lost without a draw, and the one after draws again.
  if (burstLeft_ == 0 && chance(impairments_.lossRate)) burstLeft_ = std::max(1, impairments_.burstLength);
  if (burstLeft_ > 0) {
    --burstLeft_;
    ++lostOnPath_;
    return Future<IrohDatagramStatus>::fromValue(currentStatus());
  }
  const bool twice = chance(impairments_.duplicateRate);
  // Counted before the move below empties `datagram`. A doubled one of 1000 bytes adds 2000, and
  // pump takes off 1000 for each copy.
  queuedBytes_ += datagram.size() * (twice ? 2 : 1);
  if (twice) queue_.push_back(datagram);
  queue_.push_back(std::move(datagram));
  // One pump source serves the whole queue. Its idle priority is below that of the socket sources,
  // so waiting datagrams are read before the next pass writes more.
  if (!pumping_) {
    pumping_.reset(g_idle_source_new());
    g_source_set_callback(pumping_.get(), onPump, this, nullptr);
    g_source_attach(pumping_.get(), EventLoop::current().context());
  }
  return Future<IrohDatagramStatus>::fromValue(currentStatus());
}

gboolean LoopbackDatagramLink::onPump(gpointer self) {
  auto* link = static_cast<LoopbackDatagramLink*>(self);
  link->pump();
  // GLib keeps a source alive through its own dispatch, so it may go here.
  if (link->queue_.empty()) link->pumping_.reset();
  return G_SOURCE_CONTINUE;
}

void LoopbackDatagramLink::pump() {
  for (int written = 0; written < kDatagramsPerPump && !queue_.empty(); ++written) {
    const auto reach = static_cast<std::size_t>(std::max(0, impairments_.reorderWindow));
    // With reorderWindow 2 and five queued, the pick is index 0 to 2; with one queued it is 0. The
    // loop condition keeps the queue non-empty, so size() - 1 cannot wrap. The front datagram may
    // be passed over several times.
    const std::size_t pick = std::uniform_int_distribution<std::size_t>(0, std::min(reach, queue_.size() - 1))(random_);
    IrohBytes datagram = std::move(queue_[pick]);
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(pick));
    queuedBytes_ -= datagram.size();
    GErrorPtr error;
    // A full socket buffer or a closed peer loses the datagram, as a path would.
    g_socket_send(socket_.get(), reinterpret_cast<const gchar*>(datagram.data()), datagram.size(), nullptr,
                  outPtr(error));
  }
}

}  // namespace vessa::test
