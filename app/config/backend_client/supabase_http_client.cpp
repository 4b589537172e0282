#include "config/backend_client/supabase_http_client.h"

#include <glib.h>

#include <algorithm>

#include "config/backend_client/supabase_route.h"
#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"

namespace vessa {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string wanted(name);
  for (const auto& [key, value] : headers) {
    if (g_ascii_strcasecmp(key.c_str(), wanted.c_str()) == 0) return value;
  }
  return std::nullopt;
}

HttpTransportError::HttpTransportError(HttpFailure failure, std::string message)
    : AppError(std::move(message)), failure_(failure) {}

std::string_view HttpTransportError::prefix() const noexcept {
  switch (failure_) {
    case HttpFailure::timeout:
      return "HTTP timeout";
    case HttpFailure::socket:
      return "Socket error";
    case HttpFailure::tlsHandshake:
      return "TLS handshake failed";
    case HttpFailure::certificate:
      return "Certificate rejected";
    case HttpFailure::aborted:
      return "HTTP request aborted";
    case HttpFailure::client:
      break;
  }
  return "HTTP client error";
}

struct SupabaseFallbackClient::Shared {
  std::shared_ptr<SupabaseRouteState> routes;
  std::shared_ptr<HttpClient> inner;
  Duration requestTimeout;
  Duration probeTimeout;
  Future<void> probe;
  bool probeDone = false;
};

namespace {

std::optional<std::string> hostOf(const std::string& url) {
  const GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (uri == nullptr) return std::nullopt;
  std::optional<std::string> host;
  if (const char* text = g_uri_get_host(uri.get())) host = text;
  return host;
}

bool isRetrySafe(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

std::string healthUrlOf(const std::string& directBase) {
  const GUriPtr base(g_uri_parse(directBase.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (base == nullptr) throw ArgumentError("backend URL does not parse");
  const GUriPtr health(g_uri_build(G_URI_FLAGS_ENCODED, g_uri_get_scheme(base.get()), g_uri_get_userinfo(base.get()),
                                   g_uri_get_host(base.get()), g_uri_get_port(base.get()), "/auth/v1/health", nullptr,
                                   nullptr));
  return GlibString(g_uri_to_string(health.get())).get();
}

}  // namespace

Task<HttpResponse> SupabaseFallbackClient::sendRouted(std::shared_ptr<Shared> shared, HttpRequest request) {
  SupabaseRouteState& routes = *shared->routes;
  const auto host = hostOf(request.url);
  if (!host || g_ascii_strcasecmp(host->c_str(), routes.directHost().c_str()) != 0) {
    co_return co_await shared->inner->send(std::move(request));
  }

  const bool retrySafe = isRetrySafe(request.method);
  if (!retrySafe && shared->probe.valid() && !shared->probeDone) {
    // A write must not go to a route the probe is about to mark bad.
    co_await shared->probe.settled();
  }
  std::exception_ptr firstError;
  for (const SupabaseRoute route : routes.ordered()) {
    const Instant attemptStart = routes.beginAttempt();
    HttpRequest attempt = request;
    attempt.url = routes.resolve(request.url, route);
    attempt.followRedirects = retrySafe && request.followRedirects;
    attempt.maxRedirects = std::min(request.maxRedirects, SupabaseFallbackClient::kMaxRedirects);
    if (retrySafe) attempt.timeout = std::min(request.timeout.value_or(shared->requestTimeout), shared->requestTimeout);
    std::exception_ptr error;
    try {
      HttpResponse response = co_await shared->inner->send(std::move(attempt));
      routes.markReachable(route, attemptStart);
      co_return response;
    } catch (...) {
      error = std::current_exception();
    }
    if (!SupabaseRouteState::isUnreachable(error)) std::rethrow_exception(error);
    routes.markUnreachable(route);
    const std::string routeName(supabaseRouteName(route));
    if (!retrySafe && !SupabaseRouteState::isConnectFailure(error)) {
      // The server may have run it already.
      logLine("Supabase " + routeName + " " + request.method +
              " failed after send, not replaying: " + describeError(error));
      std::rethrow_exception(error);
    }
    logLine("Supabase " + routeName + " unreachable, trying next: " + describeError(error));
    if (!firstError) firstError = error;
  }
  std::rethrow_exception(firstError);
}

Task<void> SupabaseFallbackClient::probeDirect(std::shared_ptr<Shared> shared) {
  SupabaseRouteState& routes = *shared->routes;
  if (routes.preferProxy()) co_return;
  const Instant attemptStart = routes.beginAttempt();
  HttpRequest health;
  health.url = healthUrlOf(routes.directBase());
  health.timeout = shared->probeTimeout;
  std::exception_ptr error;
  try {
    co_await shared->inner->send(std::move(health));
    routes.markReachable(SupabaseRoute::direct, attemptStart);
    co_return;
  } catch (...) {
    error = std::current_exception();
  }
  // Any other failure (say a malformed answer) says nothing about reachability.
  if (!SupabaseRouteState::isUnreachable(error)) co_return;
  routes.markUnreachable(SupabaseRoute::direct);
  logLine("Supabase direct probe unreachable: " + describeError(error));
}

SupabaseFallbackClient::SupabaseFallbackClient(std::shared_ptr<SupabaseRouteState> routes,
                                               std::shared_ptr<HttpClient> inner, Duration requestTimeout,
                                               Duration probeTimeout)
    : shared_(std::make_shared<Shared>(
          Shared{std::move(routes), std::move(inner), requestTimeout, probeTimeout, {}, false})) {}

SupabaseFallbackClient::~SupabaseFallbackClient() = default;

Task<HttpResponse> SupabaseFallbackClient::send(HttpRequest request) {
  return sendRouted(shared_, std::move(request));
}

Future<void> SupabaseFallbackClient::probeDirectReachability() {
  if (!shared_->probe.valid()) {
    shared_->probe = probeDirect(shared_).start();
    std::weak_ptr<Shared> weak = shared_;
    shared_->probe.onComplete([weak] {
      if (auto shared = weak.lock()) shared->probeDone = true;
    });
  }
  return shared_->probe;
}

void SupabaseFallbackClient::close() {
  shared_->inner->close();
}

}  // namespace vessa
