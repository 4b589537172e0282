/*
 * Sends HTTP requests through libsoup and hands each result back as a future. The client checks
 * the target and builds the message, then gives it to an exchange, which arms its timers, starts
 * libsoup and lives until the completion callback has run. Timers, the redirect limit and
 * libsoup's own result compete to settle one outcome: the first wins and the rest are ignored. Bad
 * arguments and a closed client also arrive through the future, so a caller has one place to
 * handle failures. GLib errors are turned into the failure kinds and English texts that the route
 * state judges.
 */
#include "config/backend_client/supabase_inner_client_io.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "core/async/timer.h"

namespace vessa {

bool isLoopbackHost(std::string_view host) {
  const std::string text(host);
  if (g_ascii_strcasecmp(text.c_str(), "localhost") == 0) return true;
  const GObjectPtr<GInetAddress> address(g_inet_address_new_from_string(text.c_str()));
  return address != nullptr && g_inet_address_get_is_loopback(address.get()) != FALSE;
}

// `error` must not be null. The domain is tested before the code, because code numbers repeat
// between GLib domains.
HttpTransportError transportErrorOf(const GError* error, const std::string& host) {
  const std::string message = error->message != nullptr ? error->message : "unknown failure";
  if (error->domain == G_IO_ERROR) {
    if (error->code == G_IO_ERROR_TIMED_OUT) return {HttpFailure::timeout, message};
    if (error->code == G_IO_ERROR_CANCELLED) return {HttpFailure::aborted, message};
    // GLib's message follows the user's language; the route tests read the
    // English marker.
    if (error->code == G_IO_ERROR_CONNECTION_REFUSED) return {HttpFailure::socket, "Connection refused: " + message};
    // Every other I/O error, such as an unreachable network, counts as a socket failure. Its text
    // has no marker, so isConnectFailure does not take it as proof that nothing was sent.
    return {HttpFailure::socket, message};
  }
  if (error->domain == G_RESOLVER_ERROR) {
    // The fixed English start is what isConnectFailure searches for. Without it a failed lookup
    // would no longer count as a failure before sending.
    return {HttpFailure::socket, "Failed host lookup: " + (host.empty() ? "" : "'" + host + "': ") + message};
  }
  if (error->domain == G_TLS_ERROR) {
    // Other TLS errors become tlsHandshake. The route state treats both kinds alike: the route is
    // unreachable and the request did not go out.
    const bool certificate =
        error->code == G_TLS_ERROR_BAD_CERTIFICATE || error->code == G_TLS_ERROR_CERTIFICATE_REQUIRED;
    return {certificate ? HttpFailure::certificate : HttpFailure::tlsHandshake, message};
  }
  return {HttpFailure::client, message};
}

namespace {

// Checked before any I/O: tokens never travel in the clear off this computer.
GUriPtr parseTarget(const std::string& url) {
  // The encoded flag keeps percent escapes as the caller wrote them. GLib parses absolute URIs
  // only, so the scheme is present from here on, while the host may still be missing.
  GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (uri == nullptr) throw ArgumentError("URL does not parse");
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  std::string problem;
  if (host == nullptr || *host == '\0') {
    problem = "URL has no host";
  } else if (g_ascii_strcasecmp(scheme, "https") == 0) {
  } else if (g_ascii_strcasecmp(scheme, "http") == 0) {
    if (!isLoopbackHost(host)) problem = std::string("plain http is refused for ") + host;
  } else {
    problem = std::string("unsupported scheme ") + scheme;
  }
  // An https target reaches this point with `problem` still empty, as does plain http to a
  // loopback host.
  if (!problem.empty()) throw ArgumentError(problem);
  return uri;
}

// libsoup calls this once per header value in the order received, so a repeated header such as
// Set-Cookie gives several entries instead of one joined value.
struct HeaderCollector {
  static void add(const char* name, const char* value, gpointer data) {
    static_cast<HttpHeaders*>(data)->emplace_back(name, value);
  }
};

// One request in flight. Owned by libsoup's completion callback, which
// always comes, also after a cancel; until then the loop counts it as work
// off the loop so a virtual-clock driver waits for the network.
class Exchange {
 public:
  Exchange(GObjectPtr<SoupMessage> message, std::string host, int maxRedirects)
      : message_(std::move(message)),
        cancellable_(g_cancellable_new()),
        host_(std::move(host)),
        maxRedirects_(maxRedirects) {
    // Paired with the destructor, so the count is also balanced when start() throws and the
    // unique_ptr frees the exchange.
    EventLoop::current().beginExternalWork();
  }
  ~Exchange() {
    // The handlers carry a raw pointer to this object, and libsoup may hold the message longer
    // than the exchange lives.
    for (gulong handler : handlers_) g_signal_handler_disconnect(message_.get(), handler);
    if (EventLoop::exists()) EventLoop::current().endExternalWork();
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  Future<HttpResponse> start(SoupSession* session, Duration connectTimeout, std::optional<Duration> timeout) {
    // Headers written means the connection (and its TLS) stands.
    handlers_.push_back(g_signal_connect(
        message_.get(), "wrote-headers",
        G_CALLBACK(+[](SoupMessage*, gpointer data) { static_cast<Exchange*>(data)->connectTimer_.cancel(); }), this));
    handlers_.push_back(g_signal_connect(
        message_.get(), "restarted",
        G_CALLBACK(+[](SoupMessage*, gpointer data) { static_cast<Exchange*>(data)->onRestarted(); }), this));
    // Failure kind and wording belong together: isConnectFailure accepts a socket failure with the
    // text "http connection timed out", compared in lower case. Changing the words would change
    // whether a write may be sent again on the other route.
    connectTimer_ = Timer::oneShot(connectTimeout, [this, connectTimeout] {
      fail(HttpTransportError(HttpFailure::socket, "HTTP connection timed out after " + formatDuration(connectTimeout) +
                                                       ", host: " + host_));
    });
    // Both timers start together. With the default 8 s for connecting and a 12 s request timeout,
    // a stuck connect fails at 8 s as a socket failure, and a connected but silent server fails at
    // 12 s as a timeout.
    if (timeout) {
      deadline_ = Timer::oneShot(*timeout, [this, limit = *timeout] {
        fail(HttpTransportError(HttpFailure::timeout, "no answer within " + formatDuration(limit)));
      });
    }
    soup_session_send_and_read_async(session, message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
                                     &Exchange::finished, this);
    return outcome_.future();
  }

 private:
  void onRestarted() {
    // libsoup restarts the message for each redirect it follows.
    if (++restarts_ > maxRedirects_) {
      fail(HttpTransportError(HttpFailure::client,
                              "Redirect limit exceeded (" + std::to_string(maxRedirects_) + " redirects)"));
    }
  }

  // Fails the request now and lets libsoup wind down on its own; the cancel
  // is deferred because this may run inside libsoup's own signal.
  void fail(HttpTransportError error) {
    // Whoever settles the outcome first wins. The cancel below makes libsoup finish with
    // "cancelled", but that comes too late to replace the timeout or redirect error given here.
    if (!outcome_.tryCompleteError(std::make_exception_ptr(std::move(error)))) return;
    stopTimers();
    // The microtask holds its own reference, so it does not depend on the exchange still existing
    // when it runs.
    GObjectPtr<GCancellable> cancellable(G_CANCELLABLE(g_object_ref(cancellable_.get())));
    EventLoop::current().postMicrotask(
        [cancellable = std::move(cancellable)] { g_cancellable_cancel(cancellable.get()); });
  }

  void stopTimers() {
    connectTimer_.cancel();
    deadline_.cancel();
  }

  static void finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    GErrorPtr error;
    const GBytesPtr body(soup_session_send_and_read_finish(SOUP_SESSION(source), result, outPtr(error)));
    // The timers' callbacks point at this exchange, so they are stopped before its deletion is
    // queued.
    exchange->stopTimers();
    if (body == nullptr) {
      exchange->outcome_.tryCompleteError(std::make_exception_ptr(transportErrorOf(error.get(), exchange->host_)));
    } else {
      // A body means an answer, whatever its status: a 500 completes the future normally.
      exchange->outcome_.tryComplete(exchange->responseWith(body.get()));
    }
    // Not inside libsoup's callback: the message may still be in use there.
    EventLoop::current().postMicrotask([exchange] { delete exchange; });
  }

