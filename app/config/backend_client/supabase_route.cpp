/*
 * Keeps track of which of two routes to the backend, direct or proxy, is worth trying first, and
 * rewrites addresses for the proxy. A failure marks a route bad for a time that doubles with
 * repeated failures up to a limit, and a success clears the mark if its attempt began no earlier
 * than the mark. A caller takes the start time from beginAttempt(), tries the routes in the order
 * given, and reports the result with that time. Two classifiers judge an error: one tells whether
 * the route is at fault, the other whether the request surely failed before it was sent.
 */
#include "config/backend_client/supabase_route.h"

#include <glib.h>

#include <chrono>

#include "config/backend_client/supabase_http_client.h"
#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {

namespace {

// A port of -1 means that none was given. The optional query keeps an address ending in a bare "?"
// apart from one without a query.
struct ParsedUri {
  std::string scheme;
  std::string host;
  int port = -1;
  std::string path;
  std::optional<std::string> query;
};

// Encoded parts kept as they are: paths and queries travel unchanged.
std::optional<ParsedUri> parseUri(std::string_view text) {
  // GLib needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  const GUriPtr uri(g_uri_parse(copy.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (uri == nullptr) return std::nullopt;
  ParsedUri parsed;
  parsed.scheme = g_uri_get_scheme(uri.get());
  if (const char* host = g_uri_get_host(uri.get())) parsed.host = host;
  parsed.port = g_uri_get_port(uri.get());
  parsed.path = g_uri_get_path(uri.get());
  if (const char* query = g_uri_get_query(uri.get())) parsed.query = query;
  return parsed;
}

std::string authorityOf(const ParsedUri& uri) {
  // GLib returns an IPv6 host without its brackets. They are put back, since the port could not be
  // told apart otherwise: host "::1" with port 8080 gives "[::1]:8080".
  const bool v6 = uri.host.find(':') != std::string::npos;
  std::string authority = v6 ? "[" + uri.host + "]" : uri.host;
  if (uri.port > 0) authority += ":" + std::to_string(uri.port);
  return authority;
}

// The loop's clock, so that bad windows follow virtual time when the loop does.
Instant now() { return EventLoop::current().clock().now(); }

// The needles must be in lower case, because only the text is lowered.
bool containsAny(const std::string& text, std::initializer_list<std::string_view> needles) {
  const std::string haystack = lowerCaseAscii(text);
  bool found = false;
  for (const auto needle : needles) found = found || haystack.find(needle) != std::string::npos;
  return found;
}

}  // namespace

std::string_view supabaseRouteName(SupabaseRoute route) {
  return route == SupabaseRoute::direct ? "direct" : "proxy";
}

SupabaseRouteState::SupabaseRouteState(std::string directBase, std::string proxyBase)
    : directBase_(std::move(directBase)) {
  const auto direct = parseUri(directBase_);
  if (!direct || direct->host.empty()) throw ArgumentError("backend URL does not parse: " + directBase_);
  directHost_ = direct->host;
  const auto proxy = parseUri(proxyBase);
  if (!proxy || proxy->host.empty()) throw ArgumentError("proxy base URL does not parse: " + proxyBase);
  proxyScheme_ = proxy->scheme;
  proxyAuthority_ = authorityOf(*proxy);
  proxyPath_ = proxy->path;
  // Request paths start with their own slash. A proxy path of "/sb/" becomes "/sb", so that
  // "/rest" gives "/sb/rest" and not "/sb//rest".
  if (!proxyPath_.empty() && proxyPath_.back() == '/') proxyPath_.pop_back();
}

std::int64_t SupabaseRouteState::badWindowSeconds(int strikes) {
  std::int64_t window = kBaseBadWindowSeconds;
  // One strike gives the base window, two give twice and three four times that. The loop stops
  // once the maximum is reached, so a high strike count cannot overflow.
  for (int i = 1; i < strikes && window < kMaxBadWindowSeconds; ++i) window *= 2;
  return window > kMaxBadWindowSeconds ? kMaxBadWindowSeconds : window;
}

Instant SupabaseRouteState::beginAttempt() const { return now(); }

void SupabaseRouteState::markUnreachable(SupabaseRoute route) {
  const Instant at = now();
  int strikes = 1;
  if (const auto previous = marks_.find(route); previous != marks_.end()) {
    // Strikes add up while the new failure comes less than one maximum window after the old mark
    // ran out. After a longer quiet time the count starts again at 1.
    if (at < previous->second.until + std::chrono::seconds(kMaxBadWindowSeconds)) strikes = previous->second.strikes + 1;
  }
  marks_.insert_or_assign(route, BadMark{at, at + std::chrono::seconds(badWindowSeconds(strikes)), strikes});
}

