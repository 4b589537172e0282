#include "services/host_data/probe_transport.h"

#include <gio/gio.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"
#include "core/async/stream.h"
#include "core/io/loopback_listener.h"
#include "domain/host_data/probe_transport_config.h"
#include "services/host_data/gio_io.h"
#include "services/host_data/probe_errors.h"
#include "services/ssh/ssh_login.h"
#include "services/ssh/ssh_session_handle.h"

namespace vessa {
namespace {

constexpr int kTunnelLoginSeconds = 15;
constexpr std::size_t kForwardChunkBytes = 64 * 1024;

bool isLoopbackName(const char* host) {
  const std::string name = host == nullptr ? "" : host;
  return name == "127.0.0.1" || name == "localhost" || name == "::1";
}

void checkDirectUrl(const std::string& url) {
  GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (uri == nullptr || g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "http") != 0 ||
      !isLoopbackName(g_uri_get_host(uri.get()))) {
    throw ArgumentError("Direct probe API must be loopback HTTP");
  }
}

std::string readKeyFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw PlatformError("file_read_failed", "Cannot read the SSH private key file", path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Only a private key may become the credential: anything else would be
// tried as a password.
void checkPrivateKey(const std::string& pem) {
  if (pem.find("-----BEGIN ") == std::string::npos || pem.find("PRIVATE KEY-----") == std::string::npos) {
    throw ArgumentError("The SSH private key is not a PEM private key");
  }
}

// One local connection and the channel it is forwarded through.
struct Forwarding {
  GObjectPtr<GSocketConnection> connection;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  std::shared_ptr<ForwardChannel> channel;
  bool destroyed = false;

  void destroy() {
    if (std::exchange(destroyed, true)) return;
    g_cancellable_cancel(cancellable.get());
    if (channel) channel->close();
    g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
  }
};

Task<void> localToHost(std::shared_ptr<Forwarding> forwarding) {
  GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(forwarding->connection.get()));
  auto& sink = forwarding->channel->sink();
  while (!forwarding->destroyed) {
    auto chunk = co_await readChunk(input, kForwardChunkBytes, forwarding->cancellable.get(), false);
    if (chunk.empty()) {
      sink.close();
      co_return;
    }
    sink.add(Bytes(chunk.begin(), chunk.end()));
    co_await sink.ready();
  }
}

Task<void> hostToLocal(std::shared_ptr<Forwarding> forwarding) {
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(forwarding->connection.get()));
  StreamIterator<Bytes> chunks(forwarding->channel->stream());
  while (co_await chunks.moveNext()) {
    const auto& bytes = chunks.current();
    co_await writeAll(output, std::string(bytes.begin(), bytes.end()), forwarding->cancellable.get());
  }
  GSocket* socket = g_socket_connection_get_socket(forwarding->connection.get());
  g_socket_shutdown(socket, FALSE, TRUE, nullptr);
}

}  // namespace

struct ProbeTransport::Tunnel : std::enable_shared_from_this<ProbeTransport::Tunnel> {
  std::shared_ptr<SshSessionHandle> ssh;
  GObjectPtr<GSocketService> service;
  gulong incomingHandler = 0;
  std::int64_t apiPort = kDefaultProbeApiPort;
  std::set<std::shared_ptr<Forwarding>> forwardings;
  bool closed = false;

  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    static_cast<Tunnel*>(data)->accept(connection);
    return TRUE;
  }

  void accept(GSocketConnection* connection) {
    auto forwarding = std::make_shared<Forwarding>();
    forwarding->connection.reset(G_SOCKET_CONNECTION(g_object_ref(connection)));
    forwardings.insert(forwarding);
    spawn(forward(weak_from_this(), forwarding, ssh, apiPort), "probe tunnel forward");
  }

  // Failures of one connection end only that connection; its HTTP request
  // fails and the caller retries by its own rules.
  static Task<void> forward(std::weak_ptr<Tunnel> weak, std::shared_ptr<Forwarding> forwarding,
                            std::shared_ptr<SshSessionHandle> ssh, std::int64_t port) {
    try {
      auto channel = co_await ssh->forward("127.0.0.1", static_cast<int>(port));
      if (forwarding->destroyed) {
        channel->close();
      } else {
        forwarding->channel = std::move(channel);
        // The channel's end shows in its stream; a link that dies ends it
        // with an error nobody else waits for.
        forwarding->channel->done().onCompleteWith([](const FutureBase& end) { end.error(); });
        auto up = localToHost(forwarding).start();
        auto down = hostToLocal(forwarding).start();
        // Either direction failing ends both.
        auto endBothOnFailure = [forwarding](const FutureBase& direction) {
          if (direction.hasError()) forwarding->destroy();
        };
        up.onCompleteWith(endBothOnFailure);
        down.onCompleteWith(endBothOnFailure);
        co_await up.settled();
        co_await down.settled();
      }
    } catch (...) {
      logFailure("host data", "probe tunnel forward failed", std::current_exception());
    }
    forwarding->destroy();
    if (auto tunnel = weak.lock()) tunnel->forwardings.erase(forwarding);
  }

  void close() {
    if (std::exchange(closed, true)) return;
    if (service) closeLoopbackListener(service.get(), incomingHandler);
    auto open = std::move(forwardings);
    for (const auto& forwarding : open) forwarding->destroy();
    if (ssh) ssh->close();
  }
};

ProbeTransport::ProbeTransport(std::string baseUrl, std::shared_ptr<Tunnel> tunnel)
    : baseUrl_(std::move(baseUrl)), tunnel_(std::move(tunnel)) {}

ProbeTransport::~ProbeTransport() { close(); }

void ProbeTransport::close() {
  if (tunnel_) tunnel_->close();
}

Task<std::shared_ptr<ProbeTransport>> ProbeTransport::connect(Json config) {
  const auto parsed = parseProbeTransportConfig(config);
  if (!parsed.ssh) {
    checkDirectUrl(parsed.baseUrl);
    co_return std::shared_ptr<ProbeTransport>(new ProbeTransport(parsed.baseUrl, nullptr));
  }
  const auto& ssh = *parsed.ssh;
  SshLogin login;
  login.credential = ssh.privateKeyPem ? *ssh.privateKeyPem : readKeyFile(*ssh.privateKeyPath);
  const auto pin = normalizeHostKeyMd5(ssh.hostKeyMd5);
  if (!pin) throw ArgumentError("A trusted SSH host fingerprint is required");
  checkPrivateKey(login.credential);
  login.pinnedHostKeyMd5 = *pin;
  login.timeoutSeconds = kTunnelLoginSeconds;
  login.host.id = "host-data-experiment";
  login.host.address = ssh.host;
  login.host.port = ssh.port;
  login.host.username = ssh.username;
  login.host.auth = HostAuth::key;

  auto tunnel = std::make_shared<Tunnel>();
  tunnel->apiPort = parsed.apiPort;
  tunnel->ssh = co_await openSshSession(std::move(login));
  try {
    auto listener = listenOnLoopback();
    if (!listener.service) throw ProbeIoError("cannot listen on 127.0.0.1: " + listener.failure);
    tunnel->service = std::move(listener.service);
    const int port = listener.port;
    tunnel->incomingHandler =
        g_signal_connect(tunnel->service.get(), "incoming", G_CALLBACK(&Tunnel::onIncoming), tunnel.get());
    g_socket_service_start(tunnel->service.get());
    co_return std::shared_ptr<ProbeTransport>(
        new ProbeTransport("http://127.0.0.1:" + std::to_string(port), std::move(tunnel)));
  } catch (...) {
    tunnel->close();
    throw;
  }
}

}  // namespace vessa
