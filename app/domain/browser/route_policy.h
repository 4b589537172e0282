#pragma once

// Which way one proxied browser connection goes: straight from this device,
// or through an SSH forward on the host. Pure rules, the learned-route table
// included (its clock is given).

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

enum class BrowserRoutePath { direct, viaHost };

// "direct" or "viaHost".
std::string_view browserRoutePathName(BrowserRoutePath path);
BrowserRoutePath otherRoutePath(BrowserRoutePath path);

struct BrowserRoutePlan {
  BrowserRoutePath path = BrowserRoutePath::direct;
  // The other path may be tried when the first one fails.
  bool failOver = false;
  // The first path must answer with a byte within the verify time.
  bool verify = false;

  bool operator==(const BrowserRoutePlan&) const = default;
  // "BrowserRoutePlan(direct, failOver: true, verify: false)".
  std::string toString() const;

  static const BrowserRoutePlan directOnly;
  static const BrowserRoutePlan viaHostFirst;
  static const BrowserRoutePlan directFirst;
  static const BrowserRoutePlan directVerified;
};

inline constexpr BrowserRoutePlan BrowserRoutePlan::directOnly{BrowserRoutePath::direct, false, false};
inline constexpr BrowserRoutePlan BrowserRoutePlan::viaHostFirst{BrowserRoutePath::viaHost, true, false};
inline constexpr BrowserRoutePlan BrowserRoutePlan::directFirst{BrowserRoutePath::direct, true, false};
inline constexpr BrowserRoutePlan BrowserRoutePlan::directVerified{BrowserRoutePath::direct, true, true};

// What a committed connection reports: the host as the request named it.
struct BrowserRouteEvent {
  std::string host;
  BrowserRoutePath path = BrowserRoutePath::direct;

  bool operator==(const BrowserRouteEvent&) const = default;
};

// Trimmed, lower-cased, one trailing dot dropped (a lone "." stays), then
// the brackets of an IPv6 literal dropped.
std::string normalizeRouteHost(std::string_view host);
// localhost, ::1, 0.0.0.0 or 127.x.y.z (one to three digits each), after
// normalizing.
bool isLoopbackRouteHost(std::string_view host);

BrowserRoutePlan planBrowserRoute(std::optional<BrowserRoutePath> learned, bool hostAvailable, BrowserRouteMode mode,
                                  std::string_view host);

// What worked per target host, for a while: a direct route is trusted for
// 10 minutes, a via-host route for 30.
class BrowserRouteTable {
 public:
  static constexpr std::chrono::seconds directLifetime{600};
  static constexpr std::chrono::seconds viaHostLifetime{1800};

  explicit BrowserRouteTable(std::function<Instant()> now);

  // The learned path while its expiry lies after now; an expired entry is
  // removed.
  std::optional<BrowserRoutePath> lookup(std::string_view host);
  void record(std::string_view host, BrowserRoutePath path);
  void clear() { entries_.clear(); }
  // Unexpired via-host entries, sorted; expired ones are skipped, not removed.
  std::vector<std::string> viaHostHosts() const;

 private:
  struct Entry {
    Instant expiresAt;
    BrowserRoutePath path;
  };
  std::function<Instant()> now_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace vessa
