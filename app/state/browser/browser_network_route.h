#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "domain/browser/route_policy.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

class BrowserNetworkProxy;
class ForwardChannel;
class WebViewProxyChannel;

// What the browser shell shows of the loopback proxy.
struct BrowserRouteStatus {
  // A proxy listens and the web view took it.
  bool armed = false;
  // The platform's web view can be given a proxy.
  bool supported = false;
  BrowserRouteMode mode = BrowserRouteMode::automatic;
  // The host traffic may be routed through; empty for none.
  std::string hostId;
  std::optional<std::string> lastHost;
  std::optional<BrowserRoutePath> lastPath;
  int viaHostCount = 0;

  bool hostAvailable() const { return !hostId.empty(); }

  // A field given replaces the held one; `clearLast` empties the last host
  // and path whatever else is given. hostId and mode cannot be cleared here.
  struct Changes {
    std::optional<bool> armed;
    std::optional<bool> supported;
    std::optional<BrowserRouteMode> mode;
    std::optional<std::string> hostId;
    std::optional<std::string> lastHost;
    std::optional<BrowserRoutePath> lastPath;
    std::optional<int> viaHostCount;
    bool clearLast = false;
  };
  BrowserRouteStatus copyWith(const Changes& changes) const;

  bool operator==(const BrowserRouteStatus&) const = default;
};

// The channel that points the web view at the proxy. Served from the app's
// engine; a container without an engine gets one that supports nothing.
extern const Provider<WebViewProxyChannel> webViewProxyChannelProvider;

// Keeps the loopback proxy alive while a browser view holds the route, tells
// the web view about it, and gives it the host to route through. The mode is
// the device preference; changes arrive through its listener. Main loop only.
class BrowserNetworkRoute : public Notifier<BrowserRouteStatus>,
                            public std::enable_shared_from_this<BrowserNetworkRoute> {
 public:
  BrowserNetworkRoute();
  ~BrowserNetworkRoute() override;

  BrowserRouteStatus build() override;

  // A browser view needs the route; a non-empty host id (its page's host)
  // is used instead of the selected project's until the last release.
  void acquire(const std::string& hostId = {});
  void release();
  // Writes the preference; the change comes back through its listener.
  Future<void> setMode(BrowserRouteMode mode);
  void resetLearnedRoutes();
  // The proxy's port while one exists.
  std::optional<int> proxyPort() const;

 private:
  std::string currentHostId() const;
  BrowserRouteMode preferredMode() const;
  void applyMode(BrowserRouteMode mode);
  void arm();
  void tearDown();
  void onRouteEvent(const BrowserRouteEvent& event);
  void change(const BrowserRouteStatus::Changes& changes);

  static Task<void> probeSupport(std::weak_ptr<BrowserNetworkRoute> weak, std::shared_ptr<WebViewProxyChannel> channel);
  static Task<void> runArm(std::shared_ptr<BrowserNetworkRoute> self);
  static Task<void> clearWebViewProxy(std::shared_ptr<WebViewProxyChannel> channel);
  static Task<std::shared_ptr<ForwardChannel>> openHostForward(std::weak_ptr<BrowserNetworkRoute> weak,
                                                               std::string host, int port);

  std::shared_ptr<WebViewProxyChannel> channel_;
  std::unique_ptr<BrowserNetworkProxy> proxy_;
  StreamSubscription routeEvents_;
  int holders_ = 0;
  std::string pinnedHostId_;
  bool arming_ = false;
  bool disposed_ = false;
};

extern const NotifierProvider<BrowserNetworkRoute> browserNetworkRouteProvider;

}  // namespace vessa