  HttpResponse responseWith(GBytes* body) const {
    HttpResponse response;
    response.status = static_cast<int>(soup_message_get_status(message_.get()));
    soup_message_headers_foreach(soup_message_get_response_headers(message_.get()), &HeaderCollector::add,
                                 &response.headers);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    // GLib may return a null pointer for an empty body; the string then stays empty.
    if (data != nullptr) response.body.assign(data, size);
    response.url = GlibString(g_uri_to_string(soup_message_get_uri(message_.get()))).get();
    return response;
  }

  GObjectPtr<SoupMessage> message_;
  GObjectPtr<GCancellable> cancellable_;
  std::string host_;
  int maxRedirects_;
  int restarts_ = 0;
  std::vector<gulong> handlers_;
  Completer<HttpResponse> outcome_;
  Timer connectTimer_;
  Timer deadline_;
};

class SoupHttpClient final : public HttpClient {
 public:
  // No I/O timeout of libsoup's own: a write waits as long as its connection
  // lives, and every other bound is on the loop's clock.
  explicit SoupHttpClient(Duration connectTimeout)
      : session_(soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, nullptr)),
        connectTimeout_(connectTimeout) {}
  // Running exchanges hold no pointer to the client, so they can finish through their callbacks
  // after it is gone.
  ~SoupHttpClient() override { soup_session_abort(session_.get()); }
  SoupHttpClient(const SoupHttpClient&) = delete;
  SoupHttpClient& operator=(const SoupHttpClient&) = delete;

