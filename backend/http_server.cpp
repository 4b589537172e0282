#include "backend/http_server.h"

#include <glib.h>
#include <libsoup/soup.h>
#include <sys/resource.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include "backend/backend.h"
#include "backend/caller_turns.h"
#include "backend/doc_routes.h"
#include "backend/doc_sessions.h"
#include "backend/doc_socket.h"
#include "backend/doc_store.h"
#include "backend/realtime_access.h"
#include "backend/realtime_hub.h"
#include "backend/realtime_notices.h"
#include "backend/realtime_socket.h"
#include "backend/relay_access.h"
#include "backend/relay_hub.h"
#include "backend/relay_sockets.h"
#include "backend/speech_access.h"
#include "backend/speech_recognizer.h"
#include "backend/speech_sessions.h"
#include "backend/speech_socket.h"
#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"
#include "core/async/task.h"
#include "core/async/worker_pool.h"

namespace vessa::backend {

namespace {

// Bigger bodies than any client call sends (telemetry batches are the
// largest, about 240 KB).
constexpr gsize kMaxBodyBytes = 4 * 1024 * 1024;
// All bodies being read or waiting for the store together: past it a new
// body is refused at once, so parallel clients cannot hold memory without end.
constexpr gsize kBodyBudgetBytes = 64 * 1024 * 1024;
// Requests read whole and waiting for the store, per client address: past it
// the client is told to come back, so one client's flood cannot hold the
// descriptors others need.
constexpr std::size_t kWaitingPerAddress = 256;
const char* const kDisconnectedKey = "vessa-disconnected";
const char* const kStreamedKey = "vessa-streamed-body";
const char* const kBudgetKey = "vessa-body-budget";
const char* const kWaitingAddressKey = "vessa-waiting-address";

using GSourcePtr = std::unique_ptr<GSource, ReleaseWith<g_source_unref>>;

// The list of URIs libsoup hands out, each element an owned GUri.
void freeUriList(GSList* uris) { g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref)); }
using UriList = std::unique_ptr<GSList, ReleaseWith<freeUriList>>;

std::string unescaped(std::string_view text) {
  const GlibString decoded(g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr));
  if (decoded == nullptr) return std::string(text);
  return std::string(decoded.get());
}

// Query parameters in order. "+" stays "+": timestamps carry offsets and
// the clients percent-encode spaces.
std::vector<std::pair<std::string, std::string>> queryParameters(const char* query) {
  std::vector<std::pair<std::string, std::string>> parameters;
  if (query == nullptr) return parameters;
  std::string_view rest(query);
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    const std::string_view item = rest.substr(0, end);
    if (!item.empty()) {
      const std::size_t equals = item.find('=');
      if (equals == std::string_view::npos) {
        parameters.emplace_back(unescaped(item), "");
      } else {
        parameters.emplace_back(unescaped(item.substr(0, equals)), unescaped(item.substr(equals + 1)));
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return parameters;
}

void collectHeader(const char* name, const char* value, gpointer data) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(data);
  headers->emplace_back(lowerCaseAscii(name), value);
}

}  // namespace

struct HttpServer::State {
  // A request whose head or body is still coming in.
  struct Reading {
    GObjectPtr<SoupServerMessage> message;
    GObjectPtr<GSocket> socket;
    gint64 deadline = 0;
  };
  // A request read whole, waiting for the store thread.
  struct Waiting {
    GObjectPtr<SoupServerMessage> message;
    ApiRequest request;
    int slowRounds = 0;
  };

  // A thread of its own with a connection of its own, answering reads.
  struct Reader {
    std::shared_ptr<Backend> backend;
    SerialWorker thread;
    bool busy = false;
  };

