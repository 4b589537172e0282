#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/providers/listenable.h"
#include "core/providers/providers.h"
#include "database/devices/device_queries.h"
#include "domain/hosts/device_routes.h"
#include "domain/reachable/reachable_gua.h"
#include "domain/reachable/reachable_listener_snapshot.h"
#include "services/reachable/reachable_listener_host.h"

namespace vessa {

class IrohHostEndpoint;

// The SSH port admitted connections are piped to on 127.0.0.1.
extern const Provider<const int> localSshPortProvider;

// The public IPv6 addresses the listener offers, asked at its start and on
// every network change.
using ReachableGuaLister = std::function<Task<std::vector<ReachableGua>>()>;
extern const Provider<const ReachableGuaLister> reachableGuaListerProvider;

// Installation id -> trimmed key line of every device of the user that is
// not revoked and has a key: whom the listener lets in.
std::map<std::string, std::string> authorizedListenerInstallations(const std::vector<AccountDeviceRow>& rows,
                                                                   const std::string& userId);

// Where this computer, relaying for a device of the account, may take a hop
// to `target`: only to an unrevoked device of the same user that can host,
// present in this computer's own route presence, at the LAN addresses that
// presence gave and the SSH port its device record names (22 without one).
// Every hop is refused while this computer does not offer itself as a relay.
RelayHopRoute relayHopRouteFor(const std::string& target, const std::vector<AccountDeviceRow>& rows,
                               const std::string& userId, const DeviceRoutes& routes, bool relayOffered);

// The host listener of one signed-in user: started once this device's key
// and installation id are known, stopped when the user goes. Main loop only.
class ReachableListenerRunner : public Listenable, public std::enable_shared_from_this<ReachableListenerRunner> {
 public:
  ReachableListenerRunner() = default;
  ~ReachableListenerRunner() override;

  // None until the listener runs.
  std::shared_ptr<ReachableListenerHost> host() const { return host_; }
  const std::optional<ReachableListenerSnapshot>& snapshot() const { return snapshot_; }

  // Runs the listener for `userId` until stop; every step after an await
  // gives up once stopped.
  void start(Ref ref, std::string userId);
  void stop();
  // Asks for the addresses again; a listing that ends after a newer one
  // started is dropped.
  void relistAddresses();
  // The QUIC route's switches changed.
  void irohSwitchesChanged();
  // The QUIC endpoint beside the listener; none until the listener runs.
  const std::shared_ptr<IrohHostEndpoint>& irohEndpoint() const { return iroh_; }

 private:
  static Task<void> run(std::shared_ptr<ReachableListenerRunner> self, Ref ref, std::uint64_t generation);
  static Task<void> relist(std::shared_ptr<ReachableListenerRunner> self, std::uint64_t generation,
                           std::uint64_t listing);
  void publish(std::vector<ReachableGua> guas);

  std::uint64_t generation_ = 0;
  std::uint64_t listing_ = 0;
  bool stopped_ = false;
  ReachableGuaLister lister_;
  std::shared_ptr<ReachableListenerHost> host_;
  std::shared_ptr<IrohHostEndpoint> iroh_;
  std::optional<ReachableListenerSnapshot> snapshot_;
  std::optional<std::map<std::string, std::string>> pendingAuthorized_;
  std::vector<AccountDeviceRow> rows_;
  std::string userId_;
  StreamSubscription devices_;
  ListenerRegistration network_;
};

// Per signed-in user one runner; none while signed out.
extern const Provider<ReachableListenerRunner> reachableListenerProvider;
// The running listener's snapshot; none while no listener runs.
extern const Provider<const std::optional<ReachableListenerSnapshot>> reachableListenerSnapshotProvider;

}  // namespace vessa
