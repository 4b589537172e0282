/*
 * Real TCP clients, either a blocking thread or a curl process, talk to a proxy that runs on the
 * test's own event loop. The fixture hands the proxy its callbacks for direct connections and host
 * forwards, counts their use and points made-up names at local servers. A test then compares three
 * views of one exchange: what the client heard, what the origin received and which route the proxy
 * reported or remembered. The later fixture replaces the failing forward with a real one through
 * sshd. Route lifetimes and the failover delay are driven by moving the virtual clock.
 */
#include "services/browser/browser_network_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/io/process_runner.h"
#include "core/text/base64.h"
#include "domain/browser/http_proxy_request.h"
#include "services/ssh/ssh_handle.h"
#include "support/loop_test.h"
#include "support/loopback_soup_server.h"
#include "support/real_time_run.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

sockaddr_in loopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Binding to port 0 lets the kernel pick a free port, and getsockname then reads back which one it
// was. The caller owns the returned descriptor.
int listenOnFreePort(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopbackAddress(0);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// An origin server that records each request head as it arrived and answers
// "direct", or `bodyBytes` of a counting pattern when given. With `answer`
// false it never accepts: connections complete in the kernel and then hear
// nothing, as from a server behind a black hole.
class RecordingUpstream {
 public:
  explicit RecordingUpstream(bool answer = true, std::size_t bodyBytes = 0)
      : listener_(listenOnFreePort(port_)), bodyBytes_(bodyBytes) {
    if (answer) acceptor_ = std::thread([this] { serve(); });
  }
  ~RecordingUpstream() {
    stopping_ = true;
    // Closing a listening socket does not wake a thread blocked in accept, but shutdown does. The
    // descriptor is closed only after the join, so the thread can never use a number that has been
    // given to another socket.
    shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    close(listener_);
  }
  int port() const { return port_; }
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      // A client that stops in the middle of its head holds this thread for at most ten seconds
      // per read, so the join in the destructor cannot hang on it.
      timeval limit{10, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::string received;
      char buffer[4096];
      // One read may end anywhere, so bytes gather until the head is complete. Whatever followed
      // the head in the same read is kept too, and a head cut short by a close or timeout is
      // recorded as far as it came.
      while (findHeadEnd(received) < 0) {
        const auto count = recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
      }
      {
        // The head is stored before the reply goes out, so a test that has heard the answer will
        // find it in heads().
        std::lock_guard lock(mutex_);
        heads_.push_back(received);
      }
      if (bodyBytes_ == 0) {
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\ndirect";
        (void)send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      } else {
        sendBody(client);
      }
      // Closing a socket with unread input can reset the connection and destroy the answer on its
      // way. So only the sending side ends here, and the rest of the input is read away first.
      shutdown(client, SHUT_WR);
      while (recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      close(client);
    }
  }

  void sendBody(int client) const {
    const auto head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyBytes_) + "\r\n\r\n";
    (void)send(client, head.data(), head.size(), MSG_NOSIGNAL);
    std::string block(1 << 20, '\0');
    for (std::size_t sent = 0; sent < bodyBytes_;) {
      const auto size = std::min(block.size(), bodyBytes_ - sent);
      // Each byte depends on its position in the whole body, not in the block. As 251 does not
      // divide the block size, the second block starts at 1048576 % 251 = 149 instead of 0, and a
      // lost or swapped block shows up as wrong bytes.
      for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<char>((sent + i) % 251);
      // send may take only part of a block, so the rest is offered again from where it stopped.
      for (std::size_t offset = 0; offset < size;) {
        const auto count = send(client, block.data() + offset, size - offset, MSG_NOSIGNAL);
        if (count <= 0) return;
        offset += static_cast<std::size_t>(count);
      }
      sent += size;
    }
  }

  // Must stay declared before listener_: members are initialized in declaration order, and
  // listenOnFreePort writes the chosen port here while listener_ is being initialized. Declared
  // later, the 0 would overwrite it.
  int port_ = 0;
  int listener_;
  std::size_t bodyBytes_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
};

// What a client sends, then what it waits to have heard before going on.
struct ClientStep {
  std::string send;
  // Empty means the next step follows without waiting. The search covers everything heard so far,
  // so text from an earlier answer satisfies it as well.
  std::string waitFor;
  // A forward through the host ends once both sides have ended, so a client
  // that reads to the end must end its own side first.
  bool endSending = false;
};