  BackendConfig config;
  std::shared_ptr<Backend> backend;
  SerialWorker store;
  std::vector<std::unique_ptr<Reader>> readers;
  CallerTurns<Waiting> reads;
  std::shared_ptr<RealtimeHub> realtime;
  std::shared_ptr<SpeechSessions> speech;
  // The live documents: on the store thread only, and their sockets here.
  std::shared_ptr<DocStore> docStore;
  std::shared_ptr<DocSessions> docs;
  // The relay's sockets, on the loop thread.
  std::shared_ptr<RelayHub> relay;
  // Password checks and network probes; apart from the shared pool so that
  // they cannot hold up the server's own jobs.
  WorkerPool slow{4};
  GObjectPtr<SoupServer> server;
  std::map<SoupServerMessage*, Reading> reading;
  std::size_t readingLimit = 0;
  CallerTurns<Waiting> waiting;
  std::map<std::string, std::size_t> waitingByAddress;
  // Body bytes of the requests being read or waiting, against kBodyBudgetBytes.
  gsize bodyBytes = 0;
  bool storeBusy = false;
  guint sweep = 0;

  ~State() {
    if (sweep != 0) g_source_remove(sweep);
    if (server != nullptr) {
      g_signal_handlers_disconnect_by_data(server.get(), this);
      soup_server_disconnect(server.get());
    }
  }
};

namespace {

using State = HttpServer::State;

// Threads answering table reads beside the store's own: one per core, so
// that callers past the slowest ones find one free, and at least three.
int readerCount() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 3u, 8u)); }
// Requests go to the store in batches of at most this many, committed together.
constexpr std::size_t kBatchLimit = 64;
// A request with a body this big goes to the store in a batch of its own,
// so that the small ones waiting beside it are answered without waiting
// for it.
constexpr std::size_t kLargeBodyBytes = 64 * 1024;
// A handler asks for slow work once or twice; more is a loop.
constexpr int kSlowRoundLimit = 4;

ApiResponse internalError() { return ApiError(500, "XX000", "Internal server error").response(); }

ApiResponse busy(std::string message) {
  ApiResponse response = ApiError(503, "PGRST000", std::move(message), std::nullopt, "Try again shortly.").response();
  response.headers.emplace_back("Retry-After", "1");
  return response;
}

ApiResponse tooLarge() {
  return ApiError(413, "PGRST413", "The request body is larger than " + std::to_string(kMaxBodyBytes / (1024 * 1024)) +
                                       " MiB")
      .response();
}

// Every answer closes its connection. Debian 12's libsoup (3.2) never frees a
// server connection that the client closes while it is kept alive: each
// stays in CLOSE-WAIT until the descriptors run out, and then every new
// request hangs. A client opens a new connection per request instead, which
// costs little on loopback.
void setResponse(SoupServerMessage* message, const ApiResponse& response) {
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_message_headers_replace(headers, "Connection", "close");
  if (!response.contentType.empty()) {
    soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                      response.body.size());
  }
}

void send(SoupServerMessage* message, const ApiResponse& response) {
  if (g_object_get_data(G_OBJECT(message), kDisconnectedKey) != nullptr) return;
  setResponse(message, response);
  soup_server_message_unpause(message);
}

void closeReading(State& state, std::map<SoupServerMessage*, State::Reading>::iterator entry) {
  // Closing the socket under libsoup ends its read with an error, which frees
  // the descriptor even where libsoup itself would keep the connection.
  g_socket_close(entry->second.socket.get(), nullptr);
  state.reading.erase(entry);
}

void onRequestStarted(SoupServer*, SoupServerMessage* message, gpointer data) {
  auto& state = *static_cast<State*>(data);
  // Every answer closes its connection, also those libsoup writes by itself
  // for a request it cannot take (a path that does not decode, "OPTIONS *"),
  // which would say nothing of it: left open, Debian 12's libsoup never frees
  // one its client then closes. Only a WebSocket upgrade keeps it.
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
  GSocket* socket = soup_server_message_get_socket(message);
  if (socket == nullptr) return;
  // Slow clients may hold at most this many connections: the oldest goes
  // first, so a flood of them cannot keep a new client from being read.
  if (state.reading.size() >= state.readingLimit) {
    auto oldest = std::min_element(state.reading.begin(), state.reading.end(), [](const auto& a, const auto& b) {
      return a.second.deadline < b.second.deadline;
    });
    if (oldest != state.reading.end()) closeReading(state, oldest);
  }
  state.reading[message] = State::Reading{GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(message))),
                                          GObjectPtr<GSocket>(G_SOCKET(g_object_ref(socket))),
                                          g_get_monotonic_time() + state.config.readTimeoutSeconds * G_USEC_PER_SEC};
}

