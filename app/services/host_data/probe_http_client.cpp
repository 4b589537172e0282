/*
 * Implements the probe client on libsoup: each request is a GET with the token in its headers, and
 * its body is read in chunks through readChunk. A plain request runs readAll under a time limit
 * and returns the whole body, while openEvents waits only for the head and then hands over a
 * stream that is read line by line. Both register their GCancellable in a ClientState shared by
 * client and streams, so closing the client cancels whatever is still running.
 */
#include "services/host_data/probe_http_client.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <set>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "services/host_data/gio_io.h"
#include "services/host_data/probe_errors.h"
#include "services/host_data/soup_send.h"

namespace vessa {
namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

template <class T>
GObjectPtr<T> retained(T* object) {
  // GObjectPtr takes over the reference it is given, so one is added for the new holder; without
  // it the object would be released twice.
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// The cancellables of the requests in flight, so that close ends them all.
struct ClientState {
  bool closed = false;
  // A multiset because one cancellable can be listed twice: openEvents registers it while sending,
  // and SoupEventStream registers it again before that entry ends.
  std::multiset<GCancellable*> inFlight;
};

// Takes a cancellable out of the set when its request ends.
class InFlight {
 public:
  InFlight(std::shared_ptr<ClientState> state, GCancellable* cancellable)
      : state_(std::move(state)), cancellable_(cancellable) {
    state_->inFlight.insert(cancellable_);
  }
  // Erasing by iterator removes one entry; erasing by value would drop both while an event stream
  // takes over from openEvents, and close would then miss the stream.
  ~InFlight() { state_->inFlight.erase(state_->inFlight.find(cancellable_)); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::shared_ptr<ClientState> state_;
  GCancellable* cancellable_;
};

std::exception_ptr probeFailure(const GError* error) {
  const std::string message = error->message != nullptr ? error->message : "request failed";
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
    return std::make_exception_ptr(CancelledError(message));
  }
  return std::make_exception_ptr(ProbeIoError(message));
}

GObjectPtr<SoupMessage> getMessage(const std::string& url, const std::string& token, const char* accept) {
  GObjectPtr<SoupMessage> message(soup_message_new("GET", url.c_str()));
  if (message == nullptr) throw ArgumentError("probe URL does not parse");
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  const std::string authorization = "Bearer " + token;
  soup_message_headers_replace(headers, "Authorization", authorization.c_str());
  if (accept != nullptr) soup_message_headers_replace(headers, "Accept", accept);
  return message;
}

class SoupEventStream final : public ProbeEventStream {
 public:
  SoupEventStream(std::shared_ptr<ClientState> state, GObjectPtr<SoupMessage> message,
                  std::shared_ptr<GInputStream> stream, GObjectPtr<GCancellable> cancellable)
      : inFlight_(state, cancellable.get()),
        message_(std::move(message)),
        stream_(std::move(stream)),
        cancellable_(std::move(cancellable)) {}
  ~SoupEventStream() override { g_cancellable_cancel(cancellable_.get()); }

  int status() const override { return static_cast<int>(soup_message_get_status(message_.get())); }

  Task<std::optional<std::string>> nextLine() override {
    while (true) {
      // With "data: a\r\nda" buffered, "data: a" is returned and "da" stays for the next chunk to
      // complete.
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        co_return checked(std::move(line));
      }
      // Reached only without a newline in the buffer, so a host that sends no line end cannot grow
      // it without limit.
      if (buffer_.size() > kMaxProbeEventBytes) throw ProbeIoError("event stream line too long");
      if (ended_) {
        if (buffer_.empty()) co_return std::nullopt;
        co_return checked(std::exchange(buffer_, {}));
      }
      auto chunk = co_await readChunk(stream_.get(), kReadChunkBytes, cancellable_.get(), false);
      if (chunk.empty()) {
        ended_ = true;
      } else {
        buffer_ += chunk;
      }
    }
  }

  Task<std::string> readBody() override {
    // Starts with what nextLine had read ahead, which would otherwise be missing from the body.
    std::string body = std::exchange(buffer_, {});
    while (!ended_) {
      auto chunk = co_await readChunk(stream_.get(), kReadChunkBytes, cancellable_.get(), true);
      if (chunk.empty()) break;
      if (body.size() + chunk.size() > kMaxProbeBodyBytes) throw ProbeIoError("probe answer too large");
      body += chunk;
    }
    ended_ = true;
    co_return body;
  }

  void close() override { g_cancellable_cancel(cancellable_.get()); }

 private:
  static std::string checked(std::string line) {
    // Validates whole lines, not chunks, since a multi-byte character may be split across two
    // reads. A zero byte fails as well.
    if (g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr) == FALSE) {
      throw FormatError("event stream line is not UTF-8");
    }
    return line;
  }

  // Has to stay ahead of cancellable_: members are initialized in declaration order, and the
  // constructor takes the raw pointer before moving the cancellable away.
  InFlight inFlight_;
  GObjectPtr<SoupMessage> message_;
  std::shared_ptr<GInputStream> stream_;
  GObjectPtr<GCancellable> cancellable_;
  std::string buffer_;
  bool ended_ = false;
};

