#include "services/session_catalog/host_session_catalog_server.h"

#include <gio/gio.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "core/async/async.h"
#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/io/file_io.h"
#include "core/io/loopback_listener.h"
#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "database/session_catalog/host_session_catalog_store.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/session_catalog/host_catalog_protocol.h"
#include "domain/session_catalog/host_session_catalog_endpoint.h"
#include "services/local_host/local_process_io.h"
#include "services/session_catalog/catalog_line_reader.h"

namespace vessa {
namespace {

constexpr std::size_t kTokenBytes = 32;
// An endpoint file is some 80 bytes; anything much larger is not ours.
constexpr std::size_t kEndpointFileMaxBytes = 4096;

std::string failureLine() { return toJsonText(catalogFailureReply()) + "\n"; }

// One accepted socket, read and written on the loop.
struct CatalogConnection {
  explicit CatalogConnection(GSocketConnection* accepted) {
    GObjectPtr<GSocketConnection> held(G_SOCKET_CONNECTION(g_object_ref(accepted)));
    const int fd = g_socket_get_fd(g_socket_connection_get_socket(held.get()));
    socket = std::make_shared<LocalDescriptor>(fd, [held = std::move(held)](int) mutable {
      g_io_stream_close(G_IO_STREAM(held.get()), nullptr, nullptr);
      held.reset();
    });
    writer = LocalWriter::create(socket, LocalWriter::OnClose::shutdownSocket);
    auto chunks = incoming;
    reader = LocalReader::start(
        socket, [chunks](LocalBytes bytes) { chunks.add(std::move(bytes)); },
        [chunks](int error) {
          // An end already queued when the connection was destroyed.
          if (chunks.isClosed()) return;
          if (error != 0) {
            chunks.addError(std::make_exception_ptr(PlatformError("socket_read_failed", std::strerror(error))));
          }
          chunks.close();
        });
  }

  // Closes both directions at once; a read still waiting ends incomplete.
  void destroy() {
    if (std::exchange(destroyed, true)) return;
    reader->stop();
    writer->abandon();
    incoming.close();
    socket.reset();
  }

  SharedDescriptor socket;
  std::shared_ptr<LocalWriter> writer;
  std::shared_ptr<LocalReader> reader;
  StreamController<LocalBytes> incoming;
  bool destroyed = false;
};

// Tells a connection past the cap that the server is there but refuses it,
// without waiting: a socket that cannot take the line at once is closed.
void refuse(GSocketConnection* connection) {
  const auto line = failureLine();
  const int fd = g_socket_get_fd(g_socket_connection_get_socket(connection));
  (void)::send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
}

void writeEndpoint(const std::filesystem::path& endpointPath, const std::string& text) {
  const auto folder = endpointPath.parent_path();
  writePrivateFileAtomically(folder.parent_path(), folder.filename() / endpointPath.filename(), text, 0600);
}

// A newer server may have replaced the file since; its file stays.
void removeEndpointIfOurs(const std::filesystem::path& endpointPath, const std::string& token) {
  std::ifstream file(endpointPath, std::ios::binary);
  if (!file) return;
  std::string text(kEndpointFileMaxBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  file.close();
  const auto endpoint = HostSessionCatalogEndpoint::tryParse(text);
  if (text.size() > kEndpointFileMaxBytes || !endpoint || endpoint->token != token) return;
  std::error_code ignored;
  std::filesystem::remove(endpointPath, ignored);
}

}  // namespace

struct HostSessionCatalogServer::State : std::enable_shared_from_this<HostSessionCatalogServer::State> {
  HostSessionCatalogStore* store = nullptr;
  std::filesystem::path endpointPath;
  GObjectPtr<GSocketService> service;
  gulong incomingHandler = 0;
  int port = 0;
  std::string token;
  std::set<std::shared_ptr<CatalogConnection>> open;

  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    static_cast<State*>(data)->accept(connection);
    return TRUE;
  }

  void accept(GSocketConnection* accepted) {
    if (open.size() >= kMaxOpenConnections) {
      refuse(accepted);
      return;
    }
    auto connection = std::make_shared<CatalogConnection>(accepted);
    open.insert(connection);
    spawn(serve(weak_from_this(), connection), "session catalog connection");
  }