// Read whole, answered, or gone: no longer a reader to watch.
void onRequestDone(SoupServer*, SoupServerMessage* message, gpointer data) {
  static_cast<State*>(data)->reading.erase(message);
}

// The body bytes a request holds against the budget, counted once.
gsize& budgetOf(SoupServerMessage* message) {
  auto* held = static_cast<gsize*>(g_object_get_data(G_OBJECT(message), kBudgetKey));
  if (held == nullptr) {
    held = new gsize(0);
    g_object_set_data_full(G_OBJECT(message), kBudgetKey, held, [](gpointer bytes) { delete static_cast<gsize*>(bytes); });
  }
  return *held;
}

// False when the budget has no room for `bytes` more.
bool takeBudget(State& state, SoupServerMessage* message, gsize bytes) {
  if (state.bodyBytes + bytes > kBodyBudgetBytes) return false;
  state.bodyBytes += bytes;
  budgetOf(message) += bytes;
  return true;
}

void releaseBudget(State& state, SoupServerMessage* message) {
  auto* held = static_cast<gsize*>(g_object_get_data(G_OBJECT(message), kBudgetKey));
  if (held == nullptr) return;
  state.bodyBytes -= std::min(state.bodyBytes, *held);
  *held = 0;
}

// A request no longer waits once it is answered or gone.
void forgetWaiting(State& state, SoupServerMessage* message) {
  const std::unique_ptr<std::string> address(
      static_cast<std::string*>(g_object_steal_data(G_OBJECT(message), kWaitingAddressKey)));
  if (address == nullptr) return;
  const auto counted = state.waitingByAddress.find(*address);
  if (counted != state.waitingByAddress.end() && --counted->second == 0) state.waitingByAddress.erase(counted);
}

// Answered or gone: what it held is given back.
void onRequestOver(SoupServer* server, SoupServerMessage* message, gpointer data) {
  auto& state = *static_cast<State*>(data);
  onRequestDone(server, message, data);
  releaseBudget(state, message);
  forgetWaiting(state, message);
}

gboolean sweepReaders(gpointer data) {
  auto& state = *static_cast<State*>(data);
  const gint64 now = g_get_monotonic_time();
  for (auto entry = state.reading.begin(); entry != state.reading.end();) {
    auto next = std::next(entry);
    if (entry->second.deadline <= now) closeReading(state, entry);
    entry = next;
  }
  return G_SOURCE_CONTINUE;
}

// After a refusal sent before the body was read, the rest of the body is
// read and dropped for a while before the socket closes: closing on unread
// data resets the connection, and a client still sending would lose the
// answer. Bounded in bytes and time, so a huge upload is still cut short.
constexpr gsize kLingerBytes = 16 * 1024 * 1024;
constexpr guint kLingerMillis = 2000;

struct Lingering {
  GObjectPtr<GIOStream> stream;
  GObjectPtr<GSocket> socket;
  gsize dropped = 0;
  guint reader = 0;
  guint timer = 0;

  ~Lingering() {
    if (reader != 0) g_source_remove(reader);
    if (timer != 0) g_source_remove(timer);
    g_socket_close(socket.get(), nullptr);
  }
};