  // The request starts during this call, not when the task is first awaited, because this is no
  // coroutine.
  Task<HttpResponse> send(HttpRequest request) override {
    Future<HttpResponse> answer;
    try {
      answer = start(request);
    } catch (...) {
      answer = Future<HttpResponse>::fromError(std::current_exception());
    }
    return toTask(std::move(answer));
  }

  void close() override {
    // Set before the abort, so a request made while the session winds down is refused.
    closed_ = true;
    soup_session_abort(session_.get());
  }

 private:
  Future<HttpResponse> start(const HttpRequest& request) {
    if (closed_) throw StateError("the HTTP client is closed");
    const GUriPtr uri = parseTarget(request.url);
    const std::string host = g_uri_get_host(uri.get());
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri(request.method.c_str(), uri.get()));
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    std::string contentType;
    for (const auto& [name, value] : request.headers) {
      // libsoup takes the content type together with the body and sets the header itself, so it is
      // kept out of the general list. If the caller gives it twice, the last one counts. Other
      // names are appended, which keeps repeats.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        contentType = value;
        continue;
      }
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (request.body) {
      const GBytesPtr bytes(g_bytes_new(request.body->data(), request.body->size()));
      soup_message_set_request_body_from_bytes(message.get(), contentType.empty() ? nullptr : contentType.c_str(),
                                               bytes.get());
    } else if (!contentType.empty()) {
      soup_message_headers_replace(headers, "Content-Type", contentType.c_str());
    }
    // The 3xx answer itself then goes to the caller.
    if (!request.followRedirects) soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    // Until the release below, the unique_ptr owns the exchange and cleans up if starting throws.
    auto exchange = std::make_unique<Exchange>(std::move(message), host, request.maxRedirects);
    Future<HttpResponse> answer = exchange->start(session_.get(), connectTimeout_, request.timeout);
    // Started, it belongs to libsoup's completion callback.
    exchange.release();
    return answer;
  }

  // Shared by all requests of this client, which is what lets them reuse connections.
  GObjectPtr<SoupSession> session_;
  Duration connectTimeout_;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<HttpClient> createSupabaseInnerClient(Duration connectTimeout) {
  return std::make_shared<SoupHttpClient>(connectTimeout);
}

}  // namespace vessa
