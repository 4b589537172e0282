// How a paired machine is reached: its SSH routes race each other.
//
// Candidates, best first: one per address of the route inputs at the
// machine's SSH port, in the given order (VPN addresses first, host-reported
// ones last), then the known direct addresses, newest first, that are not
// listed yet, each classed lan or tailscale by its address; then the
// endpoints the machine publishes, public direct ones, then its QUIC
// endpoint (only with a verified descriptor while the route is enabled and
// active), then the hops through the account's relaying devices (those that
// failed this machine within the last minute after the others), then the
// user relays.
// An endpoint of the "ssh" transport is logged in to as it stands; one of
// "app_auth_tcp_v1" is the machine's listener, whose handshake (both devices
// proving their keys) runs over the probed socket before SSH does.
//
// The first candidate starts at once, each next one `stagger` after the
// previous one started, or at once when every started one has failed. A
// candidate probes TCP (3 s), then logs in over that socket, within 15 s in
// all, under its own dial cancellation. The first one logged in wins; while a
// candidate of a better class (lan beats tailscale) is still in the race, the
// winner is held at most `grace` for it. Committing cancels every other
// candidate and closes its socket or session. When all fail, the error is the
// one of the best-ranked candidate that got furthest (a failed login beats a
// failed probe).
//
// The QUIC candidate dials the machine's endpoint in place of the probe
// (from this device's own running endpoint when it runs one) and carries
// the same handshake and then SSH over one QUIC stream, through a socket
// pair. The hosted relay carries the same handshake to the machine's relay
// agent in place of the probed socket. A hop runs the listener handshake with the relay, naming the machine as
// its relay target, then logs in to the machine end to end; it is dialled
// only for a machine the user opened (relay use activated for it when the
// race began), else it fails at once with "Relay starts when the host is
// opened".
//
// The unlock before boot is no race: the pre-boot server of a Mac takes the
// disk password as an SSH login, so the addresses are tried one at a time
// and the password reaches at most the one whose key matches the pin.

#include "services/connection/account_machine_connector.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/uuid.h"
#include "services/connection/account_relay_health.h"
#include "services/connection/connection_diagnostics.h"
#include "services/connection/connection_errors.h"
#include "domain/reachable/app_auth_handshake.h"
#include "domain/routes/iroh_presence_descriptor.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/connection/dial_cancellation.h"
#include "services/connection/iroh_socket_pump.h"
#include "services/connection/iroh_ssh_socket.h"
#include "services/ssh/ssh_session_connector.h"
#include "services/ssh/ssh_session_handle.h"

namespace vessa {
namespace {

constexpr Duration kProbeLimit = seconds(3);
constexpr Duration kCandidateLimit = seconds(15);
constexpr Duration kQuicRuntimeLimit = seconds(4);

MonoTime raceNow() { return EventLoop::current().clock().monotonicNow(); }

constexpr char kListenerTransport[] = "app_auth_tcp_v1";

// Lower is better, in the order of the route classes: lan, tailscale, public
// direct, peer-to-peer QUIC, then the relays through the user's own devices.
int routeClassRank(ConnectionChannel channel) {
  switch (channel) {
    case ConnectionChannel::lan: return 0;
    case ConnectionChannel::tailscale: return 1;
    case ConnectionChannel::publicDirect: return 2;
    case ConnectionChannel::iroh: return 3;
    case ConnectionChannel::userRelay: return 5;
    default: return 6;
  }
}
// A hop through a relaying device of the account ranks between the two.
constexpr int kAccountRelayRank = 4;
// The rank of the route a connection runs on; a user relay is taken as the
// better of its two kinds, so an upgrade never trades one for the other.
int channelRank(ConnectionChannel channel) {
  return channel == ConnectionChannel::userRelay ? kAccountRelayRank : routeClassRank(channel);
}
constexpr char kRelayNotActivated[] = "Relay starts when the host is opened";

struct RouteCandidate {
  std::string address;
  int port = 22;
  ConnectionChannel channel = ConnectionChannel::lan;
  std::string source;
  std::string transport = "ssh";
  // The epoch of the listener an app_auth_tcp_v1 endpoint names.
  std::string listenerEpoch;
  // A hop: the relaying device whose listener this is, and how long after
  // its turn it starts.
  std::optional<std::string> relayInstallationId;
  Duration startDelay{0};
  // Through the hosted relay, which takes the place of the probe.
  bool hosted = false;
  // The machine's QUIC endpoint (its node id and ticket), dialled in place
  // of the probe; `listenerEpoch` is then the endpoint's epoch.
  std::optional<IrohPresenceDescriptor> quic;