void linger(GObjectPtr<GIOStream> stream, GObjectPtr<GSocket> socket) {
  g_socket_shutdown(socket.get(), FALSE, TRUE, nullptr);
  auto* lingering = new Lingering{std::move(stream), std::move(socket)};
  const GSourcePtr source(g_socket_create_source(lingering->socket.get(),
                                                 static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr));
  g_source_set_callback(source.get(), G_SOURCE_FUNC(+[](GSocket* socket, GIOCondition, gpointer data) -> gboolean {
                          auto* lingering = static_cast<Lingering*>(data);
                          char buffer[64 * 1024];
                          const gssize got = g_socket_receive(socket, buffer, sizeof buffer, nullptr, nullptr);
                          if (got > 0) lingering->dropped += static_cast<gsize>(got);
                          if (got > 0 && lingering->dropped < kLingerBytes) return G_SOURCE_CONTINUE;
                          lingering->reader = 0;
                          delete lingering;
                          return G_SOURCE_REMOVE;
                        }),
                        lingering, nullptr);
  lingering->reader = g_source_attach(source.get(), nullptr);
  lingering->timer = g_timeout_add(kLingerMillis, +[](gpointer data) -> gboolean {
    auto* lingering = static_cast<Lingering*>(data);
    lingering->timer = 0;
    delete lingering;
    return G_SOURCE_REMOVE;
  }, lingering);
}

// A body too large is refused as soon as that shows, from its length or
// while it streams in: the connection is taken from libsoup and answered
// here. libsoup 3.2 itself drops such a request without an answer when the
// status is set before the body, and reads on to its end when set during it.
void refuseBody(State& state, SoupServerMessage* message, const ApiResponse& response) {
  state.reading.erase(message);
  releaseBudget(state, message);
  GSocket* borrowed = soup_server_message_get_socket(message);
  if (borrowed == nullptr) return;
  GObjectPtr<GSocket> socket(G_SOCKET(g_object_ref(borrowed)));
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     soup_status_get_phrase(static_cast<guint>(response.status)) +
                     "\r\nConnection: close\r\nContent-Type: " + response.contentType +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  text += "\r\n" + response.body;
  GObjectPtr<GIOStream> stream(soup_server_message_steal_connection(message));
  if (stream == nullptr) return;
  gsize written = 0;
  g_output_stream_write_all(g_io_stream_get_output_stream(stream.get()), text.data(), text.size(), &written, nullptr,
                            nullptr);
  linger(std::move(stream), std::move(socket));
}

// A streamed (chunked) body is collected here instead of by libsoup, which
// would hold all of it; past the limit it is refused and reading stops.
struct StreamedBody {
  std::string bytes;
};

void onChunk(SoupServerMessage* message, GBytes* chunk, gpointer state) {
  auto* body = static_cast<StreamedBody*>(g_object_get_data(G_OBJECT(message), kStreamedKey));
  if (body == nullptr || soup_server_message_get_status(message) != 0) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (body->bytes.size() + size > kMaxBodyBytes) {
    refuseBody(*static_cast<State*>(state), message, tooLarge());
    return;
  }
  if (!takeBudget(*static_cast<State*>(state), message, size)) {
    refuseBody(*static_cast<State*>(state), message, busy("Too many request bodies at once"));
    return;
  }
  body->bytes.append(data, size);
}

void onHeaders(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  auto& state = *static_cast<State*>(data);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  if (soup_message_headers_header_contains(headers, "Upgrade", "websocket")) {
    soup_message_headers_remove(soup_server_message_get_response_headers(message), "Connection");
  }
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  if (encoding == SOUP_ENCODING_CONTENT_LENGTH) {
    const goffset length = soup_message_headers_get_content_length(headers);
    if (length > static_cast<goffset>(kMaxBodyBytes)) {
      refuseBody(state, message, tooLarge());
    } else if (!takeBudget(state, message, static_cast<gsize>(std::max<goffset>(length, 0)))) {
      refuseBody(state, message, busy("Too many request bodies at once"));
    }
    return;
  }
  if (encoding == SOUP_ENCODING_NONE) return;
  soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
  g_object_set_data_full(G_OBJECT(message), kStreamedKey, new StreamedBody(),
                         [](gpointer body) { delete static_cast<StreamedBody*>(body); });
  g_signal_connect(message, "got-chunk", G_CALLBACK(onChunk), &state);
}

void pump(const std::shared_ptr<State>& state);
Task<void> resumeAfterSlowWork(std::shared_ptr<State> state, State::Waiting waiting,
                               std::shared_ptr<const SlowWork> work);

