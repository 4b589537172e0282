#include "services/web_preview/preview_tunnel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "services/ssh/ssh_handle.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

using test::runUntilReal;

// A host-side server on 127.0.0.1 that reads a decimal length and a
// newline, then that many bytes, answers them reversed and closes.
class ReversingServer {
 public:
  ReversingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      int peer;
      while ((peer = accept(listener_, nullptr, nullptr)) >= 0) serve(peer);
    });
  }
  ~ReversingServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  static void serve(int peer) {
    std::string received;
    char buffer[65536];
    std::optional<std::size_t> wanted;
    ssize_t n;
    while ((n = read(peer, buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
      const auto newline = received.find('\n');
      if (!wanted && newline != std::string::npos) {
        wanted = std::stoul(received.substr(0, newline));
        received.erase(0, newline + 1);
      }
      if (wanted && received.size() >= *wanted) break;
    }
    const std::string answer(received.rbegin(), received.rend());
    std::size_t sent = 0;
    while (sent < answer.size()) {
      const ssize_t written = write(peer, answer.data() + sent, answer.size() - sent);
      if (written <= 0) break;
      sent += static_cast<std::size_t>(written);
    }
    close(peer);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// One local client on its own thread: connects, sends, reads the answer
// (as long as the payload, or until the tunnel ends it) and closes. It never
// ends its own sending side first.
struct LocalClient {
  enum class Read { payloadLength, toEnd };

  std::atomic<bool> done{false};
  bool connected = false;
  std::string received;
  std::thread thread;

  LocalClient(int family, const char* address, int port, std::string payload, Read reading = Read::payloadLength) {
    thread = std::thread([this, family, address = std::string(address), port, payload = std::move(payload), reading] {
      const int fd = socket(family, SOCK_STREAM, 0);
      if (family == AF_INET6) {
        sockaddr_in6 target{};
        target.sin6_family = AF_INET6;
        target.sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, address.c_str(), &target.sin6_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
      } else {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &target.sin_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
      }
      if (connected) {
        const std::string message = std::to_string(payload.size()) + "\n" + payload;
        std::size_t sent = 0;
        while (sent < message.size()) {
          const ssize_t written = write(fd, message.data() + sent, message.size() - sent);
          if (written <= 0) break;
          sent += static_cast<std::size_t>(written);
        }
        char buffer[65536];
        ssize_t n;
        while ((reading == Read::toEnd || received.size() < payload.size()) &&
               (n = read(fd, buffer, sizeof buffer)) > 0) {
          received.append(buffer, static_cast<std::size_t>(n));
        }
      }
      close(fd);
      done = true;
    });
  }
  ~LocalClient() { thread.join(); }
};

Task<std::shared_ptr<SshHandle>> handOut(std::shared_ptr<SshHandle> handle) { co_return handle; }

std::string reversed(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

class PreviewTunnelTest : public test::SshdSessionTest {
 protected:
  std::shared_ptr<PreviewTunnel> openTunnel(std::string secondLoopback = "::1") {
    auto handles = [handle = handle_] { return handOut(handle); };
    return PreviewTunnel::open(PreviewTunnelOptions{.targetHost = "127.0.0.1",
                                                    .targetPort = server_.port(),
                                                    .handles = std::move(handles),
                                                    .secondLoopback = std::move(secondLoopback)});
  }
  bool finished(LocalClient& client) { return runUntilReal(loop(), [&] { return client.done.load(); }); }

  ReversingServer server_;
};

TEST_F(PreviewTunnelTest, carries_bytes_both_ways_and_closes_its_channel_with_the_socket) {
  auto tunnel = openTunnel();
  // Larger than any buffer on the way, so both directions wait for room.
  const std::string payload = patterned(3 * 1024 * 1024 + 17);
  LocalClient client(AF_INET, "127.0.0.1", tunnel->localPort(), payload);
  ASSERT_TRUE(finished(client));
  ASSERT_TRUE(client.connected);
  EXPECT_EQ(client.received.size(), payload.size());
  EXPECT_TRUE(client.received == reversed(payload)) << "the answer arrived altered";
  ASSERT_TRUE(runUntilReal(loop(), [&] { return tunnel->openChannels() == 0; })) << "the channel outlived its socket";
}

TEST_F(PreviewTunnelTest, an_answer_the_host_server_ends_by_closing_ends_the_local_connection) {
  auto tunnel = openTunnel();
  LocalClient client(AF_INET, "127.0.0.1", tunnel->localPort(), "ended by close", LocalClient::Read::toEnd);
  const bool ended = finished(client);
  // Closing the tunnel frees the client's read, so a missed end fails instead of hanging.
  if (!ended) tunnel->close();
  ASSERT_TRUE(ended) << "the server's close never reached the local connection";
  EXPECT_EQ(client.received, reversed("ended by close"));
}

TEST_F(PreviewTunnelTest, serves_ipv4_whether_or_not_the_second_loopback_binds) {
  struct Case {
    const char* secondLoopback;
    bool listensThere;
  };
  // 2001:db8::/32 is for documentation: no interface has it, so it cannot be bound.
  for (const Case& each : {Case{"::1", true}, Case{"2001:db8::1", false}}) {
    SCOPED_TRACE(each.secondLoopback);
    auto tunnel = openTunnel(each.secondLoopback);
    EXPECT_EQ(tunnel->listensOnSecondLoopback(), each.listensThere);
    LocalClient overIpv4(AF_INET, "127.0.0.1", tunnel->localPort(), "over ipv4");
    ASSERT_TRUE(finished(overIpv4));
    EXPECT_EQ(overIpv4.received, reversed("over ipv4"));
    if (each.listensThere) {
      LocalClient overIpv6(AF_INET6, each.secondLoopback, tunnel->localPort(), "over ipv6");
      ASSERT_TRUE(finished(overIpv6));
      EXPECT_EQ(overIpv6.received, reversed("over ipv6"));
    }
  }
}

TEST_F(PreviewTunnelTest, a_closed_tunnel_refuses_connections) {
  auto tunnel = openTunnel();
  const int port = tunnel->localPort();
  tunnel->close();
  LocalClient late(AF_INET, "127.0.0.1", port, "late");
  ASSERT_TRUE(finished(late));
  EXPECT_FALSE(late.connected);
}

TEST_F(PreviewTunnelTest, without_a_handle_a_connection_is_closed_unanswered) {
  auto handles = [] { return handOut(nullptr); };
  auto tunnel = PreviewTunnel::open(PreviewTunnelOptions{.targetPort = server_.port(), .handles = std::move(handles)});
  LocalClient client(AF_INET, "127.0.0.1", tunnel->localPort(), "anyone there");
  ASSERT_TRUE(finished(client));
  EXPECT_TRUE(client.connected);
  EXPECT_EQ(client.received, "");
}

}  // namespace
}  // namespace vessa
