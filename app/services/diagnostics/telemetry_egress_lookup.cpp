/*
 * Asks the backend's whoami endpoint how this device's connection looks from outside and keeps the
 * answer for a limited time. refresh returns the cached answer, joins a lookup already running or
 * starts fetch, which sends the request through two chained GIO callbacks under a time limit. A
 * generation number ties each lookup to the network state it began in, so an answer that arrives
 * after invalidate is dropped. Failures are logged and end as no answer. State is shared with
 * running lookups, which may outlast the cache object.
 */
#include "services/diagnostics/telemetry_egress_lookup.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <exception>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/json.h"

namespace vessa {

using EgressAnswer = std::optional<ConnectionTelemetryEgress>;

namespace {

struct WhoamiAnswer {
  int status = 0;
  std::string body;
  bool oversized = false;
};

// Keeps cancellation apart from other request failures by its exception type. The message is
// copied, so the GError may be freed afterwards.
std::exception_ptr lookupFailure(const GError* error) {
  const std::string message = error->message != nullptr ? error->message : "request failed";
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
    return std::make_exception_ptr(CancelledError(message));
  }
  return std::make_exception_ptr(PlatformError("http", message));
}

template <typename T>
GObjectPtr<T> retainedObject(T* object) {
  // Adds a reference for the returned pointer to own; the caller's own reference stays as it was.
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

GObjectPtr<SoupMessage> whoamiMessage(const std::string& origin, const std::string& publishableKey,
                                      const std::string& token) {
  const std::string url = origin + "/whoami";
  GObjectPtr<SoupMessage> message(soup_message_new("GET", url.c_str()));
  if (message == nullptr) throw ArgumentError("the backend origin does not parse");
  // A redirect could carry the token to another host.
  soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  const std::string authorization = "Bearer " + token;
  // Replaces instead of appending, so the request carries a single authorization value.
  soup_message_headers_replace(headers, "authorization", authorization.c_str());
  if (!publishableKey.empty()) soup_message_headers_replace(headers, "apikey", publishableKey.c_str());
  return message;
}

// One GET whose answer is read to one byte past `maxBytes` at most, so a huge
// answer costs nothing. Counts as work off the loop while it is out, so a
// virtual-clock driver waits for the answer.
struct PendingWhoami {
  explicit PendingWhoami(std::size_t maxBytes) : buffer(maxBytes + 1, '\0') {
    EventLoop::current().beginExternalWork();
  }
  ~PendingWhoami() {
    // The last callback may run while the application is being torn down, when there may be no
    // loop left to tell.
    if (EventLoop::exists()) EventLoop::current().endExternalWork();
  }
  PendingWhoami(const PendingWhoami&) = delete;
  PendingWhoami& operator=(const PendingWhoami&) = delete;

  Completer<WhoamiAnswer> outcome;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GCancellable> cancellable;
  GObjectPtr<GInputStream> stream;
  std::string buffer;
};

// Takes ownership, so the request state is destroyed on return, after the error has been
// delivered. The fallback covers a failure that came without a GError.
void failPending(std::unique_ptr<PendingWhoami> pending, const GError* error) {
  const GError fallback{G_IO_ERROR, G_IO_ERROR_FAILED, const_cast<char*>("request failed")};
  pending->outcome.tryCompleteError(lookupFailure(error != nullptr ? error : &fallback));
}

Future<WhoamiAnswer> exchangeWhoami(SoupSession* session, GObjectPtr<SoupMessage> message,
                                    GObjectPtr<GCancellable> cancellable, std::size_t maxBytes) {
  // Held as a raw pointer while GIO has it, because the message, cancellable, stream and buffer
  // must outlive the asynchronous calls. Each callback puts it back into a unique_ptr first, so
  // every ending frees it and ends the external work once.
  auto* pending = new PendingWhoami(maxBytes);
  pending->message = std::move(message);
  pending->cancellable = std::move(cancellable);
  auto result = pending->outcome.future();
  soup_session_send_async(
      session, pending->message.get(), G_PRIORITY_DEFAULT, pending->cancellable.get(),
      [](GObject* source, GAsyncResult* sent, gpointer data) {
        std::unique_ptr<PendingWhoami> owned(static_cast<PendingWhoami*>(data));
        GErrorPtr error;
        owned->stream.reset(soup_session_send_finish(SOUP_SESSION(source), sent, outPtr(error)));
        if (owned->stream == nullptr) return failPending(std::move(owned), error.get());
        // Given up again for the read, whose callback takes it back. The buffer must not move or
        // be freed until that read has finished.
        PendingWhoami* reading = owned.release();
        g_input_stream_read_all_async(
            reading->stream.get(), reading->buffer.data(), reading->buffer.size(), G_PRIORITY_DEFAULT,
            reading->cancellable.get(),
            [](GObject* stream, GAsyncResult* read, gpointer data) {
              std::unique_ptr<PendingWhoami> owned(static_cast<PendingWhoami*>(data));
              GErrorPtr error;
              gsize size = 0;
              if (!g_input_stream_read_all_finish(G_INPUT_STREAM(stream), read, &size, outPtr(error))) {
                return failPending(std::move(owned), error.get());
              }
              WhoamiAnswer answer;
              answer.status = static_cast<int>(soup_message_get_status(owned->message.get()));
              // The read stops short only at the end of the stream, so a full buffer means too
              // much data. With a limit of 100 the buffer holds 101 bytes: a body of 100 fits, one
              // of 101 or more is oversized.
              answer.oversized = size >= owned->buffer.size();
              answer.body = owned->buffer.substr(0, size);
              // The rest of an oversized answer is not wanted.
              if (answer.oversized) g_cancellable_cancel(owned->cancellable.get());
              owned->outcome.tryComplete(std::move(answer));
            },
            reading);
      },
      pending);
  return result;
}

}  // namespace

// cached and fetchedAt are set and cleared together. inFlight is the lookup that new callers join,
// and generation counts invalidations.
struct ConnectionTelemetryEgressCache::State {
  std::string origin;
  std::string publishableKey;
  AccessTokenSource accessToken;
  MayObserve mayObserve;
  // Without cookies or an auth manager: a 401 is an answer, not a prompt.
  GObjectPtr<SoupSession> session;
  std::optional<ConnectionTelemetryEgress> cached;
  std::optional<Instant> fetchedAt;
  std::optional<Future<EgressAnswer>> inFlight;
  std::int64_t generation = 0;
  bool disposed = false;