Task<void> runBatch(std::shared_ptr<State> state, std::vector<State::Waiting> batch) {
  std::vector<ApiRequest> requests;
  requests.reserve(batch.size());
  for (auto& waiting : batch) requests.push_back(std::move(waiting.request));
  std::vector<ApiResponse> responses;
  try {
    auto job = [backend = state->backend, requests = std::move(requests)]() mutable {
      auto answers = backend->handleBatch(requests);
      return std::make_tuple(std::move(requests), std::move(answers), backend->takeRealtimeEvents());
    };
    auto [handed, answers, events] = co_await state->store.run(std::move(job));
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i].request = std::move(handed[i]);
    responses = std::move(answers);
    // Devices hear of a write no sooner than it is on disk, and before its
    // writer hears back.
    state->speech->deliver(events);
    state->docs->deliver(events);
    state->realtime->deliver(std::move(events));
  } catch (const std::exception& error) {
    logFailure("backend", "batch", error.what());
    responses.assign(batch.size(), internalError());
  }
  state->storeBusy = false;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (responses[i].slowWork != nullptr) {
      spawn(resumeAfterSlowWork(state, std::move(batch[i]), responses[i].slowWork), "backend slow work");
    } else {
      send(batch[i].message.get(), responses[i]);
    }
  }
  pump(state);
}

void pump(const std::shared_ptr<State>& state) {
  if (state->storeBusy || state->waiting.empty()) return;
  std::vector<State::Waiting> batch = state->waiting.takeBatch(kBatchLimit, [](const State::Waiting& waiting) {
    return waiting.request.body.size() >= kLargeBodyBytes;
  });
  state->storeBusy = true;
  spawn(runBatch(state, std::move(batch)), "backend batch");
}

// Table reads go to the readers: they need no write transaction, and one
// caller's long read must not hold up everyone's requests.
bool isTableRead(const ApiRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  return request.path.starts_with("/rest/v1/") && !request.path.starts_with("/rest/v1/rpc/");
}

std::string callerKeyOf(const ApiRequest& request) {
  return request.header("authorization").value_or("") + "\n" + request.peerAddress;
}

void pumpReads(const std::shared_ptr<State>& state);

void queueWrite(const std::shared_ptr<State>& state, State::Waiting waiting) {
  const std::string caller = callerKeyOf(waiting.request);
  state->waiting.push(caller, std::move(waiting));
}

Task<void> runRead(std::shared_ptr<State> state, State::Reader* reader, std::string caller, State::Waiting waiting) {
  std::vector<ApiResponse> responses;
  try {
    auto job = [backend = reader->backend, request = waiting.request]() {
      return backend->handleBatch(std::vector<ApiRequest>{request});
    };
    responses = co_await reader->thread.run(std::move(job));
  } catch (const std::exception& error) {
    logFailure("backend", "read", error.what());
    responses.assign(1, internalError());
  }
  reader->busy = false;
  state->reads.finished(caller);
  if (responses.size() == 1 && responses.front().slowWork == nullptr) {
    send(waiting.message.get(), responses.front());
  } else {
    // Reads need no slow work; one that asks goes the writer's way.
    queueWrite(state, std::move(waiting));
    pump(state);
  }
  pumpReads(state);
}

void pumpReads(const std::shared_ptr<State>& state) {
  for (auto& reader : state->readers) {
    if (reader->busy) continue;
    auto next = state->reads.next();
    if (!next) return;
    reader->busy = true;
    spawn(runRead(state, reader.get(), std::move(next->first), std::move(next->second)), "backend read");
  }
}

void queueRead(const std::shared_ptr<State>& state, State::Waiting waiting) {
  const std::string caller = callerKeyOf(waiting.request);
  state->reads.push(caller, std::move(waiting));
  pumpReads(state);
}

Task<SpeechAdmission> admitSpeechOnStore(std::weak_ptr<State> weak, ApiRequest request) {
  auto state = weak.lock();
  if (state == nullptr) co_return SpeechAdmission{ApiError(503, "PGRST000", "Server stopping").response(), {}};
  auto job = [backend = state->backend, request = std::move(request)] { return admitSpeechCaller(*backend, request); };
  co_return co_await state->store.run(std::move(job));
}