  bool viaListener() const { return transport == kListenerTransport; }
  int rank() const { return relayInstallationId ? kAccountRelayRank : routeClassRank(channel); }
  // Only the machine's own addresses are remembered for later attempts.
  bool isDirectAddress() const { return source != "endpoint" && !relayInstallationId && !hosted && !quic; }
  bool needsRelayUse() const { return relayInstallationId || hosted; }
  ConnectionDiagnosticCandidate diagnostic() const {
    if (quic) return ConnectionDiagnosticCandidate::relayCandidate(source, "iroh", transport);
    return ConnectionDiagnosticCandidate{std::string(connectionChannelWireName(channel)), transport, source, port};
  }
};

std::string trimmedAddress(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<RouteCandidate> candidatesFor(const AccountMachineRouteInputs& route,
                                          const std::vector<DirectAddressEntry>& known,
                                          const std::vector<AccountRelayCandidate>& hops,
                                          const std::optional<IrohPresenceDescriptor>& quic) {
  std::vector<RouteCandidate> candidates;
  auto add = [&](const std::string& raw, bool fromRoute) {
    auto address = trimmedAddress(raw);
    if (address.empty()) return;
    for (const auto& listed : candidates) {
      if (listed.address == address) return;
    }
    const auto channel = classifyDirectIp(address);
    std::string source = fromRoute ? "presence_" + std::string(connectionChannelWireName(channel)) : "known_direct";
    candidates.push_back(RouteCandidate{std::move(address), route.sshPort, channel, std::move(source)});
  };
  for (const auto& address : route.addresses) add(address, true);
  for (const auto& entry : known) add(entry.address, false);
  std::vector<RouteCandidate> endpoints;
  for (const auto& endpoint : route.reachableEndpoints) {
    if (!endpoint.is_object()) continue;
    const auto host = endpoint.value("host", std::string());
    const auto port = endpoint.value("port", 0);
    const auto transport = endpoint.value("transport", std::string());
    const auto routeClass = endpoint.value("route_class", std::string());
    if (host.empty() || port < 1 || port > 65535 || (transport != "ssh" && transport != kListenerTransport)) continue;
    ConnectionChannel channel;
    if (routeClass == "public_direct") {
      channel = ConnectionChannel::publicDirect;
    } else if (routeClass == "user_relay") {
      channel = ConnectionChannel::userRelay;
    } else {
      continue;
    }
    const auto epoch = endpoint.contains("listener_epoch") && endpoint["listener_epoch"].is_string()
                           ? endpoint["listener_epoch"].get<std::string>()
                           : std::string();
    endpoints.push_back(RouteCandidate{host, port, channel, "endpoint", transport, epoch});
  }
  for (const auto& hop : hops) {
    const auto& ingress = hop.ingress;
    if (ingress.host.empty() || ingress.port < 1 || ingress.port > 65535 || ingress.transport != kListenerTransport) {
      continue;
    }
    RouteCandidate candidate{ingress.host, static_cast<int>(ingress.port), ConnectionChannel::userRelay, "account_relay",
                             kListenerTransport, ingress.listenerEpoch.value_or("")};
    candidate.relayInstallationId = hop.relayInstallationId;
    candidate.startDelay = hop.startDelay;
    endpoints.push_back(std::move(candidate));
  }
  if (quic) {
    RouteCandidate candidate{"iroh", 0, ConnectionChannel::iroh, "presence_iroh", kListenerTransport,
                             quic->endpointEpoch};
    candidate.quic = quic;
    endpoints.push_back(std::move(candidate));
  }
  std::stable_sort(endpoints.begin(), endpoints.end(),
                   [](const RouteCandidate& a, const RouteCandidate& b) { return a.rank() < b.rank(); });
  for (auto& endpoint : endpoints) candidates.push_back(std::move(endpoint));
  return candidates;
}

struct PrebootRoute {
  std::string address;
  ConnectionChannel channel;
};

struct PrebootUnlockPlan {
  std::vector<PrebootRoute> routes;
  int port = 22;
  std::string username;
  PrebootHostKeyPin pin;
};

bool endsWithLocal(const std::string& name) {
  constexpr std::string_view suffix = ".local";
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Only a name that can be a host name is looked up; a display name with
// blanks or punctuation would only send a doomed query to the network.
bool usableHostName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

// The pin and the addresses of a target record, none without a pin: the
// pre-boot key is never trusted on first use. The SHA-256 fingerprint wins
// over the MD5 one when both are there.
std::optional<PrebootUnlockPlan> prebootUnlockPlan(const Json& target) {
  if (!target.is_object()) return std::nullopt;
  const JsonObjectReader record(target, "preboot unlock target");
  PrebootUnlockPlan plan;
  if (auto sha256 = record.optionalString("host_key_sha256"); sha256 && !sha256->empty()) {
    plan.pin = PrebootHostKeyPin{PrebootHostKeyPin::Hash::sha256, std::move(*sha256)};
  } else if (auto md5 = record.optionalString("host_key_md5"); md5 && !md5->empty()) {
    plan.pin = PrebootHostKeyPin{PrebootHostKeyPin::Hash::md5, std::move(*md5)};
  } else {
    return std::nullopt;
  }
  const auto port = record.optionalInt("ssh_port").value_or(0);
  plan.port = port > 0 && port <= 65535 ? static_cast<int>(port) : 22;
  plan.username = record.optionalString("ssh_username").value_or("");
  auto add = [&plan](std::string address, std::optional<ConnectionChannel> channel) {
    if (address.empty()) return;
    for (const auto& listed : plan.routes) {
      if (listed.address == address) return;
    }
    const auto classed = channel.value_or(classifyDirectIp(address));
    plan.routes.push_back(PrebootRoute{std::move(address), classed});
  };
  if (const auto* addresses = record.optionalArray("lan_ips")) {
    for (const auto& address : *addresses) {
      if (address.is_string()) add(trimmedAddress(address.get<std::string>()), std::nullopt);
    }
  }
  // Multicast DNS answers only on the local link.
  const auto name = trimmedAddress(record.optionalString("name").value_or(""));
  if (usableHostName(name)) add(endsWithLocal(name) ? name : name + ".local", ConnectionChannel::lan);
  return plan;
}

// One race of one connect; lives until every candidate task has ended.
struct RouteRace : std::enable_shared_from_this<RouteRace> {
  enum class Phase { waiting, probing, dialing, loggedIn, failed, cancelled };
  struct Entry {
    RouteCandidate candidate;
    SshDialCancellation token;
    Phase phase = Phase::waiting;
    // How far it got before failing: 0 probe, 1 login.
    int reached = 0;
    std::exception_ptr error;
    std::shared_ptr<SshSessionHandle> handle;
    MonoTime started{};
    // Over QUIC: the id the hello names for the connection's datagram link.
    std::optional<std::string> datagramConnectionId;
  };

  // A QUIC candidate's socket for the handshake and SSH, its datagram link,
  // and the dial's timings for the diagnostics. Until the login holds, a
  // cancel of the candidate still tears the QUIC socket down.
  struct QuicLink {
    int fd = -1;
    std::shared_ptr<iroh_internal::IrohVdDatagramLink> datagram;
    Json timings = Json::object();
    std::function<void()> unlink;
    void release() {
      if (unlink) std::exchange(unlink, nullptr)();
    }
  };

  // Starts the runtime (4 s), dials the endpoint the descriptor names from
  // this device's running endpoint, or one of the dial's own, binds the
  // datagram link and pumps the socket through a socket pair.
  static Task<QuicLink> quicSocket(std::shared_ptr<RouteRace> race, std::size_t index) {
    auto token = race->entries[index].token;
    const IrohPresenceDescriptor descriptor = *race->entries[index].candidate.quic;
    auto runtime = withTimeout(race->quicRuntimeStart(), kQuicRuntimeLimit, "QUIC runtime start").start();
    co_await token.wait(runtime);
    auto transport = race->quicTransport();
    if (!transport) throw StateError("The QUIC transport is not available");
    auto endpoint = race->runningQuicEndpoint ? race->runningQuicEndpoint() : nullptr;
    // The socket answers to a token of its own, linked to the candidate's
    // until the login holds: the candidate's deadline must not end a socket
    // that went on to carry the session.
    SshDialCancellation socketToken;
    QuicLink link;
    link.unlink = token.onCancel([socketToken, token] { socketToken.cancel(token.error()); });
    std::shared_ptr<IrohSSHSocket> socket;
    try {
      IrohBytes ticket(descriptor.ticket.begin(), descriptor.ticket.end());
      auto underSocketToken = [&] {
        return IrohSSHSocket::dial(transport, endpoint, descriptor.nodeId, nullptr, std::move(ticket)).start();
      };
      auto dialling = SshDialCancellation::run(socketToken, underSocketToken);
      socket = co_await token.wait(dialling);
    } catch (...) {
      link.release();
      throw;
    }
    link.timings["bind_us"] = socket->bindUs();
    link.timings["online_us"] = socket->onlineUs();
    link.timings["online_ready"] = socket->onlineReady();
    link.timings["resolve_us"] = socket->resolveUs();
    link.timings["connect_us"] = socket->connectUs();
    link.timings["direct_us"] = socket->directUs();
    const auto connectionId = uuidV4();
    race->entries[index].datagramConnectionId = connectionId;
    link.datagram = socket->bindVideoDatagram(connectionId);
    std::shared_ptr<ByteSocketBridge> bridge;
    try {
      bridge = ByteSocketBridge::open();
    } catch (...) {
      socket->destroy();
      link.release();
      throw;
    }
    link.fd = bridge->takeSshEnd();
    (void)pumpIrohSocket(std::move(socket), std::move(bridge));
    co_return link;
  }

  std::string machineId;
  std::shared_ptr<SshSessionConnector> sshConnector;
  EndpointConnector endpointConnector;
  std::string machineKeyLine;
  // Taken once when the race begins: a host opened mid-race has all its
  // relays, best first, in the next attempt, rather than the ones that
  // happen to start after the click.
  bool relayUse = false;
  std::shared_ptr<AccountRelayHealth> relayHealth;
  std::function<std::optional<std::string>(const std::string&)> deviceKeyLine;
  HostedRelayDial hostedRelayDial;
  std::function<std::shared_ptr<IrohTransport>()> quicTransport;
  std::function<Task<void>()> quicRuntimeStart;
  std::function<std::shared_ptr<IrohEndpointHandle>()> runningQuicEndpoint;
  ReachabilityProbe probe;
  HostKeyCheck hostKeyCheck;
  HostConfig host;
  std::string credential;
  // Kept alive by the race: a losing candidate may still note after the
  // attempt has returned.
  std::shared_ptr<ConnectionDiagnostics> diagnostics;
  Duration grace{};
  Duration stagger{};

  std::vector<Entry> entries;
  std::size_t nextToStart = 0;
  std::optional<std::size_t> held;
  bool decided = false;
  Timer staggerTimer;
  Timer graceTimer;
  MonoTime began{};
  Completer<std::size_t> outcome;

  void note(ConnectionDiagnosticResult result, ConnectionDiagnosticStage stage, DiagnosticRecord extra = {}) {
    if (diagnostics) diagnostics->record(machineId, result, stage, std::move(extra));
  }
  void noteFor(std::size_t index, ConnectionDiagnosticResult result, ConnectionDiagnosticStage stage,
               std::optional<Duration> took = std::nullopt, std::exception_ptr error = nullptr,
               Json details = Json::object()) {
    DiagnosticRecord record;
    record.candidates = {entries[index].candidate.diagnostic()};
    record.details = std::move(details);
    record.details["rank"] = static_cast<std::int64_t>(index);
    record.duration = took;
    record.error = std::move(error);
    note(result, stage, std::move(record));
  }

  bool finished(const Entry& entry) const { return entry.phase == Phase::failed || entry.phase == Phase::cancelled; }
  bool running(const Entry& entry) const { return entry.phase == Phase::probing || entry.phase == Phase::dialing; }
  // Whether a candidate still in the race would beat the held one.
  bool betterStillInRace() const {
    const int heldRank = entries[*held].candidate.rank();
    for (const auto& entry : entries) {
      if (entry.candidate.rank() < heldRank && !finished(entry) && entry.phase != Phase::loggedIn) {
        return true;
      }
    }
    return false;
  }

  void startNext() {
    staggerTimer.cancel();
    if (decided) return;
    while (nextToStart < entries.size()) {
      const auto index = nextToStart++;
      // Once a login is held, only a better class can still change the outcome.
      if (held && entries[index].candidate.rank() >= entries[*held].candidate.rank()) {
        entries[index].phase = Phase::cancelled;
        continue;
      }
      spawn(runCandidate(shared_from_this(), index), "account machine route candidate");
      break;
    }
    if (nextToStart < entries.size()) {
      std::weak_ptr<RouteRace> weak = weak_from_this();
      staggerTimer = Timer::oneShot(stagger, [weak] {
        if (auto race = weak.lock()) race->startNext();
      });
    }
    settle();
  }

  static Task<void> runCandidate(std::shared_ptr<RouteRace> race, std::size_t index) {
    auto token = race->entries[index].token;
    auto underToken = [&race, index] { return attempt(race, index).start(); };
    auto attempted = SshDialCancellation::run(token, underToken);
    co_await attempted;
  }

  static Task<void> attempt(std::shared_ptr<RouteRace> race, std::size_t index) {
    auto token = race->entries[index].token;
    {
      auto& entry = race->entries[index];
      entry.phase = Phase::probing;
      entry.started = raceNow();
      token.addDeadline(entry.started + kCandidateLimit);
    }
    const auto candidate = race->entries[index].candidate;
    if (candidate.needsRelayUse()) {
      if (!race->relayUse) {
        race->failed(index, 0, std::make_exception_ptr(RelayNotActivatedError(kRelayNotActivated)));
        co_return;
      }
      if (candidate.startDelay > Duration::zero()) {
        CancellationSource stop;
        auto unwatch = token.onCancel([stop]() mutable { stop.cancel(); });
        auto waiting = sleep(candidate.startDelay, stop.token());
        const bool waited = co_await std::move(waiting);
        unwatch();
        if (!waited) co_return;
      }
    }
    race->noteFor(index, ConnectionDiagnosticResult::selected, ConnectionDiagnosticStage::probe);
    const auto probeStart = raceNow();
    int socket = -1;
    QuicLink quicLink;
    if (candidate.quic) {
      try {
        auto dialling = quicSocket(race, index);
        quicLink = co_await std::move(dialling);
      } catch (...) {
        race->failed(index, 0, std::current_exception());
        co_return;
      }
      socket = quicLink.fd;
    } else {
      CancellationSource dialCancel;
      auto unwatchDial = token.onCancel([dialCancel]() mutable { dialCancel.cancel(); });
      try {
        auto probing = candidate.hosted ? race->hostedRelayDial(dialCancel.token()).start()
                                        : race->probe(candidate.address, candidate.port, kProbeLimit).start();
        // A socket that arrives after the candidate was given up is nobody's.
        probing.onCompleteWith([token](const Future<int>& done) {
          if (!done.hasError() && token.isCancelled()) ::close(done.value());
        });
        socket = co_await token.wait(probing);
      } catch (...) {
        unwatchDial();
        race->failed(index, 0, std::current_exception());
        co_return;
      }
      unwatchDial();
    }
    race->noteFor(index, ConnectionDiagnosticResult::reachable, ConnectionDiagnosticStage::probeOk,
                  raceNow() - probeStart);
    race->entries[index].phase = Phase::dialing;
    race->noteFor(index, ConnectionDiagnosticResult::selected, ConnectionDiagnosticStage::dial, std::nullopt, nullptr,
                  std::move(quicLink.timings));
    if (candidate.viaListener()) {
      try {
        socket = co_await admitted(race, index, socket);
      } catch (...) {
        race->recordHop(candidate, false);
        race->failed(index, 1, std::current_exception());
        co_return;
      }
      race->recordHop(candidate, true);
    }

    // The session owns the socket from here; a duplicate lets a cancel shut
    // it down, which ends a login stuck on a silent server at once.
    const int watch = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    auto unwatch = token.onCancel([watch] {
      if (watch >= 0) ::shutdown(watch, SHUT_RDWR);
    });
    HostConfig host = race->host;
    host.address = candidate.address;
    host.port = candidate.port;
    const auto dialStart = raceNow();
    std::shared_ptr<SshSessionHandle> handle;
    std::exception_ptr error;
    try {
      auto login = race->sshConnector->connectOverSocket(socket, host, race->credential, race->hostKeyCheck).start();
      login.onCompleteWith([token](const Future<std::shared_ptr<SshSessionHandle>>& done) {
        if (!done.hasError() && token.isCancelled() && done.value()) done.value()->close();
      });
      handle = co_await token.wait(login);
      if (!handle) throw StateError("the SSH connector returned no session");
    } catch (...) {
      error = std::current_exception();
    }
    unwatch();
    if (watch >= 0) ::close(watch);
    if (error) {
      race->failed(index, 1, error);
      co_return;
    }
    if (quicLink.datagram) handle->setVideoDatagram(std::move(quicLink.datagram));
    quicLink.release();
    race->noteFor(index, ConnectionDiagnosticResult::succeeded, ConnectionDiagnosticStage::ready,
                  raceNow() - dialStart);
    race->loggedIn(index, std::move(handle));
  }

  // The listener's handshake over the probed socket, which it takes over;
  // the candidate's cancel ends it.
  static Task<int> admitted(std::shared_ptr<RouteRace> race, std::size_t index, int socket) {
    if (!race->endpointConnector) {
      ::close(socket);
      throw StateError("This build cannot reach the machine's listener");
    }
    auto token = race->entries[index].token;
    CancellationSource cancel;
    auto unwatch = token.onCancel([cancel]() mutable { cancel.cancel(); });
    const auto& candidate = race->entries[index].candidate;
    AppAuthEndpointTarget target{race->machineId, race->machineKeyLine, candidate.listenerEpoch, std::nullopt,
                                 AppAuthIngress::tcp};
    if (candidate.hosted) target.ingress = AppAuthIngress::relay;
    if (candidate.quic) {
      target.ingress = AppAuthIngress::iroh;
      target.datagramConnectionId = race->entries[index].datagramConnectionId;
    }
    if (candidate.relayInstallationId) {
      const auto relayKey = race->deviceKeyLine ? race->deviceKeyLine(*candidate.relayInstallationId) : std::nullopt;
      if (!relayKey) {
        ::close(socket);
        throw StateError("The account lists no key for the relaying device");
      }
      target = AppAuthEndpointTarget{*candidate.relayInstallationId, *relayKey, candidate.listenerEpoch, race->machineId,
                                     AppAuthIngress::tcp};
    }
    std::exception_ptr error;
    int carried = -1;
    try {
      auto handshake = race->endpointConnector(socket, std::move(target), cancel.token());
      carried = co_await std::move(handshake);
    } catch (const ReachableRelayRejected& rejected) {
      // The diagnostics and the reconnect loop know a relay's refusal by this.
      error = std::make_exception_ptr(RelayRejectionError(rejected.code()));
    } catch (...) {
      error = std::current_exception();
    }
    unwatch();
    if (error) std::rethrow_exception(error);
    co_return carried;
  }

  // A hop's outcome is the relay's health for this machine; a cancelled
  // hop says nothing of it.
  void recordHop(const RouteCandidate& candidate, bool succeeded) {
    if (!candidate.relayInstallationId || !relayHealth) return;
    relayHealth->record(*candidate.relayInstallationId, machineId, succeeded, raceNow());
  }

  void failed(std::size_t index, int reached, std::exception_ptr error) {
    auto& entry = entries[index];
    if (decided || entry.phase == Phase::cancelled) return;
    entry.phase = Phase::failed;
    entry.reached = reached;
    entry.error = error;
    noteFor(index, ConnectionDiagnosticResult::failed,
            reached == 0 ? ConnectionDiagnosticStage::probe : ConnectionDiagnosticStage::dial, raceNow() - entry.started,
            error);
    const bool anyRunning = std::any_of(entries.begin(), entries.end(), [this](const Entry& e) { return running(e); });
    if (!anyRunning && !held && nextToStart < entries.size()) {
      startNext();
      return;
    }
    settle();
  }

  void loggedIn(std::size_t index, std::shared_ptr<SshSessionHandle> handle) {
    auto& entry = entries[index];
    if (decided) {
      handle->close();
      return;
    }
    entry.phase = Phase::loggedIn;
    entry.handle = std::move(handle);
    if (!held || entry.candidate.rank() < entries[*held].candidate.rank()) held = index;
    settle();
  }

  // Decides when nothing left in the race can change the outcome.
  void settle() {
    if (decided) return;
    if (held) {
      if (!betterStillInRace()) {
        commit(*held);
      } else if (!graceTimer.isActive()) {
        noteFor(*held, ConnectionDiagnosticResult::deferred, ConnectionDiagnosticStage::grace, grace);
        std::weak_ptr<RouteRace> weak = weak_from_this();
        graceTimer = Timer::oneShot(grace, [weak] {
          if (auto race = weak.lock(); race && race->held) race->commit(*race->held);
        });
      }
      return;
    }
    const bool allFailed = nextToStart == entries.size() &&
                           std::all_of(entries.begin(), entries.end(), [this](const Entry& e) { return finished(e); });
    if (allFailed) fail();
  }

  void commit(std::size_t winner) {
    decided = true;
    staggerTimer.cancel();
    graceTimer.cancel();
    noteFor(winner, ConnectionDiagnosticResult::selected, ConnectionDiagnosticStage::commitStart);
    for (std::size_t index = 0; index < entries.size(); ++index) {
      if (index == winner) continue;
      cancelEntry(index);
    }
    noteFor(winner, ConnectionDiagnosticResult::succeeded, ConnectionDiagnosticStage::commitEnd);
    noteFor(winner, ConnectionDiagnosticResult::selected, ConnectionDiagnosticStage::finalWinner, raceNow() - began);
    outcome.tryComplete(winner);
  }

  void cancelEntry(std::size_t index) {
    auto& entry = entries[index];
    const bool started = entry.phase != Phase::waiting;
    if (finished(entry)) return;
    entry.phase = Phase::cancelled;
    if (!started) return;
    if (entry.handle) {
      entry.handle->close();
      entry.handle.reset();
    }
    entry.token.cancel();
    noteFor(index, ConnectionDiagnosticResult::skipped, ConnectionDiagnosticStage::cancel);
  }

  // Gives up on every candidate, e.g. when the caller abandoned the dial.
  void abandon(std::exception_ptr error) {
    if (decided) return;
    decided = true;
    staggerTimer.cancel();
    graceTimer.cancel();
    for (std::size_t index = 0; index < entries.size(); ++index) cancelEntry(index);
    outcome.tryCompleteError(error);
  }

  void fail() {
    decided = true;
    std::optional<std::size_t> best;
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const auto& entry = entries[index];
      if (entry.phase != Phase::failed) continue;
      if (!best || entry.reached > entries[*best].reached) best = index;
    }
    auto error = best ? entries[*best].error : std::make_exception_ptr(StateError("No route to this machine"));
    DiagnosticRecord record;
    record.duration = raceNow() - began;
    record.error = error;
    note(ConnectionDiagnosticResult::failed, ConnectionDiagnosticStage::fail, std::move(record));
    outcome.tryCompleteError(error);
  }
};

// One attempt's telemetry, ended at most once. Telemetry never fails the
// attempt: a failing step is logged, and a failing record discards it.
class AttemptTelemetry {
 public:
  explicit AttemptTelemetry(std::shared_ptr<ConnectionAttemptTelemetry> telemetry) : telemetry_(std::move(telemetry)) {}

  void record(const ConnectionDiagnosticEvent& event) {
    if (ended_) return;
    try {
      telemetry_->record(event);
    } catch (...) {
      logFailure("connection telemetry", "record", std::current_exception());
      end("discard", [this] { telemetry_->discard(); });
    }
  }
  void finish(const std::optional<ConnectionDiagnosticCandidate>& winner) {
    end("finish", [this, &winner] { telemetry_->finishOnce(winner); });
  }

 private:
  template <class Step>
  void end(const char* name, const Step& step) {
    if (std::exchange(ended_, true)) return;
    try {
      step();
    } catch (...) {
      logFailure("connection telemetry", name, std::current_exception());
    }
  }

  std::shared_ptr<ConnectionAttemptTelemetry> telemetry_;
  bool ended_ = false;
};

// The attempt's own log: it hands each event to the telemetry and forwards
// it to the connector's log, which it keeps alive as long as itself.
std::shared_ptr<ConnectionDiagnostics> attemptLog(std::shared_ptr<AttemptTelemetry> telemetry,
                                                  std::shared_ptr<ConnectionDiagnostics> forwardTo) {
  struct Held {
    Held(std::shared_ptr<ConnectionDiagnostics> forwardTo, ConnectionDiagnostics::EventCallback onEvent)
        : target(std::move(forwardTo)), log(target.get(), std::move(onEvent)) {}
    std::shared_ptr<ConnectionDiagnostics> target;
    ConnectionDiagnostics log;
  };
  auto held = std::make_shared<Held>(std::move(forwardTo), [telemetry](const ConnectionDiagnosticEvent& event) {
    telemetry->record(event);
  });
  return std::shared_ptr<ConnectionDiagnostics>(held, &held->log);
}

}  // namespace

AccountMachineConnector::AccountMachineConnector(AccountMachineConnectorInputs inputs) : inputs_(std::move(inputs)) {}

Task<std::shared_ptr<SshHandle>> AccountMachineConnector::connect(HostConfig host, std::string credential) {
  const auto attemptId = uuidV4();
  const auto previous = std::exchange(previousAttemptId_, attemptId);
  std::shared_ptr<ConnectionAttemptTelemetry> started;
  if (inputs_.telemetry) {
    try {
      started = inputs_.telemetry(attemptId, previous, previous ? "reconnect" : "manual");
    } catch (...) {
      logFailure("connection telemetry", "start", std::current_exception());
    }
  }
  if (!started) {
    if (inputs_.diagnostics) {
      auto& log = *inputs_.diagnostics;
      auto inDiagnostics = [this, &host, &credential] { return race(std::move(host), std::move(credential)).start(); };
      auto raced = ConnectionDiagnostics::run(log, inDiagnostics);
      co_return co_await raced;
    }
    co_return co_await race(std::move(host), std::move(credential));
  }

  auto telemetry = std::make_shared<AttemptTelemetry>(std::move(started));
  auto log = attemptLog(telemetry, inputs_.diagnostics);
  RaceWinner winner;
  std::shared_ptr<SshHandle> handle;
  std::exception_ptr failure;
  try {
    auto inAttempt = [this, &host, &credential, &winner, log] {
      return race(std::move(host), std::move(credential), std::nullopt, &winner, log).start();
    };
    auto raced = ConnectionDiagnostics::run(*log, inAttempt);
    handle = co_await raced;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    telemetry->finish(std::nullopt);
    std::rethrow_exception(failure);
  }
  telemetry->finish(winner.candidate);
  co_return handle;
}

bool AccountMachineConnector::upgradable(ConnectionChannel channel) {
  return routeClassRank(channel) > routeClassRank(ConnectionChannel::publicDirect);
}

Task<std::optional<RouteUpgrade>> AccountMachineConnector::upgradeFrom(ConnectionChannel current, HostConfig host,
                                                                       std::string credential) {
  const int rank = channelRank(current);
  RaceWinner won{current, {}};
  std::shared_ptr<SshHandle> handle;
  try {
    auto racing = race(std::move(host), std::move(credential), rank, &won);
    handle = co_await std::move(racing);
  } catch (const CancelledError&) {
    throw;
  } catch (...) {
    // The better routes are still out of reach; the connection stays put.
    logFailure("route upgrade", inputs_.machineId, std::current_exception());
    co_return std::nullopt;
  }
  if (!handle) co_return std::nullopt;
  co_return RouteUpgrade{std::move(handle), won.channel};
}

Task<std::shared_ptr<SshHandle>> AccountMachineConnector::race(HostConfig host, std::string credential,
                                                               std::optional<int> belowRank, RaceWinner* won,
                                                               std::shared_ptr<ConnectionDiagnostics> log) {
  const auto route = inputs_.routeInputs ? inputs_.routeInputs() : std::nullopt;
  if (!route) throw StateError("Waiting for a trusted device to share connection details");
  const auto known = inputs_.knownDirectAddresses ? inputs_.knownDirectAddresses() : std::vector<DirectAddressEntry>{};
  std::vector<AccountRelayCandidate> hops;
  if (inputs_.accountRelayCandidates) {
    for (auto& hop : inputs_.accountRelayCandidates()) {
      if (hop.targetInstallationId == inputs_.machineId && hop.relayInstallationId != inputs_.machineId) {
        hops.push_back(std::move(hop));
      }
    }
    // A relay that just failed this machine goes last among the hops.
    if (inputs_.relayHealth) {
      const auto now = raceNow();
      std::stable_partition(hops.begin(), hops.end(), [&](const AccountRelayCandidate& hop) {
        return !inputs_.relayHealth->failedRecently(hop.relayInstallationId, inputs_.machineId, now);
      });
    }
  }
  // The QUIC route's gate: a descriptor is dialled only while the route is
  // enabled and active; otherwise the gate says why not.
  std::optional<IrohPresenceDescriptor> quic;
  std::optional<std::string> quicGate;
  if (const auto wire = inputs_.quicDescriptor ? inputs_.quicDescriptor() : std::nullopt) {
    if (!inputs_.quicEnabled || !inputs_.quicEnabled()) {
      quicGate = (inputs_.quicDisabledReason ? inputs_.quicDisabledReason() : std::nullopt).value_or("disabled");
    } else if (!inputs_.quicActiveNow || !inputs_.quicActiveNow()) {
      quicGate = "inactive";
    } else if (!inputs_.quicTransport || !inputs_.quicRuntimeStart) {
      quicGate = "unavailable";
    } else {
      quic = IrohPresenceDescriptor::tryParse(*wire, inputs_.machineId, EventLoop::current().clock().now());
      if (!quic) quicGate = "unreadable";
    }
  }
  auto candidates = candidatesFor(*route, known, hops, quic);
  if (inputs_.hostedRelayDial) {
    RouteCandidate hosted{"relay", 0, ConnectionChannel::relay, "hosted_relay", kListenerTransport, ""};
    hosted.hosted = true;
    candidates.push_back(std::move(hosted));
  }
  if (belowRank) {
    std::erase_if(candidates, [&](const RouteCandidate& candidate) {
      return candidate.needsRelayUse() || candidate.rank() >= *belowRank;
    });
    if (candidates.empty()) co_return nullptr;
  }

  auto race = std::make_shared<RouteRace>();
  race->machineId = inputs_.machineId;
  race->sshConnector = inputs_.sshConnector;
  race->endpointConnector = inputs_.endpointConnector;
  race->machineKeyLine = route->publicKey;
  race->relayUse = inputs_.relayAllowed && inputs_.relayAllowed();
  race->relayHealth = inputs_.relayHealth;
  race->deviceKeyLine = inputs_.deviceKeyLine;
  race->hostedRelayDial = inputs_.hostedRelayDial;
  race->quicTransport = inputs_.quicTransport;
  race->quicRuntimeStart = inputs_.quicRuntimeStart;
  race->runningQuicEndpoint = inputs_.runningQuicEndpoint;
  race->probe = inputs_.probe;
  if (inputs_.hostKey) {
    auto key = inputs_.hostKey();
    if (key.publishedMd5) {
      race->hostKeyCheck.pinnedMd5 = std::move(key.publishedMd5);
    } else {
      race->hostKeyCheck.pinName = std::move(key.pinName);
    }
  }
  if (!route->sshUsername.empty()) host.username = route->sshUsername;
  host.port = route->sshPort;
  race->host = std::move(host);
  race->credential = std::move(credential);
  race->diagnostics = log ? std::move(log) : inputs_.diagnostics;
  race->grace = inputs_.grace;
  race->stagger = inputs_.stagger;
  race->began = raceNow();

  if (quicGate) {
    DiagnosticRecord gate;
    gate.candidates = {ConnectionDiagnosticCandidate::relayCandidate("presence_iroh", "iroh", kListenerTransport)};
    gate.details["reason"] = *quicGate;
    race->note(ConnectionDiagnosticResult::skipped, ConnectionDiagnosticStage::gate, std::move(gate));
  }
  DiagnosticRecord listed;
  for (const auto& candidate : candidates) listed.candidates.push_back(candidate.diagnostic());
  race->note(candidates.empty() ? ConnectionDiagnosticResult::noCandidates : ConnectionDiagnosticResult::snapshot,
             ConnectionDiagnosticStage::candidates, std::move(listed));
  if (candidates.empty()) {
    auto error = std::make_exception_ptr(StateError("No route to this machine"));
    DiagnosticRecord record;
    record.error = error;
    race->note(ConnectionDiagnosticResult::failed, ConnectionDiagnosticStage::fail, std::move(record));
    std::rethrow_exception(error);
  }
  for (auto& candidate : candidates) race->entries.push_back(RouteRace::Entry{std::move(candidate)});

  // The caller giving up on the dial ends every candidate with it.
  std::function<void()> unregister;
  if (auto outer = SshDialCancellation::current()) {
    std::weak_ptr<RouteRace> weak = race;
    unregister = outer->onCancel([weak, outer = *outer] {
      if (auto alive = weak.lock()) alive->abandon(outer.error());
    });
  }
  race->startNext();
  auto decided = race->outcome.future();
  std::size_t winner = 0;
  try {
    winner = co_await decided;
  } catch (...) {
    if (unregister) unregister();
    throw;
  }
  if (unregister) unregister();

  auto& entry = race->entries[winner];
  std::shared_ptr<SshHandle> handle = std::move(entry.handle);
  if (won != nullptr) *won = RaceWinner{entry.candidate.channel, entry.candidate.diagnostic()};
  if (!belowRank && inputs_.relayHopChanged) inputs_.relayHopChanged(entry.candidate.relayInstallationId);
  if (!belowRank && inputs_.channel) inputs_.channel->setValue(entry.candidate.channel);
  if (inputs_.recordDirectAddress && entry.candidate.isDirectAddress()) {
    inputs_.recordDirectAddress(entry.candidate.address);
  }
  if (inputs_.discoverHostAddresses) {
    spawn(callKeepingAlive(inputs_.discoverHostAddresses, handle), "host address discovery");
  }
  co_return handle;
}

bool AccountMachineConnector::hasFileVaultUnlockTarget() const {
  if (!inputs_.prebootUnlockTarget || !inputs_.prebootUnlock) return false;
  const auto target = inputs_.prebootUnlockTarget();
  if (!target) return false;
  try {
    return prebootUnlockPlan(*target).has_value();
  } catch (const FormatError& error) {
    logFailure("connection", "preboot unlock target unreadable", error.what());
    return false;
  }
}

Task<void> AccountMachineConnector::unlockFileVault(std::string password) {
  struct Wipe {
    std::string& secret;
    ~Wipe() { wipeSecret(secret); }
  } wipe{password};
  std::optional<PrebootUnlockPlan> plan;
  if (inputs_.prebootUnlockTarget && inputs_.prebootUnlock) {
    if (const auto target = inputs_.prebootUnlockTarget()) {
      try {
        plan = prebootUnlockPlan(*target);
      } catch (const FormatError& error) {
        logFailure("connection", "preboot unlock target unreadable", error.what());
      }
    }
  }
  if (!plan) throw StateError("FileVault SSH unlock is not configured");
  for (const auto& route : plan->routes) {
    PrebootUnlockRequest request{route.address, plan->port, plan->username, plan->pin};
    try {
      auto attempt = inputs_.prebootUnlock(std::move(request), heapSecretCopy(password));
      co_await std::move(attempt);
    } catch (const std::exception& error) {
      // The next address may still be the machine; the error never holds the password.
      logFailure("connection", "FileVault unlock attempt failed", error.what());
      continue;
    }
    if (inputs_.channel) inputs_.channel->setValue(route.channel);
    co_return;
  }
  throw StateError("Could not unlock FileVault over verified SSH");
}

}  // namespace vessa