  static Task<void> serve(std::weak_ptr<State> weak, std::shared_ptr<CatalogConnection> connection) {
    std::string reply;
    try {
      const auto line = co_await withTimeout(readCatalogLine(connection->incoming.stream(), kCatalogRequestMaxBytes),
                                             kRequestLimit, "catalog request");
      auto state = weak.lock();
      if (!state || connection->destroyed) co_return;
      reply = state->answer(line);
    } catch (const AppError&) {
      // A bad or slow request, or a store that refuses it. Neither sent nor
      // logged: a reason may quote the request, token and all.
      reply = failureLine();
    } catch (const std::exception&) {
      logLine("session catalog: a request failed unexpectedly; it gets the failure reply");
      reply = failureLine();
    }
    if (connection->destroyed) co_return;
    connection->writer->add(LocalBytes(reply.begin(), reply.end()));
    connection->writer->close();
    try {
      co_await withTimeout(connection->writer->whenDrained(), kReplyLimit, "catalog reply");
    } catch (const AppError&) {
      // The far end went away or stopped reading; the connection goes below.
    }
    connection->destroy();
    if (auto state = weak.lock()) state->open.erase(connection);
  }

  // Store calls are synchronous, so each reply is one consistent snapshot.
  std::string answer(std::string_view line) const {
    const auto request = parseCatalogRequest(line, token);
    const Json reply = std::visit(
        [&](const auto& operation) -> Json {
          using Operation = std::decay_t<decltype(operation)>;
          if constexpr (std::is_same_v<Operation, CatalogPageRequest>) {
            return sessionCatalogPageToJson(store->page(operation.after, operation.limit, operation.projectPath));
          } else if constexpr (std::is_same_v<Operation, CatalogLookupRequest>) {
            // The revision first: a write between the two reads shows again
            // in the next delta instead of being missed.
            SessionCatalogPage page;
            page.revision = store->revision();
            page.entries = store->lookup(operation.projectPath, operation.sessionIds);
            return sessionCatalogPageToJson(page);
          } else if constexpr (std::is_same_v<Operation, CatalogTouchRequest>) {
            return sessionCatalogTouchToJson(store->touchPrompt(operation.agent, EventLoop::current().clock().now(),
                                                                operation.piFlavor, operation.projectPath,
                                                                operation.sessionId));
          } else if constexpr (std::is_same_v<Operation, CatalogDeltaRequest>) {
            return sessionCatalogDeltaToJson(store->delta(operation.after, operation.afterRevision, operation.limit));
          } else {
            return projectCatalogSnapshotToJson(store->projectActivities());
          }
        },
        request);
    return toJsonText(reply) + "\n";
  }

  void stopListening() {
    if (!service) return;
    if (incomingHandler != 0) g_signal_handler_disconnect(service.get(), std::exchange(incomingHandler, 0));
    g_socket_service_stop(service.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service.get()));
    service.reset();
    port = 0;
  }

  void dropConnections() {
    auto connections = std::move(open);
    open.clear();
    for (const auto& connection : connections) connection->destroy();
  }
};

HostSessionCatalogServer::HostSessionCatalogServer(HostSessionCatalogStore& store, std::filesystem::path endpointPath)
    : state_(std::make_shared<State>()) {
  state_->store = &store;
  state_->endpointPath = std::move(endpointPath);
}

HostSessionCatalogServer::~HostSessionCatalogServer() {
  state_->stopListening();
  state_->dropConnections();
}

int HostSessionCatalogServer::port() const { return state_->port; }

Task<void> HostSessionCatalogServer::start() {
  auto state = state_;
  if (state->service) co_return;
  // Not accepting yet: nothing is served before the file names it.
  auto listener = listenOnLoopback();
  if (!listener.service) {
    throw PlatformError("catalog_listen_failed", "cannot listen on 127.0.0.1: " + listener.failure);
  }
  const int port = listener.port;
  auto* listening = listener.service.get();
  state->service = std::move(listener.service);
  state->port = port;
  state->token = base64UrlEncode(seal_crypto::randomBytes(kTokenBytes), true);

  // Named before the await: g++ 12 destroys a lambda built inside it twice.
  auto write = [path = state->endpointPath, text = toJsonText(HostSessionCatalogEndpoint{port, state->token}.toJson())] {
    writeEndpoint(path, text);
  };
  try {
    co_await WorkerPool::shared().run(std::move(write));
  } catch (...) {
    if (state->service.get() == listening) state->stopListening();
    throw;
  }
  // Disposed while the file was written.
  if (state->service.get() != listening) co_return;
  state->incomingHandler = g_signal_connect(listening, "incoming", G_CALLBACK(&State::onIncoming), state.get());
  g_socket_service_start(listening);
}

Task<void> HostSessionCatalogServer::dispose() {
  auto state = state_;
  if (!state->service) co_return;
  state->stopListening();
  state->dropConnections();
  auto remove = [path = state->endpointPath, token = state->token] { removeEndpointIfOurs(path, token); };
  try {
    co_await WorkerPool::shared().run(std::move(remove));
  } catch (const std::exception& error) {
    // A file left behind only costs a device one failed attempt.
    logFailure("session catalog", "could not remove the endpoint file", error.what());
  }
}

}  // namespace vessa