// Work on the live documents, behind the batches already queued for the
// store; `job` owns what it reads.
template <class Job>
auto onDocStore(std::weak_ptr<State> weak, Job job) -> Task<std::invoke_result_t<Job&, Backend&, DocStore&>> {
  const auto state = weak.lock();
  if (state == nullptr) throw StateError("server stopping");
  auto run = [backend = state->backend, docs = state->docStore, job = std::move(job)]() mutable {
    return job(*backend, *docs);
  };
  co_return co_await state->store.run(std::move(run));
}

DocSessions::Hooks docStoreHooks(const std::weak_ptr<State>& weak) {
  DocSessions::Hooks hooks;
  hooks.answerStep1 = [weak](DocKey key, std::string stateVector) {
    return onDocStore(weak, [key = std::move(key), stateVector = std::move(stateVector)](Backend& backend,
                                                                                          DocStore& docs) {
      return docs.answerStep1(backend, key, stateVector);
    });
  };
  hooks.applyUpdate = [weak](DocKey key, std::string update) {
    return onDocStore(weak, [key = std::move(key), update = std::move(update)](Backend& backend, DocStore& docs) {
      return docs.applyUpdate(backend, key, update);
    });
  };
  hooks.closed = [weak](DocKey key) {
    return onDocStore(weak, [key = std::move(key)](Backend& backend, DocStore& docs) {
      docs.socketClosed(backend, key);
    });
  };
  return hooks;
}

Task<DocAdmission> admitDocOnStore(std::weak_ptr<State> weak, std::string token, std::string docId) {
  auto job = [token = std::move(token), docId = std::move(docId)](Backend& backend, DocStore& docs) {
    return docs.admit(backend, token, docId);
  };
  co_return co_await onDocStore(std::move(weak), std::move(job));
}

Task<RelayAdmission> admitRelayOnStore(std::weak_ptr<State> weak, RelayCheck check) {
  auto state = weak.lock();
  if (state == nullptr) co_return RelayAdmission{ApiError(503, "PGRST000", "Server stopping").response(), {}, {}};
  auto job = [backend = state->backend, check = std::move(check)] { return admitRelayCaller(*backend, check); };
  co_return co_await state->store.run(std::move(job));
}

Task<RealtimeAccess> authorizeOnStore(std::weak_ptr<State> weak, std::string token) {
  auto state = weak.lock();
  if (state == nullptr) co_return RealtimeAccess{"server stopping"};
  auto job = [backend = state->backend, token = std::move(token)] { return realtimeAccess(*backend, token); };
  co_return co_await state->store.run(std::move(job));
}

Task<void> resumeAfterSlowWork(std::shared_ptr<State> state, State::Waiting waiting,
                               std::shared_ptr<const SlowWork> work) {
  if (++waiting.slowRounds > kSlowRoundLimit) {
    logFailure("backend", waiting.request.method + " " + waiting.request.path, "asked for slow work too often");
    send(waiting.message.get(), internalError());
    co_return;
  }
  try {
    auto job = [work] { return work->run(); };
    waiting.request.slowResults[work->key] = co_await state->slow.run(std::move(job));
  } catch (const std::exception& error) {
    logFailure("backend", waiting.request.method + " " + waiting.request.path, error.what());
    send(waiting.message.get(), internalError());
    co_return;
  }
  queueWrite(state, std::move(waiting));
  pump(state);
}

void onRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  const auto& state = *static_cast<std::shared_ptr<State>*>(data);
  GUri* uri = soup_server_message_get_uri(message);
  ApiRequest request;
  request.method = soup_server_message_get_method(message);
  request.path = unescaped(g_uri_get_path(uri));
  const std::string& proxy = state->config.proxyBasePath;
  if (request.path.size() > proxy.size() && request.path.starts_with(proxy) && request.path[proxy.size()] == '/') {
    request.path.erase(0, proxy.size());
  }
  request.query = queryParameters(g_uri_get_query(uri));
  soup_message_headers_foreach(soup_server_message_get_request_headers(message), collectHeader, &request.headers);
  if (const char* host = soup_server_message_get_remote_host(message)) request.peerAddress = host;
  if (auto* streamed = static_cast<StreamedBody*>(g_object_get_data(G_OBJECT(message), kStreamedKey))) {
    request.body = std::move(streamed->bytes);
  } else {
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    if (body->length > static_cast<goffset>(kMaxBodyBytes)) {
      setResponse(message, tooLarge());
      return;
    }
    const GBytesPtr bytes(soup_message_body_flatten(body));
    gsize size = 0;
    const auto* data_ = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    request.body.assign(data_ == nullptr ? "" : data_, size);
  }

  std::size_t& waitingHere = state->waitingByAddress[request.peerAddress];
  if (waitingHere >= kWaitingPerAddress) {
    setResponse(message, busy("Too many requests waiting from this address"));
    return;
  }
  ++waitingHere;
  g_object_set_data_full(G_OBJECT(message), kWaitingAddressKey, new std::string(request.peerAddress),
                         [](gpointer address) { delete static_cast<std::string*>(address); });

  g_signal_connect(message, "disconnected",
                   G_CALLBACK(+[](SoupServerMessage* gone, gpointer) {
                     g_object_set_data(G_OBJECT(gone), kDisconnectedKey, GINT_TO_POINTER(1));
                   }),
                   nullptr);
  soup_server_message_pause(message);
  State::Waiting waiting{GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(message))),
                         std::move(request)};
  if (!state->readers.empty() && isTableRead(waiting.request)) {
    queueRead(state, std::move(waiting));
    return;
  }
  queueWrite(state, std::move(waiting));
  pump(state);
}

// Connections the kernel holds for the server before it accepts them.
// libsoup listens with 10, and a burst of clients past that has its
// connections dropped and retried only a second or more later.
constexpr int kListenBacklog = 1024;

std::string listen(SoupServer* server, const std::string& address, int port) {
  const GObjectPtr<GInetAddress> inet(g_inet_address_new_from_string(address.c_str()));
  if (inet == nullptr) throw ArgumentError("not an IP address: " + address);
  const GObjectPtr<GSocketAddress> socketAddress(g_inet_socket_address_new(inet.get(), static_cast<guint16>(port)));
  GErrorPtr error;
  const GObjectPtr<GSocket> socket(g_socket_new(g_inet_address_get_family(inet.get()), G_SOCKET_TYPE_STREAM,
                                                G_SOCKET_PROTOCOL_TCP, outPtr(error)));
  bool listening = socket != nullptr;
  if (listening) {
    g_socket_set_listen_backlog(socket.get(), kListenBacklog);
    listening = g_socket_bind(socket.get(), socketAddress.get(), TRUE, outPtr(error)) &&
                g_socket_listen(socket.get(), outPtr(error)) &&
                soup_server_listen_socket(server, socket.get(), static_cast<SoupServerListenOptions>(0), outPtr(error));
  }
  if (!listening) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    throw PlatformError("backend_listen", "cannot listen on " + address + ":" + std::to_string(port) + ": " + message);
  }
  // The last URI is the socket just opened.
  const UriList uris(soup_server_get_uris(server));
  const int bound = g_uri_get_port(static_cast<GUri*>(g_slist_last(uris.get())->data));
  const bool v6 = address.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(bound);
}

}  // namespace

