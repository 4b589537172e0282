#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/clock.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/browser/route_policy.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

class ForwardChannel;

// A connected TCP socket handed from a direct connector to the proxy.
class ProxySocket;

// The in-app browser's forward proxy on 127.0.0.1. Each connection's head is
// read, the target reached directly or through an SSH forward on the host,
// and bytes piped both ways; a first path that fails before its first byte
// is replayed on the other one, and what worked is remembered per target.
//
// Only clients that present the proxy's credentials are served: any local
// program could otherwise use it to reach the host's private ports. A client
// sends "Proxy-Authorization: Basic <base64 of username:secret>" with the
// username `proxyUsername` and the proxy's secret; others get 407.
//
// Main loop only; no threads.
class BrowserNetworkProxy {
 public:
  static constexpr std::string_view proxyUsername = "vessalink";

  using HostAvailable = std::function<bool()>;
  // Nothing when no forward can be opened.
  using HostForwardOpener = std::function<Task<std::shared_ptr<ForwardChannel>>(std::string host, int port)>;
  // Fails when the target cannot be reached within `limit`.
  using DirectConnector =
      std::function<Task<std::shared_ptr<ProxySocket>>(std::string host, int port, Duration limit)>;

  // An ordinary TCP connect, no-delay on.
  static Task<std::shared_ptr<ProxySocket>> connectTcp(std::string host, int port, Duration limit);
  // 32 random bytes as lower-case hex.
  static std::string newSecret();

  BrowserNetworkProxy(std::string secret, HostAvailable hostAvailable, HostForwardOpener openHostForward,
                      DirectConnector connectDirect = connectTcp);
  ~BrowserNetworkProxy();
  BrowserNetworkProxy(const BrowserNetworkProxy&) = delete;
  BrowserNetworkProxy& operator=(const BrowserNetworkProxy&) = delete;

  // The listening port; the current one while listening; none when the
  // listener cannot be opened.
  std::optional<int> start();
  std::optional<int> port() const;
  const std::string& secret() const;

  BrowserRouteMode mode() const;
  // A different mode also forgets the learned routes.
  void setMode(BrowserRouteMode mode);
  Stream<BrowserRouteEvent> events() const;
  void resetLearnedRoutes();
  // Unexpired via-host targets, sorted.
  std::vector<std::string> viaHostHosts() const;
  // What the next connection to `host` would be planned with.
  std::optional<BrowserRoutePath> learnedRoute(std::string_view host) const;

  // Closes the listener and every live connection.
  void stop();
  // stop(), then ends the event stream.
  void dispose();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vessa
