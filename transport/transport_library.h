#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "iroh_native_interface.h"
#include "native_codec.h"
#include "native_handles.h"
#include "quic_connection.h"
#include "transport_worker.h"

namespace vessa::transport {

class UdpEndpoint;
struct PendingDial;

// The library behind the C entry points: one per process, never destroyed,
// since handles and late posts may come after any owner would have gone.
class TransportLibrary final : public ConnectionHost {
 public:
  static TransportLibrary& instance();

  void installPoster(IrohNativePoster poster) { poster_ = poster; }
  // Any thread: queues the call for the worker; `buffer` is the library's now.
  void dispatch(int32_t function, int64_t replyPort, uint8_t* buffer, int32_t capacity, int32_t used);
  void retain(HandleType type, uint64_t address) { registry_.retain(type, address); }
  void release(HandleType type, uint64_t address);
  // Stops and joins the worker and closes every object, telling nobody: the
  // main loop is going away.
  void shutdown();

 private:
  TransportLibrary() = default;

  // One dispatched call while the worker runs it.
  struct Call {
    ArgumentReader arguments;
    // References the application lent for the call, given back after it.
    std::vector<std::pair<HandleType, uint64_t>> borrowed;
    int64_t replyPort = 0;
    // Set by an operation that answers the reply port itself, later.
    bool deferred = false;
  };

  // ConnectionHost
  bool post(int64_t port, const ReplyWriter& message) override;
  uint64_t adoptHandle(std::shared_ptr<NativeObject> object) override { return registry_.adopt(std::move(object)); }
  void dropHandle(HandleType type, uint64_t address) override { release(type, address); }

  // The running worker, started on first use; null after shutdown or when
  // it could not be started (`failure` then says why).
  TransportWorker* worker(std::string& failure);
  TransportWorker* runningWorker();
  void runCall(int32_t function, int64_t replyPort, const uint8_t* buffer, int32_t capacity, int32_t used);
  // Closes an object whose last reference went, on the worker.
  void retire(std::shared_ptr<NativeObject> object);
  void closeAndNotify(UdpEndpoint& endpoint);

  // A handle argument: a live object of that type, whose lent reference is
  // given back after the call; anything else is a malformed argument.
  std::shared_ptr<NativeObject> handleArgument(Call& call, HandleType type);
  std::shared_ptr<UdpEndpoint> endpointArgument(Call& call);

  // The operations, in transport_operations.cpp. Each returns its one reply.
  ReplyWriter perform(int32_t function, Call& call);
  ReplyWriter startEndpoint(Call& call);
  ReplyWriter endpointIdentity(Call& call);
  ReplyWriter closeEndpoint(Call& call);
  ReplyWriter acceptConnections(Call& call);
  ReplyWriter videoFecEncode(Call& call);
  ReplyWriter videoFecDecode(Call& call);
  // The QUIC operations, in quic_operations.cpp.
  std::shared_ptr<QuicConnection> connectionArgument(Call& call);
  std::shared_ptr<BiStream> streamArgument(Call& call);
  ReplyWriter performQuic(int32_t function, Call& call);
  ReplyWriter dial(Call& call);

  // The endpoints' side of QUIC, in quic_endpoint.cpp: packets in, incoming
  // connections, dial attempts and the timers.
  void receivePackets(UdpEndpoint& endpoint);
  void acceptFrom(UdpEndpoint& endpoint, const PeerAddress& peer, const uint8_t* data, std::size_t size,
                  Timestamp now, std::vector<std::shared_ptr<QuicConnection>>& touched);
  void handOver(UdpEndpoint& endpoint, QuicConnection& connection);
  void startAttempt(UdpEndpoint& endpoint, const std::shared_ptr<PendingDial>& dial, Timestamp now);
  void serviceDial(UdpEndpoint& endpoint, const std::shared_ptr<PendingDial>& dial, Timestamp now);
  void winDial(PendingDial& dial, QuicConnection& winner);
  void attemptEnded(PendingDial& dial, QuicConnection& attempt);
  void finishDial(PendingDial& dial, const Failure& failure);
  void sweep(UdpEndpoint& endpoint);
  int64_t serviceTimers();
  std::vector<std::weak_ptr<UdpEndpoint>> endpoints_;

  std::atomic<IrohNativePoster> poster_{nullptr};
  HandleRegistry registry_;
  std::mutex workerMutex_;
  std::unique_ptr<TransportWorker> worker_;
  bool shutDown_ = false;
};

}  // namespace vessa::transport
