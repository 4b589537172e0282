#include "services/reachable/reachable_listener_host.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"
#include "domain/devices/own_device_report.h"
#include "domain/reachable/app_auth_handshake.h"
#include "services/reachable/app_auth_socket.h"

namespace vessa {
namespace {

constexpr std::string_view kArea = "reachable listener";
constexpr const char* kPortVariable = "VESSALINK_REACHABLE_LISTENER_PORT";
// Strangers may hold handshakes open until their limit runs out; these
// bound what that costs, in all and from any one address.
constexpr std::size_t kUnauthenticatedLimit = 16;
constexpr std::size_t kUnauthenticatedPerSourceLimit = 4;
constexpr std::size_t kPipeChunkBytes = 65536;
constexpr int kRandomPortAttempts = 64;
constexpr int kListenBacklog = 64;

std::optional<int> fixedListenerPort() {
  const char* setting = std::getenv(kPortVariable);
  if (setting == nullptr) return std::nullopt;
  const std::string_view text(setting);
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < kReachableListenerFirstPort || port > kReachableListenerLastPort) return std::nullopt;
  return port;
}

int randomListenerPort() {
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> range(kReachableListenerFirstPort, kReachableListenerLastPort);
  return range(generator);
}

// Binds and listens; -errno when it cannot, with the socket closed.
int listenAt(int fd, const sockaddr* address, socklen_t size) {
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 || ::bind(fd, address, size) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

// A dual-stack listening socket on [::]:port, or on 0.0.0.0 where the
// system has no IPv6; -errno when it cannot be had.
int openListener(int port) {
  const auto networkPort = htons(static_cast<std::uint16_t>(port));
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 && errno == EAFNOSUPPORT) {
    const int ipv4 = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (ipv4 < 0) return -errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = networkPort;
    return listenAt(ipv4, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  if (fd < 0) return -errno;
  const int off = 0;
  if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = networkPort;
  return listenAt(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

PlatformError bindFailure(int error, const std::string& what) {
  const char* name = strerrorname_np(error);
  return PlatformError(name != nullptr ? name : "EIO", what + ": " + std::strerror(error),
                       "errno=" + std::to_string(error));
}

// An IPv4 peer arrives as an IPv4-mapped address; it counts as itself.
std::string sourceOf(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET6) {
    const auto& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
      ::inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &address, text, sizeof text);
    }
  } else if (peer.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
  }
  return text;
}

void runAsMacrotask(UniqueFunction<void()> work) {
  static const TaskContext root;
  EventLoop::current().runMacrotask(work, root);
}

Task<void> copyBytes(std::shared_ptr<AppAuthSocket> from, std::shared_ptr<AppAuthSocket> to) {
  while (true) {
    auto reading = from->read(kPipeChunkBytes);
    auto bytes = co_await std::move(reading);
    if (bytes.empty()) co_return;
    auto writing = to->writeAll(std::move(bytes));
    co_await std::move(writing);
  }
}

// Until either side ends: each copy writes all it read before it reads
// again, so the side that ended has been delivered in full.
Task<void> pipeBothWays(std::shared_ptr<AppAuthSocket> client, std::shared_ptr<AppAuthSocket> upstream) {
  auto upTask = copyBytes(client, upstream);
  auto downTask = copyBytes(upstream, client);
  auto up = std::move(upTask).start();
  auto down = std::move(downTask).start();
  auto first = firstOf(up, down);
  co_await std::move(first);
  client->close();
  upstream->close();
  co_await up.settled();
  co_await down.settled();
}

// Says why, in the log and to the client, then ends what it sends.
Task<void> refuse(std::shared_ptr<AppAuthSocket> client, AppAuthRefusal reason, std::string clientId) {
  logLine(std::string(kArea) + ": refused " + clientId + ": " + std::string(appAuthRefusalName(reason)));
  auto writing = client->writeAll(encodeAppAuthVerdict(AppAuthVerdict{reason}));
  co_await std::move(writing);
  client->shutdownWrite();
}

}  // namespace

int reportedLocalSshPort() { return static_cast<int>(kOwnDeviceSshPort); }

struct ReachableListenerHost::State : std::enable_shared_from_this<ReachableListenerHost::State> {
  struct Live {
    std::shared_ptr<AppAuthSocket> client;
    std::shared_ptr<AppAuthSocket> upstream;
    std::string source;
    bool authenticated = false;
    // The client of a relay hop, set once its hop is being made.
    std::optional<std::string> hopClient;
    ListenerIngressOptions options;
  };

  State(std::string installationId, DeviceKeyPair deviceKey, LocalSshPort localSshPort, Duration handshakeLimit)
      : installationId(std::move(installationId)),
        deviceKey(std::move(deviceKey)),
        localSshPort(std::move(localSshPort)),
        handshakeLimit(handshakeLimit) {}
  ~State() { stop(); }

