#pragma once

// The datagram link of a peer-to-peer connection, as two UDP sockets on
// 127.0.0.1 (the host's end and the viewer's end), with seeded impairments
// on what each end sends and a direct or relayed path the test switches.
// Everything runs on the main loop: sending queues, and a low-priority pump
// writes the queue out a few datagrams at a time so the receiving socket's
// buffer is drained between them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <gio/gio.h>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/memory/gobject_ptr.h"
#include "services/connection/iroh_transport.h"
#include "services/virtual_display/vd_datagram_link.h"

namespace vessa::test {

// What happens to the datagrams one end sends, drawn from `seed`.
struct DatagramImpairments {
  // Chance that a datagram starts a loss on the path; the loss takes
  // `burstLength` datagrams in a row. Path losses are not counted as drops.
  double lossRate = 0;
  int burstLength = 1;
  // Chance that the sender itself drops a datagram: counted in the status's
  // droppedDatagrams, as a full send queue would be.
  double senderDropRate = 0;
  // Chance that a datagram arrives twice.
  double duplicateRate = 0;
  // Each datagram written is picked at random among the first
  // reorderWindow + 1 queued, so it overtakes at most that many.
  int reorderWindow = 0;
  // The largest datagram the path carries; a larger send is refused.
  std::uint32_t maxDatagramSize = 1200;
  std::uint32_t seed = 1;
};

class LoopbackDatagramLink final : public VdDatagramLink {
 public:
  struct Pair {
    std::shared_ptr<LoopbackDatagramLink> host;
    std::shared_ptr<LoopbackDatagramLink> viewer;
  };
  // Both ends under one connection id, on a direct path. Throws when the
  // sockets cannot be made.
  static Pair pair(std::string connectionId, DatagramImpairments hostSends = {}, DatagramImpairments viewerSends = {});

  ~LoopbackDatagramLink() override;
  LoopbackDatagramLink(const LoopbackDatagramLink&) = delete;
  LoopbackDatagramLink& operator=(const LoopbackDatagramLink&) = delete;

  const std::string& connectionId() const override { return connectionId_; }
  Stream<IrohBytes> packets() override { return packets_.stream(); }
  Stream<bool> paths() override { return paths_.stream(); }
  bool isDirect() const override { return direct_; }
  Future<IrohDatagramStatus> status() override;
  Future<void> enableRelayFallback() override;
  Future<IrohDatagramStatus> send(IrohBytes datagram) override;

  // The path of this end: `paths` tells a change, and isDirect follows.
  void setDirect(bool direct);
  // Makes later enableRelayFallback calls fail with `failure`, or succeed
  // again with none.
  void failRelayFallback(std::optional<IrohTransportFailure> failure) { relayFallbackFailure_ = std::move(failure); }
  // Makes later status calls fail with `failure`, or answer again with none.
  void failStatus(std::optional<IrohTransportFailure> failure) { statusFailure_ = std::move(failure); }
  bool relayFallbackEnabled() const { return relayFallbackEnabled_; }
  int relayFallbackCalls() const { return relayFallbackCalls_; }
  void setImpairments(const DatagramImpairments& impairments);

  // What this end did with the datagrams it was given, since it began.
  std::uint64_t sentDatagrams() const { return sentDatagrams_; }
  std::uint64_t lostOnPath() const { return lostOnPath_; }
  std::uint64_t receivedDatagrams() const { return receivedDatagrams_; }
  std::size_t queuedDatagrams() const { return queue_.size(); }

 private:
  struct Private {};

 public:
  LoopbackDatagramLink(Private, std::string connectionId, DatagramImpairments impairments);

 private:
  static gboolean onReadable(GSocket* socket, GIOCondition condition, gpointer self);
  static gboolean onPump(gpointer self);
  IrohDatagramStatus currentStatus() const;
  void receiveAll();
  void pump();
  bool chance(double rate);

  std::string connectionId_;
  DatagramImpairments impairments_;
  std::mt19937 random_;
  GObjectPtr<GSocket> socket_;
  GSourcePtr readable_;
  GSourcePtr pumping_;
  StreamController<IrohBytes> packets_ = StreamController<IrohBytes>::broadcast();
  StreamController<bool> paths_ = StreamController<bool>::broadcast();
  std::deque<IrohBytes> queue_;
  std::size_t queuedBytes_ = 0;
  int burstLeft_ = 0;
  bool direct_ = true;
  bool relayFallbackEnabled_ = false;
  int relayFallbackCalls_ = 0;
  std::optional<IrohTransportFailure> relayFallbackFailure_;
  std::optional<IrohTransportFailure> statusFailure_;
  std::uint64_t droppedDatagrams_ = 0;
  std::uint64_t sentDatagrams_ = 0;
  std::uint64_t lostOnPath_ = 0;
  std::uint64_t receivedDatagrams_ = 0;
};

}  // namespace vessa::test
