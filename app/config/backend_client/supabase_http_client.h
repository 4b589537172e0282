#pragma once

// HTTP as the backend client uses it: whole requests and whole responses
// (its calls are small JSON), one error type for transport failures, and the
// client every backend request goes through, which falls back between the
// direct and the proxy route. Main loop only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/async/future.h"
#include "core/async/task.h"

namespace vessa {

class SupabaseRouteState;

// In order; a name may repeat.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  // Raw bytes.
  std::optional<std::string> body;
  bool followRedirects = true;
  int maxRedirects = 5;
  // The caller's bound on the whole exchange; none waits as long as the
  // connection lives.
  std::optional<Duration> timeout;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  // Raw bytes.
  std::string body;
  // Where the answer came from, after redirects.
  std::string url;

  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

// What went wrong below HTTP; decides whether a route counts as unreachable
// and whether a request may be sent again elsewhere.
enum class HttpFailure {
  timeout,
  socket,
  tlsHandshake,
  certificate,
  // Cancelled by this side (the client was closed).
  aborted,
  // Anything else the HTTP layer refused (a malformed answer, too many
  // redirects).
  client,
};

class HttpTransportError : public AppError {
 public:
  HttpTransportError(HttpFailure failure, std::string message);
  std::string_view kind() const noexcept override { return "http-transport"; }
  HttpFailure failure() const noexcept { return failure_; }

 protected:
  std::string_view prefix() const noexcept override;

 private:
  HttpFailure failure_;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Fails with HttpTransportError when no answer came; any HTTP status is an
  // answer.
  virtual Task<HttpResponse> send(HttpRequest request) = 0;
  virtual void close() = 0;
};

// Sends requests for the backend's host on the route that is good now and
// falls back to the other one; requests for other hosts pass through.
class SupabaseFallbackClient final : public HttpClient {
 public:
  static constexpr Duration kRequestTimeout = seconds(12);
  static constexpr Duration kProbeTimeout = seconds(6);
  static constexpr int kMaxRedirects = 5;

  // `requestTimeout` bounds retry-safe requests only: a write may already
  // be running on the server, so it is never cut short here.
  SupabaseFallbackClient(std::shared_ptr<SupabaseRouteState> routes, std::shared_ptr<HttpClient> inner,
                         Duration requestTimeout = kRequestTimeout, Duration probeTimeout = kProbeTimeout);
  ~SupabaseFallbackClient() override;

  Task<HttpResponse> send(HttpRequest request) override;
  // Starts the check of the direct route once; every call returns the same
  // future, which never fails.
  Future<void> probeDirectReachability();
  void close() override;

 private:
  struct Shared;
  static Task<HttpResponse> sendRouted(std::shared_ptr<Shared> shared, HttpRequest request);
  static Task<void> probeDirect(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace vessa
