#include "backend/http_server.h"

#include <glib.h>
#include <libsoup/soup.h>

#include "backend/backend.h"
#include "core/ascii_text.h"
#include "core/errors.h"
#include "core/gobject_ptr.h"
#include "core/log.h"
#include "core/task.h"
#include "core/worker_pool.h"

namespace vessa::backend {

namespace {

// Bigger bodies than any client call sends (telemetry batches are the
// largest, about 240 KB).
constexpr gsize kMaxBodyBytes = 4 * 1024 * 1024;
const char* const kDisconnectedKey = "vessa-disconnected";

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
  BackendConfig config;
  std::shared_ptr<Backend> backend;
  SerialWorker worker;
  GObjectPtr<SoupServer> server;

  ~State() {
    if (server != nullptr) soup_server_disconnect(server.get());
  }
};

namespace {

// Holds the message until the answer is out, or until the request is dropped.
Task<void> answer(std::shared_ptr<HttpServer::State> state, GObjectPtr<SoupServerMessage> held,
                  ApiRequest request);

void onRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  auto& state = *static_cast<std::shared_ptr<HttpServer::State>*>(data);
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
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  if (body->length > static_cast<goffset>(kMaxBodyBytes)) {
    soup_server_message_set_status(message, 413, nullptr);
    return;
  }
  const GBytesPtr bytes(soup_message_body_flatten(body));
  gsize size = 0;
  const auto* data_ = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  request.body.assign(data_ == nullptr ? "" : data_, size);

  g_signal_connect(message, "disconnected",
                   G_CALLBACK(+[](SoupServerMessage* gone, gpointer) {
                     g_object_set_data(G_OBJECT(gone), kDisconnectedKey, GINT_TO_POINTER(1));
                   }),
                   nullptr);
  soup_server_message_pause(message);
  GObjectPtr<SoupServerMessage> held(SOUP_SERVER_MESSAGE(g_object_ref(message)));
  spawn(answer(state, std::move(held), std::move(request)), "backend request");
}

Task<void> answer(std::shared_ptr<HttpServer::State> state, GObjectPtr<SoupServerMessage> held,
                  ApiRequest request) {
  SoupServerMessage* message = held.get();
  ApiResponse response;
  try {
    auto job = [backend = state->backend, request = std::move(request)]() { return backend->handle(request); };
    response = co_await state->worker.run(std::move(job));
  } catch (const std::exception& error) {
    logFailure("backend", "request", error.what());
    response = ApiError(500, "XX000", "Internal server error").response();
  }
  if (g_object_get_data(G_OBJECT(message), kDisconnectedKey) == nullptr) {
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!response.contentType.empty()) {
      soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                        response.body.size());
    }
    soup_server_message_unpause(message);
  }
}

std::string listen(SoupServer* server, const std::string& address, int port) {
  const GObjectPtr<GInetAddress> inet(g_inet_address_new_from_string(address.c_str()));
  if (inet == nullptr) throw ArgumentError("not an IP address: " + address);
  const GObjectPtr<GSocketAddress> socketAddress(g_inet_socket_address_new(inet.get(), static_cast<guint16>(port)));
  GErrorPtr error;
  const gboolean listening =
      soup_server_listen(server, socketAddress.get(), static_cast<SoupServerListenOptions>(0), outPtr(error));
  if (!listening) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    throw PlatformError("backend_listen", "cannot listen on " + address + ":" + std::to_string(port) + ": " + message);
  }
  // The last URI is the socket just opened.
  GSList* uris = soup_server_get_uris(server);
  GUri* last = static_cast<GUri*>(g_slist_last(uris)->data);
  const int bound = g_uri_get_port(last);
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  const bool v6 = address.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(bound);
}

}  // namespace

HttpServer::HttpServer(BackendConfig config) : state_(std::make_shared<State>()) {
  state_->config = std::move(config);
  std::filesystem::path file = state_->config.dataDir / "backend.sqlite3";
  state_->backend = std::make_shared<Backend>(state_->config, std::make_unique<SqliteBackendStore>(file));
  state_->server.reset(soup_server_new("server-header", "vessa-backend", nullptr));
  soup_server_add_handler(state_->server.get(), nullptr, onRequest, new std::shared_ptr<State>(state_),
                          [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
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
