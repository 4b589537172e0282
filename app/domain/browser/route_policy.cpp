/*
 * Chooses between connecting directly and going through the host, and remembers which path worked
 * for a host. planBrowserRoute does not consult the table: the caller passes in what lookup
 * returned and reports the outcome with record. The loopback test and the table keys share
 * normalizeRouteHost, so "Example.org." and "example.org" are one entry. Expiry depends on the
 * clock given to the constructor.
 */
#include "domain/browser/route_policy.h"

#include <cctype>
#include <utility>

namespace vessa {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "127." then three groups of one to three digits.
bool isLoopbackIpv4(std::string_view host) {
  if (!host.starts_with("127.")) return false;
  host.remove_prefix(4);
  for (int group = 0; group < 3; ++group) {
    std::size_t digits = 0;
    while (digits < host.size() && isDigit(host[digits])) ++digits;
    // The loop above takes the whole run of digits, so a group of four is refused here rather than
    // split.
    if (digits < 1 || digits > 3) return false;
    host.remove_prefix(digits);
    if (group < 2) {
      if (host.empty() || host.front() != '.') return false;
      host.remove_prefix(1);
    }
  }
  return host.empty();
}

}  // namespace

std::string_view browserRoutePathName(BrowserRoutePath path) {
  return path == BrowserRoutePath::direct ? "direct" : "viaHost";
}

BrowserRoutePath otherRoutePath(BrowserRoutePath path) {
  return path == BrowserRoutePath::direct ? BrowserRoutePath::viaHost : BrowserRoutePath::direct;
}

std::string BrowserRoutePlan::toString() const {
  return "BrowserRoutePlan(" + std::string(browserRoutePathName(path)) + ", failOver: " +
         (failOver ? "true" : "false") + ", verify: " + (verify ? "true" : "false") + ")";
}

std::string normalizeRouteHost(std::string_view host) {
  while (!host.empty() && isBlank(host.front())) host.remove_prefix(1);
  while (!host.empty() && isBlank(host.back())) host.remove_suffix(1);
  std::string normalized(host);
  // std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
  // char.
  for (auto& c : normalized) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The dot goes before the brackets, so "[::1]." is reduced to "::1"; in the other order the
  // closing bracket would not be last.
  if (normalized.size() > 1 && normalized.back() == '.') normalized.pop_back();
  if (normalized.size() > 2 && normalized.front() == '[' && normalized.back() == ']') {
    normalized = normalized.substr(1, normalized.size() - 2);
  }
  return normalized;
}

bool isLoopbackRouteHost(std::string_view host) {
  const auto normalized = normalizeRouteHost(host);
  return normalized == "localhost" || normalized == "::1" || normalized == "0.0.0.0" || isLoopbackIpv4(normalized);
}

BrowserRoutePlan planBrowserRoute(std::optional<BrowserRoutePath> learned, bool hostAvailable, BrowserRouteMode mode,
                                  std::string_view host) {
  // These cases outrank both the learned path and the viaHost mode, and the plan they give has no
  // second path to fall back on.
  if (isLoopbackRouteHost(host) || !hostAvailable || mode == BrowserRouteMode::direct) {
    return BrowserRoutePlan::directOnly;
  }
  // An empty `learned` equals neither path, so a host with no entry falls through to the verified
  // plan unless the mode asks for viaHost. Even then the direct path remains as the fallback.
  if (mode == BrowserRouteMode::viaHost || learned == BrowserRoutePath::viaHost) return BrowserRoutePlan::viaHostFirst;
  if (learned == BrowserRoutePath::direct) return BrowserRoutePlan::directFirst;
  return BrowserRoutePlan::directVerified;
}

BrowserRouteTable::BrowserRouteTable(std::function<Instant()> now) : now_(std::move(now)) {}

std::optional<BrowserRoutePath> BrowserRouteTable::lookup(std::string_view host) {
  const auto key = normalizeRouteHost(host);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  // An entry is already expired at the very instant of its expiry: a direct route recorded at
  // second 0 still holds at 599 and is gone at 600.
  if (found->second.expiresAt > now_()) return found->second.path;
  entries_.erase(found);
  return std::nullopt;
}

void BrowserRouteTable::record(std::string_view host, BrowserRoutePath path) {
  const auto lifetime = path == BrowserRoutePath::direct ? directLifetime : viaHostLifetime;
  // Recording a known host again replaces its path and restarts the lifetime from now.
  entries_.insert_or_assign(normalizeRouteHost(host), Entry{now_() + lifetime, path});
}

std::vector<std::string> BrowserRouteTable::viaHostHosts() const {
  // Read once, so that all entries are judged against the same instant.
  const auto now = now_();
  std::vector<std::string> hosts;
  // The map is ordered, so the list comes out sorted.
  for (const auto& [host, entry] : entries_) {
    if (entry.path == BrowserRoutePath::viaHost && entry.expiresAt > now) hosts.push_back(host);
  }
  return hosts;
}

}  // namespace vessa
