#pragma once

// The host's QUIC endpoint: kept running while the host wants peer-to-peer
// routes, restarted after it fails or ends, and announced only while it
// really runs. The endpoint itself and its connections belong to the host
// listener; the lifecycle only tells it when to start and stop.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/base/log.h"
#include "domain/routes/iroh_presence_descriptor.h"

namespace vessa {

class IrohEndpointHandle;
class IrohTransport;

// The port the host endpoint binds, so that its address stays the same
// across restarts.
inline constexpr int kIrohHostBindPort = 54001;
// Bounds the runtime start of one attempt and every endpoint close.
inline constexpr Duration kIrohHostStepLimit = seconds(4);

// The wait before the next start after `failureCount` failed ones: 3, 6, 12,
// 30, then 60 s; a negative count counts as 0.
Duration irohHostRetryDelay(int failureCount);

// A fresh endpoint epoch: the fixed prefix and 24 secure random bytes in
// unpadded base64url.
std::string newIrohEndpointEpoch();

// What the lifecycle reads of a started endpoint: the listener copies it
// from the transport's endpoint identity.
struct IrohHostEndpointIdentity {
  std::string nodeId;
  // The UTF-8 text of the ticket peers dial.
  std::vector<std::uint8_t> ticket;
};

// What the lifecycle asks of the host listener that owns the endpoint.
class IrohEndpointListener {
 public:
  virtual ~IrohEndpointListener() = default;
  // Stops the running endpoint, if any; with `preserveConnections` the
  // connections on it go on until they end.
  virtual Task<void> stopIrohEndpoint(bool preserveConnections) = 0;
  // Starts the endpoint under `epoch`; `isCurrent` tells whether the start
  // is still wanted, `beforeIdentity` runs just before the identity is read.
  virtual Task<IrohHostEndpointIdentity> startIrohEndpoint(std::string epoch, std::function<bool()> isCurrent,
                                                           std::function<void()> beforeIdentity) = 0;
};

struct IrohHostLifecycleOptions {
  // Starts the native runtime (the transport factory's); required.
  std::function<Future<void>()> ensureRuntime;
  // The running endpoint's publication, or none once it is withdrawn.
  std::function<void(std::optional<IrohPresencePublication>)> onPublication;
  // The error of a failed start that was still wanted.
  std::function<void(std::exception_ptr)> onError;
  // (state, detail): "inactive", "starting", "runtime_failed", "bind_failed"
  // or "identity_failed", with "timeout" or "unknown".
  std::function<void(std::string state, std::string detail)> onStatus;
  std::function<std::string()> epochFactory = newIrohEndpointEpoch;
};

// Main loop only. Every step runs on one serial queue and carries the
// generation of the decision that queued it; a step of an older decision
// does nothing, and a start it made is stopped again.
class IrohHostLifecycle {
 public:
  IrohHostLifecycle(std::shared_ptr<IrohEndpointListener> listener, IrohHostLifecycleOptions options);
  // Disposes, leaving the final stop to run on the queue.
  ~IrohHostLifecycle();
  IrohHostLifecycle(const IrohHostLifecycle&) = delete;
  IrohHostLifecycle& operator=(const IrohHostLifecycle&) = delete;

  // The queue tail after the decision; unchanged when nothing changes.
  Future<void> setActive(bool active);
  // The listener's endpoint stopped accepting: withdrawn now, started again
  // after the retry delay while active.
  void endpointEnded();
  // Final; the tail completes once the endpoint is stopped.
  Future<void> dispose();

  int bindPort() const { return kIrohHostBindPort; }
  bool isActive() const;
  bool isDisposed() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The listener's record of one running or retired endpoint and the
// connections still using it; a connection is any id the listener gives.
// `Transport` closes an `Endpoint` with `closeEndpoint`, answering a result
// whose optional `failure` has a `message` (the QUIC transport and its
// handle). Main loop only.
template <class Transport, class Endpoint>
class IrohEndpointOwnerOf : public std::enable_shared_from_this<IrohEndpointOwnerOf<Transport, Endpoint>> {
 public:
  using ConnectionId = std::uint64_t;

  static std::shared_ptr<IrohEndpointOwnerOf> create(std::shared_ptr<Transport> transport,
                                                     std::shared_ptr<Endpoint> endpoint) {
    return std::shared_ptr<IrohEndpointOwnerOf>(new IrohEndpointOwnerOf(std::move(transport), std::move(endpoint)));
  }

