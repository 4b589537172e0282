/*
 * Downloads one image with libsoup and follows redirects itself, so that each hop passes the same
 * address check as the first. fetch starts a coroutine that owns its session, limits and
 * cancellable, and runs it under the time limit. Both sides hold the same cancellable, which lets
 * the outer side stop the I/O after giving up on it. The size cap is applied to the declared
 * length first and then to the bytes as they arrive.
 */
#include "services/markdown_images/web_image_fetcher.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "services/host_data/gio_io.h"
#include "services/host_data/soup_send.h"

namespace vessa {
namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

// Passed to sendSoupMessage to turn a GError into this module's exception; an error without a
// message gets a fixed text.
std::exception_ptr fetchFailure(const GError* error) {
  return std::make_exception_ptr(WebImageFetchError(error->message != nullptr ? error->message : "request failed"));
}

// Only http(s) addresses without user information go out.
GUriPtr checkedAddress(const std::string& uri) {
  // The ENCODED flag keeps percent escapes as written, so a %2F in the path does not turn into a
  // slash.
  GUriPtr parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (parsed == nullptr) throw WebImageFetchError("the address does not parse");
  const std::string scheme = g_uri_get_scheme(parsed.get());
  // GLib hands the scheme back in lower case, so "HTTPS" passes this comparison too.
  if (scheme != "http" && scheme != "https") throw WebImageFetchError("only http and https images are fetched");
  if (g_uri_get_userinfo(parsed.get()) != nullptr) throw WebImageFetchError("addresses with credentials are refused");
  if (g_uri_get_host(parsed.get()) == nullptr || *g_uri_get_host(parsed.get()) == '\0') {
    throw WebImageFetchError("the address has no host");
  }
  return parsed;
}

}  // namespace

// Shared rather than owned outright, so that a running transfer can keep the session past the
// fetcher's own life.
struct WebImageFetcher::Session {
  GObjectPtr<SoupSession> soup;
};

// A timeout of 0 turns off libsoup's own socket timeout, which leaves limits_.timeout in fetch to
// bound a stalled transfer.
WebImageFetcher::WebImageFetcher(WebImageFetchLimits limits)
    : limits_(limits), session_(std::make_shared<Session>()) {
  // A new session has no cookie jar; without an auth manager a 401 is just
  // a failure instead of a prompt for credentials.
  session_->soup.reset(soup_session_new_with_options("timeout", 0u, "idle-timeout", 30u, nullptr));
  soup_session_remove_feature_by_type(session_->soup.get(), SOUP_TYPE_AUTH_MANAGER);
}

// Pending requests are cancelled here, while a transfer still running keeps its own reference to
// the session.
WebImageFetcher::~WebImageFetcher() { soup_session_abort(session_->soup.get()); }

Task<std::string> WebImageFetcher::fetch(std::string uri, std::function<void(WebImageProgress)> onProgress) {
  // These copies stand in for the members, so the code below does not reach through `this` after a
  // suspension.
  auto session = session_;
  const auto limits = limits_;
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  // The lambda captures nothing: parameters are kept in the coroutine's frame, while captures
  // would die with the closure in fetch's frame.
  auto transfer = [](std::shared_ptr<Session> session, WebImageFetchLimits limits, std::string uri,
                     std::function<void(WebImageProgress)> onProgress,
                     GObjectPtr<GCancellable> held) -> Task<std::string> {
    // Held here too: on a time-out the transfer outlives the caller's frame.
    GCancellable* cancellable = held.get();
    GUriPtr address = checkedAddress(uri);
    // With maxRedirects at 3, the answers seen at counts 0, 1 and 2 are followed and a fourth
    // redirect throws, so at most four requests go out.
    for (int redirects = 0;; ++redirects) {
      GObjectPtr<SoupMessage> message(soup_message_new_from_uri("GET", address.get()));
      if (message == nullptr) throw WebImageFetchError("the address does not parse");
      // Otherwise libsoup would follow the Location header itself and the new address would skip
      // checkedAddress.
      soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
      auto stream = co_await sendSoupMessage(session->soup.get(), message.get(), cancellable, fetchFailure);
      const guint status = soup_message_get_status(message.get());
      if (SOUP_STATUS_IS_REDIRECTION(status)) {
        if (redirects >= limits.maxRedirects) throw WebImageFetchError("too many redirects");
        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
        if (location == nullptr) throw WebImageFetchError("a redirect without a location");
        // Location may be relative: "img/b.png" answered for /x/a.png becomes /x/img/b.png on the
        // same host.
        GUriPtr next(g_uri_parse_relative(address.get(), location, G_URI_FLAGS_ENCODED, nullptr));
        if (next == nullptr) throw WebImageFetchError("a redirect to an address that does not parse");
        address = checkedAddress(GlibString(g_uri_to_string(next.get())).get());
        continue;
      }
      if (!SOUP_STATUS_IS_SUCCESSFUL(status)) throw WebImageFetchError("HTTP status " + std::to_string(status));
      WebImageProgress progress;
      const goffset length =
          soup_message_headers_get_content_length(soup_message_get_response_headers(message.get()));
      // libsoup reports 0 when there is no Content-Length, and `expected` then stays empty.
      if (length > 0) {
        if (static_cast<std::size_t>(length) > limits.maxBytes) throw WebImageFetchError("the image is too large");
        progress.expected = static_cast<std::size_t>(length);
      }
      std::string body;
      while (true) {
        auto chunk = co_await readChunk(stream.get(), kReadChunkBytes, cancellable, true);
        if (chunk.empty()) break;
        // Tested before appending, so the body never grows past maxBytes even when the server
        // declared no length or a smaller one; exactly maxBytes still passes.
        if (body.size() + chunk.size() > limits.maxBytes) throw WebImageFetchError("the image is too large");
        body += chunk;
        progress.received = body.size();
        if (onProgress) onProgress(progress);
      }
      co_return body;
    }
  };
  try {
    co_return co_await withTimeout(transfer(session, limits, std::move(uri), std::move(onProgress),
                                            GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable.get())))),
                                   limits.timeout, "web image");
  } catch (const TimeoutError&) {
    // The timed-out transfer may still be waiting on the network; cancelling makes its pending I/O
    // end.
    g_cancellable_cancel(cancellable.get());
    throw WebImageFetchError("the image took too long");
  } catch (...) {
    g_cancellable_cancel(cancellable.get());
    throw;
  }
}

}  // namespace vessa
