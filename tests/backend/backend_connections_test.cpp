// Connections as hostile or careless clients hold them: kept alive and
// dropped, left half-sent, or carrying bodies far past the limit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "backend/support/backend_server.h"

namespace vessa::backend_test {
namespace {

int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// A plain TCP client, so the test controls exactly what is sent and when.
class RawConnection {
 public:
  // Without waiting, the connection completes in the background and the
  // first send waits for it.
  enum class Connect { wait, inBackground };

  explicit RawConnection(const std::string& url, Connect mode = Connect::wait) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (mode == Connect::inBackground ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(portOf(url)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                 (mode == Connect::inBackground && errno == EINPROGRESS);
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // False once the server stops taking bytes (it answered and closed).
  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      pollfd writable{fd_, POLLOUT, 0};
      if (::poll(&writable, 1, 30000) <= 0) return false;
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Everything the server sends until it closes, or until `waitMillis` pass
  // without a byte; `closed` tells which.
  std::string receive(int waitMillis, bool* closed = nullptr) {
    std::string received;
    char buffer[4096];
    for (;;) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, waitMillis) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (closed != nullptr) *closed = true;
        return received;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
    if (closed != nullptr) *closed = false;
    return received;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string healthRequest(const char* connection) {
  return std::string("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: ") + connection + "\r\n\r\n";
}

bool answeredOk(const std::string& reply) { return reply.rfind("HTTP/1.1 200", 0) == 0; }

// The server inherits the descriptor limit in force when it starts.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t files) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(files, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

std::unique_ptr<BackendServer> serverWithDescriptorLimit(rlim_t files, std::vector<std::string> args = {}) {
  const DescriptorLimit limit(files);
  return std::make_unique<BackendServer>(std::move(args));
}

TEST(BackendConnections, keep_alive_connections_the_client_closes_are_freed) {
  const auto server = serverWithDescriptorLimit(512);
  // Four times the server's descriptors, each asked to stay open, answered
  // and then dropped by the client.
  for (int i = 0; i < 2000; ++i) {
    RawConnection client(server->url());
    ASSERT_TRUE(client.connected()) << "connection " << i;
    ASSERT_TRUE(client.send(healthRequest("keep-alive"))) << "connection " << i;
    bool closed = false;
    const std::string reply = client.receive(10000, &closed);
    ASSERT_TRUE(answeredOk(reply)) << "connection " << i << ": " << reply;
  }
  EXPECT_EQ(httpRequest("GET", server->url() + "/auth/v1/health").status, 200);
}

TEST(BackendConnections, a_stalled_request_head_is_closed_after_its_bound_while_others_are_served) {
  BackendServer server({"--read-timeout", "1"});
  RawConnection stalled(server.url());
  ASSERT_TRUE(stalled.send("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0"));
  EXPECT_EQ(httpRequest("GET", server.url() + "/auth/v1/health").status, 200);
  bool closed = false;
  const std::string reply = stalled.receive(15000, &closed);
  EXPECT_TRUE(closed) << "the stalled connection is still open";
  EXPECT_EQ(reply, "");
}

TEST(BackendConnections, slow_clients_by_the_thousand_cannot_hold_the_server) {
  const auto server = serverWithDescriptorLimit(512);
  // Connections that never finish their request head, six times as many as
  // the server has descriptors; it drops the oldest to read the newest. The
  // kernel spaces out so many connections, so they are opened all at once.
  const DescriptorLimit room(4096);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 3000; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server->url(), RawConnection::Connect::inBackground));
  }
  for (auto& connection : slow) connection->send("GET /auth/v1/health HTTP/1.1\r\n");
  RawConnection client(server->url());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(healthRequest("close")));
  const std::string reply = client.receive(10000);
  EXPECT_TRUE(answeredOk(reply)) << reply;
}

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(BackendConnections, a_body_past_the_limit_is_refused_without_being_held) {
  BackendServer server;
  const std::string chunk(64 * 1024, 'x');
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  const std::string frame = size + chunk + "\r\n";
  const struct {
    const char* name;
    std::string head;
    std::string unit;
  } cases[] = {
      {"announced", "POST /auth/v1/otp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n", chunk},
      {"streamed", "POST /auth/v1/otp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", frame},
  };
  for (const auto& c : cases) {
    const long before = residentKilobytes(server.pid());
    RawConnection client(server.url());
    ASSERT_TRUE(client.send(c.head)) << c.name;
    // A gigabyte, without the API key, unless the server stops taking it.
    std::size_t sent = 0;
    while (sent < (1u << 30) && client.send(c.unit)) sent += chunk.size();
    const std::string reply = client.receive(10000);
    EXPECT_LT(sent, 1u << 30) << c.name << ": the server took the whole body";
    if (!reply.empty()) EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << c.name << ": " << reply;
    const long grown = residentKilobytes(server.pid()) - before;
    EXPECT_LT(grown, 32 * 1024) << c.name << ": resident memory grew by " << grown << " KiB";
    EXPECT_EQ(httpRequest("GET", server.url() + "/auth/v1/health").status, 200) << c.name;
  }
}

}  // namespace
}  // namespace vessa::backend_test
