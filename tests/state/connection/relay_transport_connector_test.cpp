#include "state/connection/relay_transport_connector.h"

#include <gtest/gtest.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "domain/hosts/host_config.h"
#include "services/connection/connection_errors.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::SshdFixture;

// A WebSocket-to-TCP relay on 127.0.0.1 as a user may be given one: each
// socket's binary frames go to the target port and its bytes come back as
// frames; or it refuses every upgrade with 403.
class WebSocketTcpRelay {
 public:
  WebSocketTcpRelay(int targetPort, bool refuse) : targetPort_(targetPort) {
    GError* error = nullptr;
    server_ = soup_server_new(nullptr, nullptr);
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      ADD_FAILURE() << "the relay does not listen: " << error->message;
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (refuse) {
      soup_server_add_handler(
          server_, nullptr,
          [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
            soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
          },
          nullptr, nullptr);
    } else {
      soup_server_add_websocket_handler(server_, nullptr, nullptr, nullptr, &WebSocketTcpRelay::onSocket, this,
                                        nullptr);
    }
  }
  ~WebSocketTcpRelay() {
    for (auto& [connection, link] : links_) {
      g_signal_handlers_disconnect_by_data(connection, this);
      if (link.watch != 0) g_source_remove(link.watch);
      ::close(link.fd);
      g_object_unref(connection);
    }
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  int port() const { return port_; }
  int sockets() const { return static_cast<int>(links_.size()); }

 private:
  struct Link {
    int fd = -1;
    guint watch = 0;
  };

  static void onSocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer data) {
    auto* self = static_cast<WebSocketTcpRelay*>(data);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(self->targetPort_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      soup_websocket_connection_close(connection, 1011, "no target");
      return;
    }
    g_object_ref(connection);
    auto& link = self->links_[connection];
    link.fd = fd;
    g_signal_connect(connection, "message", G_CALLBACK(&WebSocketTcpRelay::onMessage), self);
    struct Watch {
      SoupWebsocketConnection* connection;
      int fd;
    };
    link.watch = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, G_IO_IN,
        [](int fd, GIOCondition, gpointer data) -> gboolean {
          auto* watch = static_cast<Watch*>(data);
          char buffer[65536];
          const auto got = ::recv(fd, buffer, sizeof buffer, 0);
          if (got <= 0) {
            soup_websocket_connection_close(watch->connection, 1000, nullptr);
            return G_SOURCE_REMOVE;
          }
          soup_websocket_connection_send_binary(watch->connection, buffer, static_cast<gsize>(got));
          return G_SOURCE_CONTINUE;
        },
        new Watch{connection, fd}, [](gpointer data) { delete static_cast<Watch*>(data); });
  }

  static void onMessage(SoupWebsocketConnection* connection, gint, GBytes* message, gpointer data) {
    auto* self = static_cast<WebSocketTcpRelay*>(data);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    const int fd = self->links_.at(connection).fd;
    for (gsize sent = 0; sent < size;) {
      const auto wrote = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<gsize>(wrote);
    }
  }

  int targetPort_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::map<SoupWebsocketConnection*, Link> links_;
};

// Accepts TCP and never answers: an upgrade there never completes.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class RelayTransportConnectorTest : public test::LoopTest {
 protected:
  HostConfig relayHost(int relayPort) const {
    HostConfig host;
    host.id = "manual-1";
    host.name = "Behind a relay";
    host.address = "ssh.internal.example";
    host.port = 22;
    host.username = sshd_ ? sshd_->user() : "nobody";
    host.auth = HostAuth::key;
    host.transport = HostTransport::cloudflare;
    host.relayHostname = "127.0.0.1:" + std::to_string(relayPort);
    return host;
  }
  Future<std::shared_ptr<SshHandle>> connectThrough(RelayTransportConnector& connector, const HostConfig& host) {
    auto future = connector.connect(host, sshd_ ? sshd_->privateKey() : "").start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }, std::chrono::seconds(30)));
    return future;
  }
  std::shared_ptr<SshSessionConnector> ssh() {
    return std::make_shared<SshSessionConnector>(HostKeyFiles{dir_ / "known_hosts", dir_ / "app_known_hosts"});
  }

  test::TempDir dir_;
  std::unique_ptr<SshdFixture> sshd_;
};

TEST(RelayTransportUrlTest, a_relay_name_is_dialled_over_tls_unless_it_is_a_loopback_one) {
  struct Case {
    std::optional<std::string> relay;
    std::string address;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"relay.example.net", "ignored", "wss://relay.example.net/"},
      {"relay.example.net:8443", "", "wss://relay.example.net:8443/"},
      {std::nullopt, "ssh.example.net", "wss://ssh.example.net/"},
      {"  ", "ssh.example.net", "wss://ssh.example.net/"},
      {"localhost:9000", "", "ws://localhost:9000/"},
      {"127.0.0.1:9000", "", "ws://127.0.0.1:9000/"},
      {"::1", "", "ws://[::1]/"},
      {"[::1]:9000", "", "ws://[::1]:9000/"},
      {"2001:db8::5", "", "wss://[2001:db8::5]/"},
  };
  for (const auto& c : cases) {
    HostConfig host;
    host.relayHostname = c.relay;
    host.address = c.address;
    EXPECT_EQ(relayTransportUrl(host), c.url) << c.relay.value_or("(none)") << " / " << c.address;
  }
  for (const std::string bad : {"relay.example.net/path", "user@relay", "a b", ""}) {
    HostConfig host;
    host.relayHostname = bad;
    EXPECT_THROW(relayTransportUrl(host), ArgumentError) << bad;
  }
  EXPECT_EQ(kRelayTransportConnectLimit, seconds(15));
}

TEST_F(RelayTransportConnectorTest, ssh_runs_through_the_relay_the_host_names) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  WebSocketTcpRelay relay(sshd_->port(), false);
  RelayTransportConnector connector(ssh());
  auto connected = connectThrough(connector, relayHost(relay.port()));
  ASSERT_FALSE(connected.hasError()) << errorMessage(connected.error());
  auto handle = connected.value();
  EXPECT_EQ(run(handle->run("echo over the relay")), "over the relay\n");
  EXPECT_EQ(relay.sockets(), 1);
  handle->close();
}

TEST_F(RelayTransportConnectorTest, a_relay_that_refuses_or_never_answers_fails_within_the_limit) {
  WebSocketTcpRelay refusing(1, true);
  SilentPort silent;
  RelayTransportConnector connector(ssh(), seconds(2));
  {
    auto refused = connectThrough(connector, relayHost(refusing.port()));
    ASSERT_TRUE(refused.hasError());
    const auto error = refused.error();
    const auto* policy = errorAs<PolicyDisconnectError>(error);
    ASSERT_NE(policy, nullptr) << errorMessage(refused.error());
    EXPECT_EQ(policy->httpStatus(), std::optional<int>(403));
  }
  {
    auto silentOne = connectThrough(connector, relayHost(silent.port()));
    ASSERT_TRUE(silentOne.hasError());
    const auto error = silentOne.error();
    EXPECT_NE(errorAs<TimeoutError>(error), nullptr) << errorMessage(error);
  }
}

}  // namespace
}  // namespace vessa
