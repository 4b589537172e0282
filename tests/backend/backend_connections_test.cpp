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

  // One answer: its head and as much body as its Content-Length says, or
  // what came until the server closed or `waitMillis` passed without a byte.
  std::string receiveAnswer(int waitMillis) {
    std::string received;
    char buffer[4096];
    for (;;) {
      const std::size_t headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        std::size_t length = 0;
        const std::size_t field = received.find("Content-Length: ");
        if (field != std::string::npos && field < headEnd) length = std::stoul(received.substr(field + 16));
        if (received.size() >= headEnd + 4 + length) return received;
      }
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, waitMillis) <= 0) return received;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return received;
      received.append(buffer, static_cast<std::size_t>(n));
    }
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

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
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

TEST(BackendConnections, answers_libsoup_writes_by_itself_free_their_connections_too) {
  const auto server = serverWithDescriptorLimit(512);
  // Requests libsoup refuses before any handler sees them, asked to stay
  // open, answered and dropped by the client: four times the descriptors.
  const char* const requests[] = {
      "GET /rest/v1/pro%00jects HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n",
      "OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n",
  };
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    for (int i = 0; i < 1000; ++i) {
      RawConnection client(server->url());
      ASSERT_TRUE(client.connected()) << "connection " << i;
      ASSERT_TRUE(client.send(request)) << "connection " << i;
      const std::string reply = client.receiveAnswer(10000);
      ASSERT_EQ(reply.rfind("HTTP/1.1 ", 0), 0u) << "connection " << i << " got no answer: " << reply;
    }
  }
  RawConnection client(server->url());
  ASSERT_TRUE(client.send(healthRequest("close")));
  EXPECT_TRUE(answeredOk(client.receive(10000))) << "a normal request after them is not answered";
}

TEST(BackendConnections, bodies_past_the_budget_of_all_clients_together_are_refused_at_once) {
  BackendServer server;
  const long before = residentKilobytes(server.pid());
  // Sixty 4 MiB bodies announced at once: sixteen fill the 64 MiB budget.
  const std::string head =
      "POST /auth/v1/otp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4194304\r\nConnection: close\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < 60; ++i) {
    clients.push_back(std::make_unique<RawConnection>(server.url()));
    ASSERT_TRUE(clients.back()->send(head)) << "client " << i;
  }
  int refused = 0;
  for (auto& client : clients) {
    const std::string reply = client->receiveAnswer(300);
    if (reply.empty()) continue;
    EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
    EXPECT_NE(reply.find("Retry-After: 1"), std::string::npos) << reply;
    ++refused;
  }
  EXPECT_EQ(refused, 60 - 16) << "the budget holds sixteen 4 MiB bodies";
  // The admitted ones send their bodies; the budget frees as they are answered.
  const std::string body(4194304, 'x');
  for (auto& client : clients) client->send(body);
  for (auto& client : clients) client->receive(2000);
  clients.clear();
  const long grown = residentKilobytes(server.pid()) - before;
  // Each admitted body is held a few times over while it is handled; sixty
  // held at once would take near a gigabyte.
  EXPECT_LT(grown, 512 * 1024) << "resident memory grew by " << grown << " KiB";
  EXPECT_EQ(httpRequest("POST", server.url() + "/auth/v1/otp", {}, std::string("{}")).status / 100, 4)
      << "the budget came back";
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
  // The sockets' paths have handlers of their own; a body to them is
  // refused all the same.
  const char* const paths[] = {"/auth/v1/otp", "/realtime/v1/websocket", "/sb/realtime/v1/websocket",
                               "/functions/v1/vessa_link-asr", "/sb/functions/v1/vessa_link-asr"};
  for (const char* path : paths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " to " + path);
      std::string head = c.head;
      head.replace(head.find("/auth/v1/otp"), 12, path);
      const long before = residentKilobytes(server.pid());
      RawConnection client(server.url());
      ASSERT_TRUE(client.send(head));
      // A gigabyte, without the API key, unless the server stops taking it.
      std::size_t sent = 0;
      while (sent < (1u << 30) && client.send(c.unit)) sent += chunk.size();
      const std::string reply = client.receive(10000);
      // What the kernel's buffers took besides what the server read.
      EXPECT_LT(sent, 32u << 20) << "the server read on past the limit";
      if (!reply.empty()) {
        EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
      }
      const long grown = residentKilobytes(server.pid()) - before;
      EXPECT_LT(grown, 32 * 1024) << "resident memory grew by " << grown << " KiB";
      EXPECT_EQ(httpRequest("GET", server.url() + "/auth/v1/health").status, 200);
    }
  }
}

}  // namespace
}  // namespace vessa::backend_test