class SoupProbeClient final : public ProbeHttpClient {
 public:
  // A timeout of 0 turns off libsoup's socket timeout, which could otherwise cut a quiet event
  // stream; limits come from withTimeout instead. Idle connections are dropped after 60 seconds.
  SoupProbeClient()
      : session_(soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, nullptr)),
        state_(std::make_shared<ClientState>()) {}
  ~SoupProbeClient() override { close(); }

  Task<ProbeResponse> get(std::string url, std::string token, Duration limit) override {
    if (state_->closed) throw StateError("the probe client is closed");
    auto message = getMessage(url, token, nullptr);
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    // readAll gets references of its own, because after a timeout it may still be running when
    // this coroutine and even the client are gone.
    auto exchange = readAll(state_, retained(session_.get()), std::move(message), retained(cancellable.get()));
    try {
      co_return co_await withTimeout(std::move(exchange), limit, "probe request");
    } catch (const TimeoutError&) {
      g_cancellable_cancel(cancellable.get());
      throw;
    }
  }

  Task<std::shared_ptr<ProbeEventStream>> openEvents(std::string url, std::string token, Duration headLimit) override {
    if (state_->closed) throw StateError("the probe client is closed");
    auto message = getMessage(url, token, "text/event-stream");
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    // Covers the wait for the head, so close can end the request before a stream object exists.
    InFlight sending(state_, cancellable.get());
    auto head = sendSoupMessage(session_.get(), message.get(), cancellable.get(), probeFailure);
    std::shared_ptr<GInputStream> stream;
    try {
      stream = co_await withTimeout(std::move(head), headLimit, "event stream head");
    } catch (const TimeoutError&) {
      g_cancellable_cancel(cancellable.get());
      throw;
    }
    co_return std::make_shared<SoupEventStream>(state_, std::move(message), std::move(stream),
                                                std::move(cancellable));
  }

  void close() override {
    if (std::exchange(state_->closed, true)) return;
    // Iterates over a copy, since a request that ends during the cancel takes its entry out of the
    // set.
    const auto inFlight = state_->inFlight;
    for (auto* cancellable : inFlight) g_cancellable_cancel(cancellable);
    soup_session_abort(session_.get());
  }

 private:
  static Task<ProbeResponse> readAll(std::shared_ptr<ClientState> state, GObjectPtr<SoupSession> session,
                                     GObjectPtr<SoupMessage> message, GObjectPtr<GCancellable> cancellable) {
    InFlight sending(state, cancellable.get());
    auto stream = co_await sendSoupMessage(session.get(), message.get(), cancellable.get(), probeFailure);
    ProbeResponse response;
    response.status = static_cast<int>(soup_message_get_status(message.get()));
    while (true) {
      auto chunk = co_await readChunk(stream.get(), kReadChunkBytes, cancellable.get(), true);
      if (chunk.empty()) break;
      // Tested before appending: a body of exactly 32 MiB passes, and one more byte cancels the
      // transfer instead of being buffered.
      if (response.body.size() + chunk.size() > kMaxProbeBodyBytes) {
        g_cancellable_cancel(cancellable.get());
        throw ProbeIoError("probe answer too large");
      }
      response.body += chunk;
    }
    co_return response;
  }

  GObjectPtr<SoupSession> session_;
  std::shared_ptr<ClientState> state_;
};

}  // namespace

std::string probeUrl(const std::string& baseUrl, const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& query) {
  GUriPtr base(g_uri_parse(baseUrl.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (base == nullptr) throw ArgumentError("probe base URL does not parse");
  std::string encoded;
  for (const auto& [name, value] : query) {
    if (!encoded.empty()) encoded += '&';
    // FALSE escapes non-ASCII characters too. A value "a b&c" becomes a%20b%26c, so its ampersand
    // cannot be taken for a separator.
    GlibString escapedName(g_uri_escape_string(name.c_str(), nullptr, FALSE));
    GlibString escapedValue(g_uri_escape_string(value.c_str(), nullptr, FALSE));
    encoded += escapedName.get();
    encoded += '=';
    encoded += escapedValue.get();
  }
  // Only scheme, host and port come from the base; user info and fragment are left out. The
  // encoded flag keeps the percent escapes as they are instead of escaping them again, and a null
  // query leaves out the question mark.
  GUriPtr target(g_uri_build(G_URI_FLAGS_ENCODED, g_uri_get_scheme(base.get()), nullptr, g_uri_get_host(base.get()),
                             g_uri_get_port(base.get()), path.c_str(), encoded.empty() ? nullptr : encoded.c_str(),
                             nullptr));
  return GlibString(g_uri_to_string(target.get())).get();
}

std::shared_ptr<ProbeHttpClient> createProbeHttpClient() { return std::make_shared<SoupProbeClient>(); }

}  // namespace vessa
