#pragma once

// The two routes to the hosted backend (straight to its host, or through the
// makers' proxy below its base path) and which of them is bad for now. One
// state per process, shared by HTTP and WebSocket traffic so each learns from
// the other. Main loop only; time comes from the loop's clock.

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"

namespace vessa {

enum class SupabaseRoute { direct, proxy };

// "direct", "proxy": how log lines name them.
std::string_view supabaseRouteName(SupabaseRoute route);

class SupabaseRouteState {
 public:
  static constexpr std::int64_t kBaseBadWindowSeconds = 60;
  static constexpr std::int64_t kMaxBadWindowSeconds = 600;

  // Both are absolute URLs; the proxy's path is the prefix it forwards
  // below. Throws ArgumentError for a URL that does not parse.
  SupabaseRouteState(std::string directBase, std::string proxyBase);

  // The start time of an attempt, for markReachable.
  Instant beginAttempt() const;
  void markUnreachable(SupabaseRoute route);
  // A success clears the route's mark, unless the attempt began before the
  // failure was recorded.
  void markReachable(SupabaseRoute route, Instant attemptStart);
  bool isBad(SupabaseRoute route) const;

  // The routes in the order to try them now.
  std::array<SupabaseRoute, 2> ordered() const;
  SupabaseRoute preferred() const { return ordered()[0]; }
  bool preferProxy() const { return preferred() == SupabaseRoute::proxy; }

  // The URI itself for direct, its proxy form for proxy.
  std::string resolve(std::string_view uri, SupabaseRoute route) const;
  // Scheme (ws/wss follow the proxy's http/https), host and port of the
  // proxy base, its path without a trailing "/" before the URI's path, and
  // the URI's query.
  std::string toProxy(std::string_view uri) const;
  const std::string& directHost() const { return directHost_; }
  const std::string& directBase() const { return directBase_; }

  // The failure says the route cannot be reached now: a timeout, a socket,
  // TLS or certificate failure, or a WebSocket channel error wrapping one.
  static bool isUnreachable(const std::exception_ptr& error);
  // The request never reached the server, so even a write may go elsewhere.
  // A timeout is not one: the server may have the request.
  static bool isConnectFailure(const std::exception_ptr& error);

  // Bad window of the n-th strike: 60 s doubled per strike, at most 600 s.
  static std::int64_t badWindowSeconds(int strikes);

 private:
  struct BadMark {
    Instant since;
    Instant until;
    int strikes = 1;
  };

  std::string directBase_;
  std::string directHost_;
  std::string proxyScheme_;
  std::string proxyAuthority_;
  std::string proxyPath_;
  std::map<SupabaseRoute, BadMark> marks_;
};

}  // namespace vessa
