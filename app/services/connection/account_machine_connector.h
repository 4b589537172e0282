#pragma once

// The connector of a paired machine of the account: it races the machine's
// routes (its LAN and VPN addresses first) and hands back the first
// logged-in session. Later routes join the same race as further candidate
// kinds.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/text/json.h"
#include "domain/connection/account_relay_candidate.h"
#include "domain/reachable/app_auth_handshake.h"
#include "domain/reachable/direct_address.h"
#include "services/connection/connection_diagnostics.h"
#include "services/connection/host_connection.h"
#include "services/connection/preboot_unlock.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

class AccountRelayHealth;
class IrohEndpointHandle;
class IrohTransport;
class SshSessionConnector;

// What the account says of how to reach the machine now.
struct AccountMachineRouteInputs {
  // The endpoints the machine publishes for routes beyond its addresses:
  // objects of host, port, transport, route_class and listener_epoch.
  Json reachableEndpoints = Json::array();
  // The machine's registered key line, which its listener must prove.
  std::string publicKey;
  // Its presence LAN addresses, then the host-reported ones not among them.
  std::vector<std::string> addresses;
  int sshPort = 22;
  std::string sshUsername;
};

// How the machine's SSH host key is checked, before the device key is
// offered: the fingerprint it published (MD5, 32 lowercase hex digits), else
// the key first seen under its installation id, whatever route reached it.
struct AccountMachineHostKey {
  std::optional<std::string> publishedMd5;
  std::string pinName;
};

// A TCP connection to address:port within `limit` (probeReachable, or a
// stand-in that maps addresses elsewhere); the connected socket, owned by
// the caller. Fails when refused, unreachable or out of time, and
// as soon as the dial it runs under is cancelled.
using ReachabilityProbe = std::function<Task<int>(std::string address, int port, Duration limit)>;

// The machine's listener as one endpoint names it.
struct AppAuthEndpointTarget {
  std::string installationId;
  std::string keyLine;
  std::string listenerEpoch;
  // Through a relaying device of the account (installationId and keyLine
  // are then the relay's): the computer the hop goes on to.
  std::optional<std::string> relayTargetInstallationId;
  // How the socket reaches the listener: its TCP port, the hosted relay, or
  // a QUIC connection to the machine's endpoint.
  AppAuthIngress ingress = AppAuthIngress::tcp;
  // Over QUIC: the id under which both ends bind the connection's video
  // datagram link.
  std::optional<std::string> datagramConnectionId;
};

// Opens the hosted relay's socket to the machine and yields the descriptor
// that carries the listener handshake; fails as the relay closes it.
using HostedRelayDial = std::function<Task<int>(CancellationToken cancel)>;

// Runs the listener handshake over a connected socket and yields the socket
// that then carries SSH (closing it on failure); fails as the handshake
// does, and at once when `cancel` is cancelled.
using EndpointConnector = std::function<Task<int>(int socket, AppAuthEndpointTarget target, CancellationToken cancel)>;

// One connection attempt's telemetry, as the consent hands it out. The
// connector hands it every event of the attempt, then ends it once: with
// finishOnce, or with discard when record failed. Only the route class and
// transport of a candidate ever reach it, never an address.
class ConnectionAttemptTelemetry {
 public:
  virtual ~ConnectionAttemptTelemetry() = default;
  virtual void record(const ConnectionDiagnosticEvent& event) = 0;
  // The winning candidate when the race committed one; none when the
  // attempt failed.
  virtual void finishOnce(const std::optional<ConnectionDiagnosticCandidate>& winner) = 0;
  // Ends the attempt without a report.
  virtual void discard() = 0;
};