// A browser's side of one proxied connection, blocking, on its own thread:
// everything it heard until the proxy closed.
std::string talkTo(int port, const std::vector<ClientStep>& steps) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Without this, the kernel could hold back a small write and join it with the next one, and a
  // head split over steps would arrive in one piece.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  auto address = loopbackAddress(port);
  std::string heard;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "connect failed";
  }
  char buffer[65536];
  for (const auto& step : steps) {
    // The sending side ends before the step's own bytes would go out, so a step that sets this
    // carries no text.
    if (step.endSending) shutdown(fd, SHUT_WR);
    if (!step.send.empty()) (void)send(fd, step.send.data(), step.send.size(), MSG_NOSIGNAL);
    // Gives the proxy time to read this piece on its own before the next one is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (!step.waitFor.empty() && heard.find(step.waitFor) == std::string::npos) {
      const auto count = recv(fd, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      heard.append(buffer, static_cast<std::size_t>(count));
    }
  }
  // Reads until the proxy closes. A connection left open ends here too, after twenty silent
  // seconds, with what was heard up to then.
  while (true) {
    const auto count = recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) break;
    heard.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  return heard;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A null channel is how the tests say that the host could not open the forward.
Task<std::shared_ptr<ForwardChannel>> noForward() { co_return nullptr; }

// The handle is taken by value, so the coroutine keeps it alive while it waits for the channel.
Task<std::shared_ptr<ForwardChannel>> forwardThrough(std::shared_ptr<SshHandle> handle, int port) {
  co_return co_await handle->forward("127.0.0.1", port);
}

void answerViaHost(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
  static const std::string body = "via host";
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, body.data(), body.size());
}

class BrowserNetworkProxyTest : public ::testing::Test {
 protected:
  // The callbacks read the fixture's fields when they are called, not when the proxy is built. A
  // test can therefore set hostAvailable_, names_ or openForward_ after this has run.
  void SetUp() override {
    proxy_ = std::make_unique<BrowserNetworkProxy>(
        BrowserNetworkProxy::newSecret(), [this] { return hostAvailable_; },
        [this](std::string host, int port) {
          ++forwardsOpened_;
          return openForward_(std::move(host), port);
        },
        [this](std::string host, int port, Duration limit) {
          ++directConnects_;
          const auto named = names_.find(host);
          // A listed name goes to its loopback port whatever port was asked for: with app.example
          // mapped to the upstream, a request for port 80 still arrives there. No test name needs
          // DNS this way.
          if (named == names_.end()) return BrowserNetworkProxy::connectTcp(std::move(host), port, limit);
          return BrowserNetworkProxy::connectTcp("127.0.0.1", named->second, limit);
        });
    port_ = proxy_->start().value_or(0);
    ASSERT_NE(port_, 0);
    events_ = proxy_->events().listen([this](const BrowserRouteEvent& event) { heardEvents_.push_back(event); });
  }
  void TearDown() override {
    // The loop runs on after dispose so that connections still ending can finish while the fields
    // their callbacks use exist.
    proxy_->dispose();
    driver_.runUntilIdle();
  }

  // Ends with its own line break, so a request needs one more empty line after it to close the
  // head.
  std::string credentials() const {
    return "Proxy-Authorization: Basic " + base64Encode("vessalink:" + proxy_->secret()) + "\r\n";
  }

  // Runs a client against the proxy while the loop serves it in real time.
  std::string exchange(const std::vector<ClientStep>& steps) {
    // Only the flag is shared between the threads while both run. The text is written before the
    // flag is set and read after the join, so it needs no lock.
    std::atomic<bool> done{false};
    std::string heard;
    std::thread client([&] {
      heard = talkTo(port_, steps);
      done = true;
    });
    const bool ended = test::runUntilRealTime(driver_.loop(), driver_.clock(), [&] { return done.load(); });
    // Joined before the expectation and on every path, because destroying a thread that is still
    // joinable ends the whole program.
    client.join();
    EXPECT_TRUE(ended) << "the client never finished";
    // Lets the connection's own end run as well.
    driver_.runUntilIdle();
    return heard;
  }

