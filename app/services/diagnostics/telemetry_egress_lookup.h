#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "domain/diagnostics/telemetry_network_profile.h"

namespace vessa {

// Where this device meets the internet, as the hosted backend's "/whoami"
// sees it, cached for a while and dropped at every network change. Lookups
// never fail: any problem gives no egress. Main loop only.
class ConnectionTelemetryEgressCache {
 public:
  static constexpr Duration kLookupLimit = seconds(5);
  static constexpr std::size_t kMaxAnswerBytes = 8192;
  static constexpr Duration kLifetime = seconds(600);

  using AccessTokenSource = std::function<std::optional<std::string>()>;
  using MayObserve = std::function<bool()>;

  // `backendOrigin` is the configured origin of the hosted backend (scheme,
  // host and port) and `publishableKey` its public API key: the access token
  // is sent there and nowhere else, and redirects are not followed.
  ConnectionTelemetryEgressCache(std::string backendOrigin, std::string publishableKey,
                                 AccessTokenSource accessToken, MayObserve mayObserve);
  ~ConnectionTelemetryEgressCache();
  ConnectionTelemetryEgressCache(const ConnectionTelemetryEgressCache&) = delete;
  ConnectionTelemetryEgressCache& operator=(const ConnectionTelemetryEgressCache&) = delete;

  // The cached egress while it is younger than kLifetime by the wall clock.
  std::optional<ConnectionTelemetryEgress> current() const;
  // The cached egress, else the lookup in flight, else a new lookup; none
  // without an access token or once disposed.
  Future<std::optional<ConnectionTelemetryEgress>> refresh();
  // Starts a new generation: the cache is dropped and a lookup still in
  // flight is no longer cached nor shared.
  void invalidate();
  // Also ends the HTTP session; the cache answers nothing after this.
  void dispose();
  // Lets a report leave out an egress seen on an earlier network.
  std::int64_t generation() const;

 private:
  struct State;
  static Task<std::optional<ConnectionTelemetryEgress>> fetch(std::shared_ptr<State> state, std::string token,
                                                              std::int64_t generation);
  std::shared_ptr<State> state_;
};

}  // namespace vessa