  const std::shared_ptr<Transport>& transport() const { return transport_; }
  const std::shared_ptr<Endpoint>& endpoint() const { return endpoint_; }
  const std::set<ConnectionId>& connections() const { return connections_; }
  std::size_t connectionCount() const { return connections_.size(); }
  bool isRetired() const { return retired_; }
  bool isClosed() const { return closed_.valid(); }

  void addConnection(ConnectionId connection) { connections_.insert(connection); }
  // The last connection of a retired owner closes it.
  void removeConnection(ConnectionId connection) {
    if (connections_.erase(connection) == 0) return;
    if (retired_ && connections_.empty()) close();
  }
  // No longer the listener's endpoint; closed now when nothing uses it.
  void retire() {
    retired_ = true;
    if (connections_.empty()) close();
  }
  // Closes the endpoint once (bounded, errors ignored); every later call
  // gets the first close.
  Future<void> close() {
    if (!closed_.valid()) closed_ = closeOnce(this->shared_from_this()).start();
    return closed_;
  }
  // The close under way or done; empty before any.
  Future<void> closing() const { return closed_; }

 private:
  IrohEndpointOwnerOf(std::shared_ptr<Transport> transport, std::shared_ptr<Endpoint> endpoint)
      : transport_(std::move(transport)), endpoint_(std::move(endpoint)) {}

  static Task<void> closeOnce(std::shared_ptr<IrohEndpointOwnerOf> self) {
    try {
      auto closing = self->transport_->closeEndpoint(self->endpoint_);
      auto bounded = withTimeout(std::move(closing), kIrohHostStepLimit, "Iroh endpoint close");
      const auto result = co_await std::move(bounded);
      if (result.failure) logLine("iroh-host: endpoint close failed: " + result.failure->message);
    } catch (...) {
      // The endpoint is no longer used either way; a late close only frees it.
      logFailure("iroh-host", "endpoint close", std::current_exception());
    }
  }

  const std::shared_ptr<Transport> transport_;
  const std::shared_ptr<Endpoint> endpoint_;
  std::set<ConnectionId> connections_;
  bool retired_ = false;
  Future<void> closed_;
};

// The listener's owners: the active one and the retired ones that still
// carry connections. Main loop only.
template <class Owner>
class IrohEndpointOwnersOf {
 public:
  using ActiveChanged = std::function<void(const std::shared_ptr<Owner>& active)>;
  // Told the active owner, or null, each time it changes: the host's own
  // dials use that endpoint.
  explicit IrohEndpointOwnersOf(ActiveChanged onActiveChanged = {}) : onActiveChanged_(std::move(onActiveChanged)) {}

  const std::shared_ptr<Owner>& active() const { return active_; }
  // Owners retired but not closed yet.
  std::size_t retiredCount() const {
    return static_cast<std::size_t>(
        std::count_if(retired_.begin(), retired_.end(), [](const auto& owner) { return !owner->isClosed(); }));
  }

  // Makes `owner` the active one, retiring the one it replaces.
  void activate(std::shared_ptr<Owner> owner) {
    if (owner == active_) return;
    retireActive();
    active_ = std::move(owner);
    if (onActiveChanged_) onActiveChanged_(active_);
  }
  // Retires the active owner. Without `preserveConnections` every owner is
  // closed too and the connections they carried are returned, for the
  // listener to destroy.
  std::vector<typename Owner::ConnectionId> stop(bool preserveConnections) {
    const bool hadActive = active_ != nullptr;
    retireActive();
    if (hadActive && onActiveChanged_) onActiveChanged_(nullptr);
    std::vector<typename Owner::ConnectionId> dropped;
    if (!preserveConnections) {
      for (const auto& owner : retired_) {
        dropped.insert(dropped.end(), owner->connections().begin(), owner->connections().end());
        owner->close();
      }
    }
    prune();
    return dropped;
  }

 private:
  void retireActive() {
    if (!active_) return;
    auto owner = std::move(active_);
    active_.reset();
    owner->retire();
    retired_.push_back(std::move(owner));
    prune();
  }
  void prune() {
    std::erase_if(retired_, [](const auto& owner) { return owner->isClosed(); });
  }

  ActiveChanged onActiveChanged_;
  std::shared_ptr<Owner> active_;
  std::vector<std::shared_ptr<Owner>> retired_;
};

// Over the QUIC transport; its user includes the transport's header.
using IrohEndpointOwner = IrohEndpointOwnerOf<IrohTransport, IrohEndpointHandle>;
using IrohEndpointOwners = IrohEndpointOwnersOf<IrohEndpointOwner>;

}  // namespace vessa