HttpServer::HttpServer(BackendConfig config) : state_(std::make_shared<State>()) {
  state_->config = std::move(config);
  std::filesystem::path file = state_->config.dataDir / "backend.sqlite3";
  state_->backend = std::make_shared<Backend>(state_->config, std::make_unique<SqliteBackendStore>(file));
  for (int i = 0; i < readerCount(); ++i) {
    auto reader = std::make_unique<State::Reader>();
    reader->backend =
        Backend::readerOf(*state_->backend, std::make_unique<SqliteBackendStore>(file, StoreAccess::readOnly));
    state_->readers.push_back(std::move(reader));
  }
  state_->server.reset(soup_server_new("server-header", "vessa-backend", nullptr));
  SoupServer* server = state_->server.get();
  std::weak_ptr<State> weak = state_;
  std::weak_ptr<Backend> backend = state_->backend;
  state_->realtime = std::make_shared<RealtimeHub>(
      RealtimeHub::Hooks{[weak](std::string token) { return authorizeOnStore(weak, std::move(token)); },
                         [backend] {
                           const auto held = backend.lock();
                           return held != nullptr ? held->clock().nowMicros() : 0;
                         }},
      seconds(state_->config.realtimeHeartbeatTimeoutSeconds));
  addRealtimeSocket(server, state_->config.proxyBasePath, state_->config.publishableKey, state_->realtime);
  state_->speech = std::make_shared<SpeechSessions>(
      defaultSpeechModelDir(), SpeechLimits{seconds(state_->config.speechMaxAudioSeconds),
                                            seconds(state_->config.speechIdleTimeoutSeconds)});
  addSpeechSocket(
      server, state_->config.proxyBasePath,
      [weak](ApiRequest request) { return admitSpeechOnStore(weak, std::move(request)); }, state_->speech);
  state_->docStore = std::make_shared<DocStore>();
  registerDocRoutes(*state_->backend, state_->docStore);
  state_->docs = std::make_shared<DocSessions>(docStoreHooks(weak));
  addDocSocket(
      server, state_->config.proxyBasePath,
      [weak](std::string token, std::string docId) {
        return admitDocOnStore(weak, std::move(token), std::move(docId));
      },
      state_->docs);
  const auto relayPolicy = std::make_shared<std::atomic<RelayPolicy>>(RelayPolicy::ok);
  RelayLimits relayLimits;
  relayLimits.idle = std::chrono::seconds(state_->config.relayIdleSeconds);
  state_->relay = std::make_shared<RelayHub>(relayLimits, relayPolicy);
  addRelaySockets(
      server, state_->config.proxyBasePath,
      [weak](RelayCheck check) { return admitRelayOnStore(weak, std::move(check)); }, state_->relay);
  if (state_->config.testMode) registerRelayPolicyRoute(*state_->backend, relayPolicy);
  soup_server_add_handler(server, nullptr, onRequest, new std::shared_ptr<State>(state_),
                          [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
  // The state owns the server, so these need no reference of their own.
  // The socket paths have handlers of their own, which the default early
  // handler does not cover: a body sent to them is checked there too.
  soup_server_add_early_handler(server, nullptr, onHeaders, state_.get(), nullptr);
  for (const char* socketPath :
       {kRealtimePath, kSpeechPath, kDocPath, kRelayAgentPath, kRelayConnectPath, kRelayAcceptPath}) {
    for (const std::string& path : {std::string(socketPath), state_->config.proxyBasePath + socketPath}) {
      soup_server_add_early_handler(server, path.c_str(), onHeaders, state_.get(), nullptr);
    }
  }
  g_signal_connect(server, "request-started", G_CALLBACK(onRequestStarted), state_.get());
  g_signal_connect(server, "request-read", G_CALLBACK(onRequestDone), state_.get());
  g_signal_connect(server, "request-finished", G_CALLBACK(onRequestOver), state_.get());
  g_signal_connect(server, "request-aborted", G_CALLBACK(onRequestOver), state_.get());
  state_->sweep = g_timeout_add_seconds(1, sweepReaders, state_.get());
  // Half the descriptors at most for connections still being read; the rest
  // serve the requests already read.
  rlimit files{};
  const rlim_t available = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
  state_->readingLimit = std::max<std::size_t>(16, static_cast<std::size_t>(std::min<rlim_t>(available, 1 << 20) / 2));
  directUrl_ = listen(state_->server.get(), state_->config.listenAddress, state_->config.port);
  const std::string proxyOrigin =
      state_->config.proxyPort ? listen(state_->server.get(), state_->config.listenAddress, *state_->config.proxyPort)
                               : directUrl_;
  proxyUrl_ = proxyOrigin + state_->config.proxyBasePath;
}

HttpServer::~HttpServer() {
  // The handler's reference to the state goes with the server.
  if (state_->server != nullptr) soup_server_remove_handler(state_->server.get(), nullptr);
}

}  // namespace vessa::backend