  // curl is a child process, awaited on the same loop that serves the proxy, so no client thread
  // is needed.
  ProcessResult curl(std::vector<std::string> arguments) {
    std::vector<std::string> argv{"curl", "-s", "--noproxy", "", "-x", "http://127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return driver_.run(runProcess(ProcessOptions{.argv = argv}));
  }

  test::LoopDriver driver_;
  bool hostAvailable_ = false;
  int forwardsOpened_ = 0;
  int directConnects_ = 0;
  std::function<Task<std::shared_ptr<ForwardChannel>>(std::string, int)> openForward_ =
      [](std::string, int) { return noForward(); };
  std::map<std::string, int> names_;
  // Declared after the loop driver, the counters and the name map, so it is destroyed before them
  // and its callbacks never see a dead field.
  std::unique_ptr<BrowserNetworkProxy> proxy_;
  int port_ = 0;
  StreamSubscription events_;
  std::vector<BrowserRouteEvent> heardEvents_;
};

TEST_F(BrowserNetworkProxyTest, sends_the_head_upstream_rewritten_and_pipes_the_answer_back) {
  RecordingUpstream upstream;
  const auto at = "127.0.0.1:" + std::to_string(upstream.port());
  struct Case {
    std::string request;
    std::string upstreamHead;
  };
  // The first case has no Connection header, so "close" is added at the end; the second has one,
  // and "close" takes its place ahead of Accept. An upgrade keeps its headers as sent. The
  // lower-case method is raised, the fragment is dropped, and the proxy's own headers go no
  // further.
  const std::vector<Case> cases{
      {"get http://" + at + "/a/b?q=1#top HTTP/1.1\r\nHost: " + at + "\r\n" + credentials() + "\r\n",
       "GET /a/b?q=1 HTTP/1.1\r\nHost: " + at + "\r\nConnection: close\r\n\r\n"},
      {"GET http://" + at + "/ HTTP/1.1\r\nProxy-Connection: keep-alive\r\nConnection: keep-alive\r\n" +
           credentials() + "Accept: */*\r\n\r\n",
       "GET / HTTP/1.1\r\nConnection: close\r\nAccept: */*\r\n\r\n"},
      {"GET http://" + at + "/ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n" + credentials() + "\r\n",
       "GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto heard = exchange({{cases[i].request, ""}});
    EXPECT_NE(heard.find("\r\n\r\ndirect"), std::string::npos) << cases[i].request << heard;
    // One request must give exactly one head, which also keeps the index below in range.
    ASSERT_EQ(upstream.heads().size(), i + 1);
    EXPECT_EQ(upstream.heads()[i], cases[i].upstreamHead);
  }
  EXPECT_EQ(forwardsOpened_, 0);
}

TEST_F(BrowserNetworkProxyTest, answers_400_to_a_head_it_cannot_route) {
  // In order: no host in the target, a scheme other than http, no version, a port above 65535 and
  // a port that is not a number. Valid credentials go along, so a 407 cannot hide the 400.
  const std::vector<std::string> requestLines{
      "GET /index.html HTTP/1.1", "GET ftp://example.com/ HTTP/1.1", "GET http://example.com/",
      "CONNECT example.com:65536 HTTP/1.1", "CONNECT example.com:https HTTP/1.1"};
  for (const auto& line : requestLines) {
    const auto heard = exchange({{line + "\r\n" + credentials() + "\r\n", ""}});
    EXPECT_EQ(heard, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n") << line;
  }
  EXPECT_EQ(directConnects_, 0);
}

TEST_F(BrowserNetworkProxyTest, serves_only_clients_with_its_credentials) {
  RecordingUpstream upstream;
  const auto target = "http://127.0.0.1:" + std::to_string(upstream.port()) + "/";
  struct Case {
    std::vector<std::string> proxyUser;
    std::string answer;
  };
  // The third case pairs the right secret with a wrong user name, so both halves have to match.
  const std::vector<Case> cases{
      {{}, "407"},
      {{"--proxy-user", "vessalink:" + std::string(64, '0')}, "407"},
      {{"--proxy-user", "someone:" + proxy_->secret()}, "407"},
      {{"--proxy-user", "vessalink:" + proxy_->secret()}, "200"},
  };
  for (const auto& c : cases) {
    auto arguments = c.proxyUser;
    arguments.insert(arguments.end(), {"-o", "/dev/null", "-w", "%{http_code}", target});
    EXPECT_EQ(curl(arguments).standardOutput, c.answer) << (c.proxyUser.empty() ? "none" : c.proxyUser[1]);
  }
  // Four requests were made and one head arrived, so the three refused ones never reached the
  // origin.
  ASSERT_EQ(upstream.heads().size(), 1u);
  EXPECT_EQ(upstream.heads()[0].find("Proxy-Authorization"), std::string::npos) << "the credentials went upstream";

  // Sent raw, because curl above printed only the status code and the challenge header has to be
  // seen too.
  const auto refused = exchange({{"GET " + target + " HTTP/1.1\r\n\r\n", ""}});
  EXPECT_EQ(refused.rfind("HTTP/1.1 407 Proxy Authentication Required\r\n", 0), 0u) << refused;
  EXPECT_NE(refused.find("\r\nProxy-Authenticate: Basic"), std::string::npos);
}

TEST_F(BrowserNetworkProxyTest, bounds_the_head_and_accepts_one_split_over_several_writes) {
  RecordingUpstream upstream;
  const auto at = "127.0.0.1:" + std::to_string(upstream.port());
  // This head never ends, and the proxy closes the connection without any answer once it grows too
  // long.
  EXPECT_EQ(exchange({{"GET http://" + at + "/ HTTP/1.1\r\nX-Filler: " + std::string(70000, 'a'), ""}}), "");
  EXPECT_TRUE(upstream.heads().empty());

  // The lines end in a bare line feed, and the empty line that closes the head comes in the same
  // write as the body. Upstream still gets ordinary line endings.
  const auto heard = exchange({{"GET http://" + at + "/split HTTP/1.1\n", ""},
                               {credentials(), ""},
                               {"Content-Length: 4\n", ""},
                               {"\nbody", ""}});
  EXPECT_NE(heard.find("\r\n\r\ndirect"), std::string::npos) << heard;
  ASSERT_EQ(upstream.heads().size(), 1u);
  // Only the start is compared, since the origin may or may not have received the body in the same
  // read as the head.
  EXPECT_EQ(upstream.heads()[0].rfind("GET /split HTTP/1.1\r\nContent-Length: 4\r\nConnection: close\r\n\r\n", 0), 0u);
}

TEST_F(BrowserNetworkProxyTest, learns_a_direct_success_and_never_a_loopback_target) {
  RecordingUpstream upstream;
  // With the host on offer, the absence of forwards below is the proxy's choice and not a lack of
  // alternatives.
  hostAvailable_ = true;
  names_["app.example"] = upstream.port();
  struct Case {
    std::string target;
    std::string host;
    std::optional<BrowserRoutePath> learned;
  };
  // Both targets reach the same server and both report a direct route, but only the named host is
  // remembered. The key is the host without its port.
  const std::vector<Case> cases{
      {"app.example:" + std::to_string(upstream.port()), "app.example", BrowserRoutePath::direct},
      {"127.0.0.1:" + std::to_string(upstream.port()), "127.0.0.1", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto heard = exchange({{"GET http://" + c.target + "/ HTTP/1.1\r\n" + credentials() + "\r\n", ""}});
    EXPECT_NE(heard.find("direct"), std::string::npos) << c.target;
    EXPECT_EQ(proxy_->learnedRoute(c.host), c.learned) << c.target;
    ASSERT_FALSE(heardEvents_.empty());
    EXPECT_EQ(heardEvents_.back(), (BrowserRouteEvent{c.host, BrowserRoutePath::direct}));
  }
  EXPECT_EQ(forwardsOpened_, 0) << "a target that answered at once was tried through the host";
  // A learned direct route lasts ten minutes: it is still there after nine and gone after one
  // more.
  driver_.advance(minutes(9));
  EXPECT_EQ(proxy_->learnedRoute("app.example"), BrowserRoutePath::direct);
  driver_.advance(minutes(1));
  EXPECT_EQ(proxy_->learnedRoute("app.example"), std::nullopt);
}

TEST_F(BrowserNetworkProxyTest, in_via_host_mode_a_failed_forward_falls_back_to_direct_and_learns_nothing) {
  RecordingUpstream upstream;
  hostAvailable_ = true;
  names_["app.example"] = upstream.port();
  proxy_->setMode(BrowserRouteMode::viaHost);
  // The default forward gives a null channel, so the host is tried once and fails before the
  // direct path answers.
  const auto heard = exchange({{"GET http://app.example/ HTTP/1.1\r\n" + credentials() + "\r\n", ""}});
  EXPECT_NE(heard.find("\r\n\r\ndirect"), std::string::npos) << heard;
  EXPECT_EQ(forwardsOpened_, 1);
  EXPECT_EQ(proxy_->learnedRoute("app.example"), std::nullopt);
  EXPECT_EQ(heardEvents_, (std::vector<BrowserRouteEvent>{{"app.example", BrowserRoutePath::direct}}));
}

TEST_F(BrowserNetworkProxyTest, answers_502_when_no_path_opens) {
  hostAvailable_ = true;
  int closedPort = 0;
  // Opening and closing a listener yields a port where nobody listens, so the direct connection is
  // refused at once.
  close(listenOnFreePort(closedPort));
  names_["gone.example"] = closedPort;
  const auto heard = exchange({{"CONNECT gone.example:443 HTTP/1.1\r\n" + credentials() + "\r\n", ""}});
  EXPECT_EQ(heard, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(forwardsOpened_, 1) << "the host was not tried after the direct path failed";
  EXPECT_TRUE(heardEvents_.empty());
}

TEST_F(BrowserNetworkProxyTest, carries_a_large_body_whole_and_in_order) {
  // 8 MiB, or 8388608 bytes, which the origin sends as eight blocks.
  constexpr std::size_t kBody = std::size_t{8} << 20;
  RecordingUpstream upstream(true, kBody);
  const auto target = "http://127.0.0.1:" + std::to_string(upstream.port()) + "/large";
  test::TempDir downloads;
  const auto file = (downloads.path() / "body").string();
  // A slow reader at first, so the proxy must hold back instead of queueing.
  const auto fetched = curl({"--proxy-user", "vessalink:" + proxy_->secret(), "--limit-rate", "8M", "-o", file,
                             "-w", "%{size_download}", target});
  ASSERT_EQ(fetched.standardOutput, std::to_string(kBody)) << fetched.standardError;
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(body.size(), kBody);
  std::size_t wrong = 0;
  // Adds one for each byte that differs, giving a single number to check instead of eight million
  // expectations. The cast matches the one in sendBody, where values above 127 wrap in the same
  // way.
  for (std::size_t i = 0; i < body.size(); ++i) wrong += body[i] != static_cast<char>(i % 251);
  EXPECT_EQ(wrong, 0u);
}

TEST_F(BrowserNetworkProxyTest, a_client_that_ends_before_the_first_byte_is_not_failed_over) {
  RecordingUpstream silent(false);
  hostAvailable_ = true;
  names_["quiet.example"] = silent.port();
  // The kernel completes the connection to the silent server, so the tunnel is confirmed although
  // no byte ever comes back. The client then sends and ends its side, and an opened path that
  // carried no answer is neither reported nor learned.
  const auto heard = exchange({{"CONNECT quiet.example:443 HTTP/1.1\r\n" + credentials() + "\r\n", "\r\n\r\n"},
                               {"early bytes", ""},
                               {.endSending = true}});
  EXPECT_EQ(heard, "HTTP/1.1 200 Connection established\r\n\r\n");
  EXPECT_EQ(forwardsOpened_, 0);
  EXPECT_TRUE(heardEvents_.empty());
  EXPECT_EQ(proxy_->learnedRoute("quiet.example"), std::nullopt);
}

class BrowserNetworkProxyHostTest : public BrowserNetworkProxyTest {
 protected:
  void SetUp() override {
    // GoogleTest still calls TearDown after a skip here, with no proxy, handle or server made,
    // which is why each is checked there before use.
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    BrowserNetworkProxyTest::SetUp();
    sshd_ = std::make_unique<test::SshdFixture>();
    handle_ = driver_.run(test::connectToSshd(*sshd_, keys_.path()));
    soup_ = test::listenOnLoopback(&answerViaHost, nullptr, "via-host origin");
    const int soupPort = soup_.port;
    auto handle = handle_;
    // The requested host and port are ignored, so any name ends at the local origin. The handle
    // and port are captured by value and do not depend on this function's locals.
    openForward_ = [handle, soupPort](std::string, int) { return forwardThrough(handle, soupPort); };
  }
  void TearDown() override {
    if (handle_) handle_->close();
    if (soup_.soup) test::closeLoopbackServer(soup_.soup);
    if (proxy_) BrowserNetworkProxyTest::TearDown();
  }

  test::TempDir keys_;
  // Declared before the handle, so the server outlives the session connected to it.
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
  test::LoopbackSoupServer soup_;
};

TEST_F(BrowserNetworkProxyHostTest, replays_a_silent_direct_tunnel_through_the_host_and_remembers_it) {
  RecordingUpstream silent(false);
  hostAvailable_ = true;
  names_["quiet.example"] = silent.port();
  const auto connect = "CONNECT quiet.example:443 HTTP/1.1\r\n" + credentials() + "\r\n";
  const std::string get = "GET /page HTTP/1.1\r\nHost: quiet.example\r\nConnection: close\r\n\r\n";

  std::atomic<bool> done{false};
  std::string heard;
  std::thread client([&] {
    heard = talkTo(port_, {{connect, "\r\n\r\n"}, {get, "via host"}, {.endSending = true}});
    done = true;
  });
  // The tunnel is answered at once; the silent server then gets its five
  // seconds of virtual time.
  test::runUntilRealTime(driver_.loop(), driver_.clock(), [&] { return directConnects_ == 1; });
  // The condition is never true, so this always runs the full 300 ms. In that time the tunnel is
  // confirmed and the client's GET reaches the proxy, which must hold it before the clock jumps or
  // there would be nothing to replay.
  test::runUntilRealTime(driver_.loop(), driver_.clock(), [] { return false; }, std::chrono::milliseconds(300));
  driver_.advance(seconds(5));
  const bool ended = test::runUntilRealTime(driver_.loop(), driver_.clock(), [&] { return done.load(); });
  client.join();
  ASSERT_TRUE(ended);
  // The second path must stay invisible to the client: a second confirmation inside the tunnel
  // would corrupt the stream.
  EXPECT_EQ(occurrences(heard, "HTTP/1.1 200 Connection established\r\n\r\n"), 1u) << heard;
  EXPECT_NE(heard.find("\r\n\r\nvia host"), std::string::npos) << "the replayed request was not answered: " << heard;
  EXPECT_EQ(forwardsOpened_, 1);
  EXPECT_EQ(heardEvents_, (std::vector<BrowserRouteEvent>{{"quiet.example", BrowserRoutePath::viaHost}}));
  EXPECT_EQ(proxy_->viaHostHosts(), std::vector<std::string>{"quiet.example"});

  // The next connection goes through the host first, without a direct try.
  const auto again = exchange({{connect, "\r\n\r\n"}, {get, "via host"}, {.endSending = true}});
  EXPECT_NE(again.find("via host"), std::string::npos) << again;
  // Still the one direct attempt from the first connection, while the forwards have gone from one
  // to two.
  EXPECT_EQ(directConnects_, 1);
  EXPECT_EQ(forwardsOpened_, 2);

  // A route through the host is kept for thirty minutes, three times as long as a direct one.
  driver_.advance(minutes(29));
  EXPECT_EQ(proxy_->learnedRoute("quiet.example"), BrowserRoutePath::viaHost);
  driver_.advance(minutes(1));
  EXPECT_EQ(proxy_->learnedRoute("quiet.example"), std::nullopt);
}

TEST_F(BrowserNetworkProxyHostTest, curl_fetches_through_the_host_forward_in_via_host_mode) {
  hostAvailable_ = true;
  proxy_->setMode(BrowserRouteMode::viaHost);
  // The name is not in names_ and is never looked up on this side, since the forward leads
  // straight to the local origin.
  const auto fetched = curl({"--proxy-user", "vessalink:" + proxy_->secret(), "http://origin.example/any"});
  EXPECT_EQ(fetched.standardOutput, "via host") << fetched.standardError;
  EXPECT_EQ(directConnects_, 0);
  EXPECT_EQ(proxy_->learnedRoute("origin.example"), std::nullopt) << "learned in via-host mode";
}

}  // namespace
}  // namespace vessa