void SupabaseRouteState::markReachable(SupabaseRoute route, Instant attemptStart) {
  const auto mark = marks_.find(route);
  if (mark == marks_.end()) return;
  // A success that began before the mark says nothing about the route since then. If an attempt
  // starts at second 10, another fails at 12 and the first succeeds at 14, the mark stays. Erasing
  // it also forgets the strikes.
  if (attemptStart < mark->second.since) return;
  marks_.erase(mark);
}

bool SupabaseRouteState::isBad(SupabaseRoute route) const {
  const auto mark = marks_.find(route);
  // A mark that ran out stays in the map, because markUnreachable still needs its strikes.
  return mark != marks_.end() && now() < mark->second.until;
}

// Both routes are returned in every case: a bad one is moved to second place, not left out.
std::array<SupabaseRoute, 2> SupabaseRouteState::ordered() const {
  const bool directBad = isBad(SupabaseRoute::direct);
  const bool proxyBad = isBad(SupabaseRoute::proxy);
  if (directBad && proxyBad) {
    // The one that recovers sooner first; direct on a tie.
    if (marks_.at(SupabaseRoute::proxy).until < marks_.at(SupabaseRoute::direct).until) {
      return {SupabaseRoute::proxy, SupabaseRoute::direct};
    }
    return {SupabaseRoute::direct, SupabaseRoute::proxy};
  }
  if (directBad) return {SupabaseRoute::proxy, SupabaseRoute::direct};
  return {SupabaseRoute::direct, SupabaseRoute::proxy};
}

std::string SupabaseRouteState::resolve(std::string_view uri, SupabaseRoute route) const {
  return route == SupabaseRoute::direct ? std::string(uri) : toProxy(uri);
}

std::string SupabaseRouteState::toProxy(std::string_view uri) const {
  const auto parsed = parseUri(uri);
  if (!parsed) throw ArgumentError("URL does not parse: " + std::string(uri));
  std::string scheme = proxyScheme_;
  // A WebSocket address stays one on the proxy: "wss" for an https proxy, "ws" for an http one.
  if (parsed->scheme == "ws" || parsed->scheme == "wss") scheme = proxyScheme_ == "http" ? "ws" : "wss";
  // Host and port are replaced without comparing them to the backend's, so the caller decides
  // which addresses belong here. A fragment or user info is not carried over.
  std::string result = scheme + "://" + proxyAuthority_ + proxyPath_ + parsed->path;
  if (parsed->query) result += "?" + *parsed->query;
  return result;
}

bool SupabaseRouteState::isUnreachable(const std::exception_ptr& error) {
  if (const auto* transport = errorAs<HttpTransportError>(error)) {
    switch (transport->failure()) {
      case HttpFailure::timeout:
      case HttpFailure::socket:
      case HttpFailure::tlsHandshake:
      case HttpFailure::certificate:
        return true;
      case HttpFailure::aborted:
        // This side gave up, which tells nothing about the route.
        return false;
      case HttpFailure::client:
        // Texts browsers' fetch uses for a request that never got an answer.
        return containsAny(transport->message(), {"failed to fetch", "load failed", "networkerror"});
    }
    return false;
  }
  if (errorAs<TimeoutError>(error)) return true;
  // How a WebSocket channel error carries the failure of its connection.
  if (const auto* wrapper = errorAs<std::nested_exception>(error)) return isUnreachable(wrapper->nested_ptr());
  // Socket failures of the other transports (WebSockets, host connections).
  if (const auto* other = errorAs<AppError>(error)) return other->kind() == "socket";
  return false;
}

// Narrower than isUnreachable, because a true answer means the server cannot have begun the
// request. A timeout is therefore false: the request may be running there, and a write sent again
// could happen twice.
bool SupabaseRouteState::isConnectFailure(const std::exception_ptr& error) {
  if (!error) return false;
  const auto refusedBeforeSending = [](const std::string& message) {
    // The lower-case forms of the texts that the HTTP client puts into its connect timeout,
    // refused connection and failed lookup errors.
    return containsAny(message, {"http connection timed out", "connection refused", "failed host lookup"});
  };
  if (const auto* transport = errorAs<HttpTransportError>(error)) {
    switch (transport->failure()) {
      case HttpFailure::tlsHandshake:
      case HttpFailure::certificate:
        return true;
      case HttpFailure::socket:
        // A socket failure alone is not enough, since a connection can also break after the
        // request went out.
        return refusedBeforeSending(transport->message());
      default:
        return false;
    }
  }
  // Tested before the AppError case, so a wrapped WebSocket failure is not judged by the text of
  // its wrapper.
  if (errorAs<std::nested_exception>(error)) return false;
  if (const auto* other = errorAs<AppError>(error)) {
    return other->kind() == "socket" && refusedBeforeSending(other->message());
  }
  return false;
}

}  // namespace vessa