  const std::string installationId;
  const DeviceKeyPair deviceKey;
  const LocalSshPort localSshPort;
  const Duration handshakeLimit;
  AuthorizedInstallations authorized;
  RelayHopRouter relayRouter;
  int listenFd = -1;
  GSourcePtr acceptSource;
  std::optional<int> port;
  std::optional<std::string> epoch;
  std::map<std::uint64_t, Live> live;
  std::uint64_t nextConnection = 1;

  void start() {
    if (listenFd >= 0) throw StateError("Reachable listener is already running");
    int fd = -1;
    int chosen = 0;
    if (const auto fixed = fixedListenerPort()) {
      chosen = *fixed;
      fd = openListener(chosen);
      if (fd < 0) throw bindFailure(-fd, "Could not listen on port " + std::to_string(chosen));
    } else {
      for (int attempt = 0; attempt < kRandomPortAttempts && fd < 0; ++attempt) {
        chosen = randomListenerPort();
        fd = openListener(chosen);
        if (fd < 0 && fd != -EADDRINUSE) throw bindFailure(-fd, "Could not listen on port " + std::to_string(chosen));
      }
      if (fd < 0) throw bindFailure(EADDRINUSE, "No free listener port");
    }
    listenFd = fd;
    port = chosen;
    epoch = randomBase64Url();
    GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
    const GUnixFDSourceFunc incoming = [](int, GIOCondition, gpointer data) -> gboolean {
      auto* state = static_cast<State*>(data);
      runAsMacrotask([state] { state->acceptPending(); });
      return G_SOURCE_CONTINUE;
    };
    g_source_set_callback(source, G_SOURCE_FUNC(incoming), this, nullptr);
    g_source_attach(source, EventLoop::current().context());
    acceptSource.reset(source);
  }

  void stop() {
    acceptSource.reset();
    if (listenFd >= 0) ::close(std::exchange(listenFd, -1));
    port.reset();
    epoch.reset();
    auto closing = std::exchange(live, {});
    for (auto& [id, connection] : closing) {
      connection.client->close();
      if (connection.upstream) connection.upstream->close();
    }
    for (auto& [id, connection] : closing) ended(connection.options);
  }

  // Told after the connection left `live`, so a callback sees it gone.
  static void ended(ListenerIngressOptions& options) {
    auto onEnded = std::exchange(options.onEnded, nullptr);
    if (!onEnded) return;
    try {
      onEnded();
    } catch (...) {
      logFailure(kArea, "connection end callback", std::current_exception());
    }
  }

  bool admits(const std::string& source) const {
    std::size_t waiting = 0;
    std::size_t fromSource = 0;
    for (const auto& [id, connection] : live) {
      if (connection.authenticated) continue;
      ++waiting;
      if (connection.source == source) ++fromSource;
    }
    return waiting < kUnauthenticatedLimit && fromSource < kUnauthenticatedPerSourceLimit;
  }

  std::size_t hopsOf(const std::optional<std::string>& client) const {
    std::size_t count = 0;
    for (const auto& [id, connection] : live) {
      if (connection.hopClient && (!client || *connection.hopClient == *client)) ++count;
    }
    return count;
  }

