#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/providers/listenable.h"
#include "core/providers/providers.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "domain/hosts/host_config.h"
#include "state/connection/bootstrap_pulls.h"

namespace vessa {

class AccountRelayHealth;

class HostConnection;
class SshConnector;
struct RouteUpgrades;
class SshHandle;

// The registry of host connections: at most one HostConnection per host id
// for the life of the container. Features ask `get`; views that only show a
// state use `peek`, which never creates one. Main-loop only.
class ConnectionManager : public std::enable_shared_from_this<ConnectionManager> {
 public:
  explicit ConnectionManager(Ref ref);
  ~ConnectionManager();
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // The host's connection: the live one, else the creation in flight (every
  // caller shares it), else a new creation. A failed creation leaves nothing
  // behind, so the next call starts over.
  Future<std::shared_ptr<HostConnection>> get(const std::string& hostId);
  // The live connection, none while there is none or its creation is still
  // in flight. Never creates one.
  std::shared_ptr<HostConnection> peek(const std::string& hostId) const;
  // Wakes every connection waiting to reconnect and probes every connected
  // one, with the nudge source of the current context ("foreground" without
  // one). Never fails.
  void nudgeAll();
  // Probes the better routes of the host's connection again, when it runs
  // on one that could improve: its presence changed.
  void upgradeRound(const std::string& hostId);
  // Disposes every live connection and forgets them; creations in flight
  // go on.
  void disposeAll();
  // Disposes the host's live connection, after its record or secret changed,
  // so that the next `get` reads them anew; a creation in flight starts over
  // rather than going live with what it read. Raises the change counter when
  // a connection went.
  void drop(const std::string& hostId);

  // Reads the host's project catalog over its live connection (waiting up
  // to 35 s for it to be connected) and merges it; true once merged. A
  // paired machine's catalog counts only when the host proves to be that
  // machine. Never fails: a failure is logged and yields false. Calls for the
  // same SSH session share one read (state/connection/bootstrap_pulls.cpp).
  Future<bool> pullCatalog(const std::string& hostId);
  // The same for the host's semantic key, always bound to the host's
  // identity: true once a valid key was read, and stored and used when it
  // is newer than the cached one.
  Future<bool> pullSemanticKey(const std::string& hostId);

  // Raised once per connection added and once per disposeAll; watchers
  // re-read `peek` when it moves.
  ChangeCounter& changes() { return changes_; }

 private:
  struct LiveEntry {
    std::string hostId;
    std::shared_ptr<HostConnection> connection;
    std::vector<ListenerRegistration> listeners;
    // A paired machine's moves to a better route.
    std::shared_ptr<RouteUpgrades> upgrades;
  };

  static Task<std::shared_ptr<HostConnection>> create(std::weak_ptr<ConnectionManager> weak, Ref ref,
                                                      std::string hostId);
  static Task<HostConfig> waitForHost(Ref ref, std::string hostId);
  void addLive(const std::string& hostId, const std::shared_ptr<HostConnection>& connection,
               ListenerRegistration integration);
  static Task<bool> pullWhenConnected(std::weak_ptr<ConnectionManager> weak, Ref ref, std::string hostId,
                                      BootstrapPull pull);
  // A paired machine's key and catalog, pulled at once and again each time
  // its connection is connected.
  void keepBootstrapPulls(const std::string& hostId, const std::shared_ptr<HostConnection>& connection);
  // From the first connection that can move to a better route on: its
  // machine's presence changing starts a round of upgrades.
  void followPresence();
  ListenerRegistration startBootstrapPulls(const std::shared_ptr<HostConnection>& connection,
                                           const std::string& hostId);

  std::uint64_t dropsOf(const std::string& hostId) const;

  Ref ref_;
  // How often each host was dropped, so a creation can tell it read a
  // record that has changed since.
  std::map<std::string, std::uint64_t> drops_;
  // In creation order, which is the order nudges reach them.
  std::vector<LiveEntry> live_;
  SingleFlight<std::string, std::shared_ptr<HostConnection>> pending_;
  std::shared_ptr<BootstrapFlights> semanticKeyFlights_ = std::make_shared<BootstrapFlights>();
  std::shared_ptr<BootstrapFlights> catalogFlights_ = std::make_shared<BootstrapFlights>();
  ChangeCounter changes_;
  bool followingPresence_ = false;
};

// Disposes every connection when the container disposes the manager.
std::shared_ptr<ConnectionManager> buildConnectionManager(Ref ref);
extern const Provider<ConnectionManager> connectionManagerProvider;

// The hosts whose relay routes are switched on, for the signed-in user; a
// change of user empties the set. Not stored.
class RelayUsageActivation : public Notifier<std::set<std::string>> {
 public:
  std::set<std::string> build() override;
  // Switches relay routes on for the host and lets its live connection, if
  // any, retry at once. A host already in the set changes nothing.
  void activate(const std::string& hostId);
};
extern const NotifierProvider<RelayUsageActivation> relayUsageActivationProvider;

// The account relay's hop outcomes for the signed-in user (for the empty
// text while signed out); another user gets a new one and the old one is
// disposed.
extern const Provider<AccountRelayHealth> accountRelayHealthProvider;

// The connectors of this computer and of manual SSH hosts; tests put their
// own in place.
std::shared_ptr<SshConnector> buildLocalConnector(Ref ref);
std::shared_ptr<SshConnector> buildSshConnector(Ref ref);
extern const Provider<SshConnector> localConnectorProvider;
extern const Provider<SshConnector> sshConnectorProvider;
// Manual hosts saved with the relay transport.
extern const Provider<SshConnector> relayTransportConnectorProvider;

// A connector tests put in place of a paired machine's; none, the default,
// makes the registry build the machine's route race.
extern const ProviderFamily<Provider<SshConnector>, std::string> accountMachineConnectorProvider;

// What must be in place on a host once it is connected (the agents' host
// integrations). Each runs every time a connection's state changes while it
// is connected, side by side, errors ignored; a hook keeps its own
// once-per-run rule so repeated calls cost nothing.
using HostIntegrationHook = std::function<Task<void>(std::string hostId, std::shared_ptr<SshHandle> handle)>;
struct HostIntegrationHooks {
  std::vector<HostIntegrationHook> hooks;
};
// The Claude, Codex and Antigravity session bindings, then the input-detection
// refresh (state/agent_cli/host_integration_hooks.cpp).
std::shared_ptr<const HostIntegrationHooks> buildHostIntegrationHooks(Ref ref);
extern const Provider<const HostIntegrationHooks> hostIntegrationHooksProvider;

}  // namespace vessa