// The inputs, in the order the registry supplies them. Those read "on each
// call" are functions asked at every connect; the later routes' inputs are
// read by their candidates.
struct AccountMachineConnectorInputs {
  std::string machineId;
  std::shared_ptr<ChannelNotifier> channel;
  // None while the machine is unknown or its details are still awaited.
  std::function<std::optional<AccountMachineRouteInputs>()> routeInputs;
  std::function<std::optional<std::string>()> accessToken;
  std::function<Future<std::string>()> ownInstallationId;
  std::function<bool()> relayAllowed;
  std::function<std::size_t()> relayActivationCount;
  ReachabilityProbe probe;
  std::shared_ptr<SshSessionConnector> sshConnector;
  // For endpoints behind the machine's listener; without it they fail.
  EndpointConnector endpointConnector;
  std::function<AccountMachineHostKey()> hostKey;
  // The machine's verified QUIC presence descriptor (its wire object), and
  // whether the QUIC route may run: enabled, else why not ("platform",
  // "account"), and active now (the app is not detached).
  std::function<std::optional<Json>()> quicDescriptor;
  std::function<bool()> quicEnabled;
  std::function<std::optional<std::string>()> quicDisabledReason;
  std::function<bool()> quicActiveNow;
  // The QUIC endpoint this device runs as a host, which dials go out
  // through; null while none runs (a dial then starts its own).
  std::function<std::shared_ptr<IrohEndpointHandle>()> runningQuicEndpoint;
  // The QUIC transport, and the start of its native runtime.
  std::function<std::shared_ptr<IrohTransport>()> quicTransport;
  std::function<Task<void>()> quicRuntimeStart;
  // The account relay's candidates and health, and the unlock before boot
  // of a Mac that supports it.
  std::function<std::vector<AccountRelayCandidate>()> accountRelayCandidates;
  std::shared_ptr<AccountRelayHealth> relayHealth;
  // Told, before the channel, which device relays a connection that just
  // won (none off the account relay).
  std::function<void(std::optional<std::string> relayInstallationId)> relayHopChanged;
  // The hosted relay, for a machine the user opened; none without one.
  HostedRelayDial hostedRelayDial;
  // The key line the account lists for a device (a relay's proof must hold
  // under it); none when it lists none.
  std::function<std::optional<std::string>(const std::string& installationId)> deviceKeyLine;
  // {"lan_ips": [...], "host_key_md5" or "host_key_sha256": hex, "name",
  // "ssh_port", "ssh_username"}; none when the machine cannot be unlocked so.
  std::function<std::optional<Json>()> prebootUnlockTarget;
  // One unlock attempt at one address (unlockFileVaultOverSsh).
  std::function<Task<void>(PrebootUnlockRequest request, std::string password)> prebootUnlock;
  // Newest first.
  std::function<std::vector<DirectAddressEntry>()> knownDirectAddresses;
  // Over a logged-in handle: the machine's own IPv4 addresses, empty on failure.
  std::function<Task<std::vector<std::string>>(std::shared_ptr<SshHandle>)> discoverHostAddresses;
  // Told the address that carried a connection.
  std::function<void(std::string address)> recordDirectAddress;
  std::shared_ptr<ConnectionDiagnostics> diagnostics;
  // Given the attempt id, the previous attempt id and the trigger; none
  // without consent.
  std::function<std::shared_ptr<ConnectionAttemptTelemetry>(std::string attemptId,
                                                            std::optional<std::string> previousAttemptId,
                                                            std::string trigger)>
      telemetry;
  // A worse route that logged in waits this long for a better one still running.
  Duration grace = seconds(1);
  // Each next candidate starts this long after the previous one.
  Duration stagger = milliseconds(300);
};

// A logged-in handle on a better route than the one a connection runs on.
struct RouteUpgrade {
  std::shared_ptr<SshHandle> handle;
  ConnectionChannel channel = ConnectionChannel::lan;
};

class AccountMachineConnector final : public SshConnector {
 public:
  explicit AccountMachineConnector(AccountMachineConnectorInputs inputs);

  // `host` carries the machine's SSH port and user; `credential` is the
  // device's private key, used only to log in. Fails with "Waiting for a
  // trusted device to share connection details" without route inputs, with
  // "No route to this machine" without candidates, and otherwise with the
  // error of the best-ranked candidate that got furthest.
  Task<std::shared_ptr<SshHandle>> connect(HostConfig host, std::string credential) override;

  // For a connection running on `current`: races only the candidates of a
  // better class than it (never a relay), leaving the channel as it is for
  // the takeover to set. None when there is no such candidate or none of
  // them logged in.
  Task<std::optional<RouteUpgrade>> upgradeFrom(ConnectionChannel current, HostConfig host, std::string credential);
  // Whether a connection on `channel` could move to a better route.
  static bool upgradable(ConnectionChannel channel);

  // Unlocks the disk of the machine waiting before boot: tries each address
  // of the target's "lan_ips", then its name under ".local", and sets the
  // channel from the first that unlocks. Fails with "FileVault SSH unlock is
  // not configured" without a target (or its pinned key), and with "Could not
  // unlock FileVault over verified SSH" when every address failed. The
  // password is wiped once the attempts are over.
  Task<void> unlockFileVault(std::string password);
  // Whether the account names an unlock target with a pinned pre-boot key
  // for the machine now, so that unlockFileVault has somewhere to go.
  bool hasFileVaultUnlockTarget() const;

 private:
  struct RaceWinner {
    ConnectionChannel channel = ConnectionChannel::lan;
    ConnectionDiagnosticCandidate candidate;
  };
  // One attempt, inside the attempt's diagnostics context, recording into
  // `log` (the connector's log when null). `belowRank`: only candidates
  // ranked better than it, for an upgrade, which leaves the channel alone;
  // none when there are none. `won` learns the committed candidate.
  Task<std::shared_ptr<SshHandle>> race(HostConfig host, std::string credential, std::optional<int> belowRank = {},
                                        RaceWinner* won = nullptr,
                                        std::shared_ptr<ConnectionDiagnostics> log = nullptr);

  AccountMachineConnectorInputs inputs_;
  std::optional<std::string> previousAttemptId_;
};

}  // namespace vessa