  void acceptPending() {
    while (listenFd >= 0) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) logFailure(kArea, "accept", std::strerror(errno));
        return;
      }
      auto source = sourceOf(peer);
      if (!admits(source)) {
        ::close(fd);
        continue;
      }
      admit(fd, AppAuthIngress::tcp, std::move(source), {});
    }
  }

  void admit(int fd, AppAuthIngress ingress, std::string source, ListenerIngressOptions options) {
    const auto id = nextConnection++;
    auto client = AppAuthSocket::adopt(fd);
    AppAuthHostView view{installationId, options.epoch.value_or(*epoch), ingress, randomBase64Url(kAppAuthNonceBytes)};
    live.emplace(id, Live{client, nullptr, std::move(source), false, std::nullopt, std::move(options)});
    auto serving = serve(weak_from_this(), id, std::move(client), std::move(view));
    spawn(std::move(serving), "reachable listener connection");
  }

  void forget(std::uint64_t id) {
    auto found = live.find(id);
    if (found == live.end()) return;
    auto connection = std::move(found->second);
    live.erase(found);
    ended(connection.options);
  }

  static Task<void> serve(std::weak_ptr<State> weak, std::uint64_t id, std::shared_ptr<AppAuthSocket> client,
                          AppAuthHostView view) {
    const auto limit = weak.lock()->handshakeLimit;
    std::weak_ptr<AppAuthSocket> watched = client;
    auto timeUp = Timer::oneShot(limit, [watched, limit] {
      if (auto late = watched.lock()) {
        late->close(std::make_exception_ptr(TimeoutError("handshake did not complete within " + formatDuration(limit))));
      }
    });
    std::shared_ptr<AppAuthSocket> upstream;
    std::exception_ptr failure;
    try {
      auto admitting = handshake(weak, id, client, std::move(view), limit);
      upstream = co_await std::move(admitting);
    } catch (...) {
      failure = std::current_exception();
    }
    timeUp.cancel();
    auto state = weak.lock();
    // A connection the listener closed itself, by stopping, needs no line.
    if (failure && state && state->live.contains(id)) logFailure(kArea, "handshake", failure);
    if (!upstream || !state || !state->live.contains(id) || client->isClosed()) {
      client->close();
      if (upstream) upstream->close();
      if (state) state->forget(id);
      co_return;
    }
    auto& connection = state->live.at(id);
    connection.authenticated = true;
    connection.upstream = upstream;
    const auto onAuthenticated = connection.options.onAuthenticated;
    state.reset();
    if (onAuthenticated) onAuthenticated();
    auto piping = pipeBothWays(client, upstream);
    co_await std::move(piping);
    if (auto ended = weak.lock()) ended->forget(id);
  }

  // The upstream SSH connection of an admitted client; null after a refusal.
  static Task<std::shared_ptr<AppAuthSocket>> handshake(std::weak_ptr<State> weak, std::uint64_t id,
                                                        std::shared_ptr<AppAuthSocket> client, AppAuthHostView view,
                                                        Duration limit) {
    auto readingHello = readAppAuthFrame(client);
    const auto helloText = co_await std::move(readingHello);
    const auto hello = parseAppAuthHello(helloText);
    auto state = weak.lock();
    if (!state) co_return nullptr;
    if (const auto refusal = screenAppAuthHello(hello, view, state->authorized)) {
      state.reset();
      auto refusing = refuse(client, *refusal, hello.clientInstallationId);
      co_await std::move(refusing);
      co_return nullptr;
    }
    if (const auto found = state->live.find(id); found != state->live.end() && found->second.options.onHello) {
      const auto onHello = found->second.options.onHello;
      onHello(hello);
      state = weak.lock();
      if (!state || !state->live.contains(id)) co_return nullptr;
    }
    const auto challenge = appAuthChallengeFor(hello, view, state->deviceKey);
    state.reset();
    auto challenging = client->writeAll(encodeAppAuthChallenge(challenge));
    co_await std::move(challenging);
    auto readingAuth = readAppAuthFrame(client);
    const auto authText = co_await std::move(readingAuth);
    const auto response = parseAppAuthResponse(authText);
    state = weak.lock();
    if (!state) co_return nullptr;
    if (const auto refusal = decideAppAuthAdmission(hello, response, view, state->authorized)) {
      state.reset();
      auto refusing = refuse(client, *refusal, hello.clientInstallationId);
      co_await std::move(refusing);
      co_return nullptr;
    }
    if (hello.relayTargetInstallationId) {
      auto hopping = relayHop(weak, id, client, hello);
      co_return co_await std::move(hopping);
    }
    // Only this computer's own SSH server, whatever the client asked for.
    const int sshPort = state->localSshPort();
    state.reset();
    std::shared_ptr<AppAuthSocket> upstream;
    try {
      auto connecting = AppAuthSocket::connectLoopback(sshPort, limit);
      upstream = co_await std::move(connecting);
    } catch (const PlatformError& error) {
      // The client hears "busy" and may try another route.
      logFailure(kArea, "local SSH server", error.what());
    }
    if (!upstream) {
      auto refusing = refuse(client, AppAuthRefusal::busy, hello.clientInstallationId);
      co_await std::move(refusing);
      co_return nullptr;
    }
    auto accepting = client->writeAll(encodeAppAuthVerdict(AppAuthVerdict{}));
    co_await std::move(accepting);
    co_return upstream;
  }
  // The admitted client's hop: the target's SSH server at the addresses the
  // router gives, the first to answer within the downstream limit; null
  // after a refusal, which the client hears as "relay_refused".
  static Task<std::shared_ptr<AppAuthSocket>> relayHop(std::weak_ptr<State> weak, std::uint64_t id,
                                                       std::shared_ptr<AppAuthSocket> client, AppAuthHello hello) {
    const std::string target = *hello.relayTargetInstallationId;
    const std::string clientId = hello.clientInstallationId;
    std::optional<std::string> refusal;
    RelayHopRoute route;
    {
      auto state = weak.lock();
      if (!state || !state->live.contains(id)) co_return nullptr;
      if (target == state->installationId || target == clientId) {
        refusal = "RELAY_LOOP_FORBIDDEN";
      } else if (!state->relayRouter) {
        refusal = "RELAY_TARGET_UNAUTHORIZED";
      } else if (state->hopsOf(clientId) >= kRelayHopsPerClient || state->hopsOf(std::nullopt) >= kRelayHopsInAll) {
        refusal = "RELAY_BUSY";
      } else {
        route = state->relayRouter(clientId, target);
        refusal = route.refusal;
        if (!refusal && route.addresses.empty()) refusal = "RELAY_NO_DIRECT_ROUTE";
      }
      if (!refusal) state->live.at(id).hopClient = clientId;
    }
    std::shared_ptr<AppAuthSocket> downstream;
    if (!refusal) {
      auto dialling = dialFirst(route.addresses, route.port);
      auto dialled = co_await std::move(dialling);
      if (dialled.socket) {
        downstream = std::move(dialled.socket);
      } else {
        refusal = dialled.allRefused ? "RELAY_DOWNSTREAM_REFUSED" : "RELAY_DOWNSTREAM_TIMEOUT";
      }
    }
    if (refusal) {
      logLine(std::string(kArea) + ": relay hop of " + clientId + " to " + target + " refused: " + *refusal);
      auto refusing = client->writeAll(encodeAppAuthVerdict(AppAuthVerdict{std::nullopt, *refusal}));
      co_await std::move(refusing);
      client->shutdownWrite();
      co_return nullptr;
    }
    logLine(std::string(kArea) + ": relay hop of " + clientId + " to " + target);
    auto accepting = client->writeAll(encodeAppAuthVerdict(AppAuthVerdict{}));
    co_await std::move(accepting);
    co_return downstream;
  }

  struct Dialled {
    std::shared_ptr<AppAuthSocket> socket;
    bool allRefused = true;
  };

  // Every address at once; the first connection wins and the others are
  // closed when they come in.
  static Task<Dialled> dialFirst(std::vector<std::string> addresses, int port) {
    std::vector<Future<std::shared_ptr<AppAuthSocket>>> pending;
    for (auto& address : addresses) {
      auto connecting = AppAuthSocket::connectTo(address, port, kRelayDownstreamLimit);
      pending.push_back(std::move(connecting).start());
    }
    Dialled dialled;
    while (!pending.empty()) {
      std::vector<FutureBase> waiting(pending.begin(), pending.end());
      auto racing = firstOf(std::move(waiting));
      const std::size_t done = co_await std::move(racing);
      auto settled = std::move(pending[done]);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(done));
      if (!settled.hasError()) {
        dialled.socket = settled.value();
        break;
      }
      try {
        std::rethrow_exception(settled.error());
      } catch (const PlatformError& error) {
        if (error.code() != "ECONNREFUSED") dialled.allRefused = false;
      } catch (...) {
        dialled.allRefused = false;
      }
    }
    for (auto& late : pending) {
      late.onComplete([late] {
        if (!late.hasError()) late.value()->close();
      });
    }
    co_return dialled;
  }
};