  // Permission is asked anew at each check, so withdrawing it takes effect at once, also for a
  // lookup under way. After disposal the callback is no longer called.
  bool observing() const { return !disposed && mayObserve(); }
};

ConnectionTelemetryEgressCache::ConnectionTelemetryEgressCache(std::string backendOrigin, std::string publishableKey,
                                                               AccessTokenSource accessToken, MayObserve mayObserve)
    : state_(std::make_shared<State>()) {
  state_->origin = std::move(backendOrigin);
  state_->publishableKey = std::move(publishableKey);
  state_->accessToken = std::move(accessToken);
  state_->mayObserve = std::move(mayObserve);
  // No socket timeout is set here; the limit around the whole exchange in fetch does that work.
  // Idle connections are closed after 30 seconds.
  state_->session.reset(soup_session_new_with_options("timeout", 0u, "idle-timeout", 30u, nullptr));
  soup_session_remove_feature_by_type(state_->session.get(), SOUP_TYPE_AUTH_MANAGER);
}

ConnectionTelemetryEgressCache::~ConnectionTelemetryEgressCache() { dispose(); }

std::optional<ConnectionTelemetryEgress> ConnectionTelemetryEgressCache::current() const {
  if (!state_->observing() || !state_->cached || !state_->fetchedAt) return std::nullopt;
  // A wall clock set back puts the fetch in the future: too doubtful to use.
  const Instant now = EventLoop::current().clock().now();
  // An answer exactly kLifetime old is already stale. It is only passed over here, and stays
  // stored until a new one replaces it or invalidate clears it.
  if (*state_->fetchedAt > now || now - *state_->fetchedAt >= kLifetime) return std::nullopt;
  return state_->cached;
}

// The checks run from cheap to costly: permission, cached answer, running lookup, then the token.
// Callers that arrive during a lookup share its future, so one request serves them all.
Future<EgressAnswer> ConnectionTelemetryEgressCache::refresh() {
  if (!state_->observing()) return Future<EgressAnswer>::fromValue(std::nullopt);
  if (auto cached = current()) return Future<EgressAnswer>::fromValue(std::move(cached));
  if (state_->inFlight) return *state_->inFlight;
  std::optional<std::string> token = state_->accessToken ? state_->accessToken() : std::nullopt;
  if (!token || token->empty()) return Future<EgressAnswer>::fromValue(std::nullopt);

  // The generation is passed by value, which fixes the one this lookup belongs to.
  Future<EgressAnswer> lookup = fetch(state_, std::move(*token), state_->generation).start();
  state_->inFlight = lookup;
  std::weak_ptr<State> weak = state_;
  lookup.onComplete([weak, lookup] {
    // After an invalidate, inFlight may already hold a newer lookup; the comparison keeps an older
    // one from clearing it. The weak pointer lets State go if the cache is gone by then.
    if (auto state = weak.lock(); state && state->inFlight && *state->inFlight == lookup) state->inFlight.reset();
  });
  return lookup;
}

Task<EgressAnswer> ConnectionTelemetryEgressCache::fetch(std::shared_ptr<State> state, std::string token,
                                                         std::int64_t generation) {
  try {
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    // The exchange gets its own reference to the cancellable, so fetch can still cancel through
    // the one it keeps.
    auto exchange = exchangeWhoami(state->session.get(), whoamiMessage(state->origin, state->publishableKey, token),
                                   retainedObject(cancellable.get()), kMaxAnswerBytes);
    auto bounded = withTimeout(std::move(exchange), kLookupLimit, "egress lookup");
    WhoamiAnswer answer;
    try {
      answer = co_await std::move(bounded);
    } catch (const std::exception&) {
      // Reached on a timeout too, when the request itself may still be running. Cancelling makes
      // GIO finish it, and its callback then frees the pending state.
      g_cancellable_cancel(cancellable.get());
      throw;
    }
    // The network may have changed while the answer was on its way.
    if (state->generation != generation || !state->observing()) co_return std::nullopt;
    // Such an answer is not remembered, so the next refresh asks again.
    if (answer.status != 200 || answer.oversized) co_return std::nullopt;
    const Json body = parseJson(answer.body);
    if (!body.is_object()) co_return std::nullopt;
    ConnectionTelemetryEgress egress = ConnectionTelemetryEgress::fromJson(body);
    // Stored only after parsing has succeeded, so a malformed body leaves the cache as it was. The
    // lifetime counts from the answer's arrival, not from the request.
    state->cached = egress;
    state->fetchedAt = EventLoop::current().clock().now();
    co_return egress;
  } catch (const std::exception&) {
    // Telemetry must never fail the attempt it describes; no egress is a valid answer.
    logFailure("telemetry", "egress lookup", std::current_exception());
  }
  co_return std::nullopt;
}

// A running request is not cancelled: its waiting callers get no answer through the generation
// check in fetch. Clearing inFlight lets the next refresh start a new lookup without waiting for
// the old one.
void ConnectionTelemetryEgressCache::invalidate() {
  ++state_->generation;
  state_->cached.reset();
  state_->fetchedAt.reset();
  state_->inFlight.reset();
}

void ConnectionTelemetryEgressCache::dispose() {
  if (state_->disposed) return;
  // Set before the abort, so whatever the abort sets off already finds observing() false. It also
  // makes a second call, such as the destructor's, do nothing.
  state_->disposed = true;
  invalidate();
  soup_session_abort(state_->session.get());
}

std::int64_t ConnectionTelemetryEgressCache::generation() const { return state_->generation; }

}  // namespace vessa