ReachableListenerHost::ReachableListenerHost(std::string installationId, DeviceKeyPair deviceKey,
                                             LocalSshPort localSshPort, Duration handshakeLimit)
    : state_(std::make_shared<State>(std::move(installationId), std::move(deviceKey), std::move(localSshPort),
                                     handshakeLimit)) {}

ReachableListenerHost::~ReachableListenerHost() { state_->stop(); }

void ReachableListenerHost::start() { state_->start(); }

void ReachableListenerHost::stop() { state_->stop(); }

bool ReachableListenerHost::isRunning() const { return state_->listenFd >= 0; }

std::optional<int> ReachableListenerHost::port() const { return state_->port; }

std::optional<std::string> ReachableListenerHost::epoch() const { return state_->epoch; }

void ReachableListenerHost::setAuthorizedInstallations(std::map<std::string, std::string> keyLines) {
  state_->authorized = std::move(keyLines);
}

void ReachableListenerHost::acceptConnection(int fd, AppAuthIngress ingress, std::string source,
                                             ListenerIngressOptions options) {
  if (state_->listenFd < 0) {
    ::close(fd);
    throw StateError("Reachable listener is not running");
  }
  if (!state_->admits(source)) {
    ::close(fd);
    State::ended(options);
    return;
  }
  state_->admit(fd, ingress, std::move(source), std::move(options));
}

void ReachableListenerHost::setRelayHopRouter(RelayHopRouter router) { state_->relayRouter = std::move(router); }

std::size_t ReachableListenerHost::relayHops() const { return state_->hopsOf(std::nullopt); }

bool ReachableListenerHost::isAuthorizedInstallation(std::string_view installationId) const {
  return state_->authorized.contains(std::string(installationId));
}

}  // namespace vessa
