/*
 * Tests how HTTP requests to a Supabase backend choose between a direct route and a proxy route,
 * using real loopback sockets and a real backend process. A typical test builds a
 * SupabaseRouteState from two base URLs, gives it to a SupabaseFallbackClient with an inner
 * client, sends a request, then checks the response, the marks left in the shared route state, and
 * the captured log. Timeouts run on virtual time, so a test first waits until its server has seen
 * the traffic and only then calls advance(). Writes are checked through the mails that reach the
 * backend's outbox. The last tests need no sockets: they feed ready-made errors to the
 * classification that decides whether another route may be tried.
 */
#include "config/backend_client/supabase_http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/json.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::LoopTest;

// Port 0 is left in the zeroed address, so the kernel picks a free port, which portOf() reads
// back. The caller owns the descriptor. Since the socket already listens on return, a client can
// connect before anyone calls accept.
int listeningSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, 16);
  return fd;
}

// Asks the kernel for the bound address, because the port was not chosen by this code, and
// converts it from network byte order.
int portOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// A loopback port nobody listens on: connecting is refused.
int closedPort() {
  // Binding first yields a port number that was free a moment ago; after the close the kernel
  // refuses connections to it.
  const int fd = listeningSocket();
  const int port = portOf(fd);
  ::close(fd);
  return port;
}

// A loopback server on its own thread that counts the requests it reads and
// either answers each with a fixed reply or never answers at all.
class TinyServer {
 public:
  // An empty reply selects the silent mode. The listener is opened in the initializer list, before
  // the thread exists, so url() is valid as soon as the constructor returns.
  explicit TinyServer(std::string reply = {}) : reply_(std::move(reply)), listener_(listeningSocket()) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    // Started last, because serve() polls both the stop pipe and the listener from its first
    // round.
    thread_ = std::thread([this] { serve(); });
  }
  // The byte on the pipe wakes a poll that has no timeout. The join must come before the closes,
  // since the thread still uses these descriptors until it leaves its loop.
  ~TinyServer() {
    const char byte = 0;
    [[maybe_unused]] auto written = ::write(stop_[1], &byte, 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(portOf(listener_)); }
  // Both counters are atomic: the server thread raises them while the test thread polls them from
  // runUntil().
  int requests() const { return requests_.load(); }
  int connections() const { return connections_.load(); }

 private:
  // One thread handles every connection. The map holds, for each client descriptor, the bytes not
  // yet consumed as a request head, so a head split over two reads still counts once.
  void serve() {
    std::map<int, std::string> clients;
    while (true) {
      // Rebuilt each round because clients come and go. Index 0 is the stop pipe, index 1 the
      // listener, and clients start at 2, which the loop below relies on.
      std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& entry : clients) watched.push_back({entry.first, POLLIN, 0});
      ::poll(watched.data(), watched.size(), -1);
      if (watched[0].revents != 0) break;
      if (watched[1].revents != 0) {
        // The new client is not in this round's list; it is first polled in the next one.
        clients.emplace(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC), "");
        // Counted at accept, before any bytes arrive, so a test can wait for a connection that
        // never carries a readable request.
        ++connections_;
      }
      // Walks the poll list rather than the map, so erasing a client inside the loop does not
      // disturb the iteration.
      for (std::size_t i = 2; i < watched.size(); ++i) {
        if (watched[i].revents == 0) continue;
        const int fd = watched[i].fd;
        char buffer[4096];
        // Runs only for descriptors poll reported, so it does not block the thread. A hangup is
        // reported too and shows up here as 0 or -1.
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        std::string& pending = clients[fd];
        if (got > 0) pending.append(buffer, static_cast<std::size_t>(got));
        // A request counts once the blank line that ends its headers is in. Body bytes simply stay
        // in the buffer; the JSON bodies sent here contain no blank line, so they do not count as
        // a second request.
        const auto end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
          pending.erase(0, end + 4);
          ++requests_;
          if (!reply_.empty()) {
            [[maybe_unused]] auto written = ::write(fd, reply_.data(), reply_.size());
            // Takes the close path below, which keeps the promise of "Connection: close" in the
            // replies. A client that follows a redirect therefore has to connect again.
            got = 0;
          }
        }
        // Reached after a reply, when the peer has closed, or on a read error. A silent server
        // skips it after reading a request and holds the connection open.
        if (got <= 0) {
          ::close(fd);
          clients.erase(fd);
        }
      }
    }
    // Clients still waiting for an answer at shutdown are closed here; the destructor closes only
    // the pipe and the listener.
    for (const auto& entry : clients) ::close(entry.first);
  }

  std::string reply_;
  int listener_;
  int stop_[2] = {-1, -1};
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Content-Length 4 matches the body "oops", so the client gets a complete answer, not a broken
// transfer.
constexpr const char* kAnswer500 =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: "
    "close\r\n\r\noops";
// The relative Location resolves to the same server, which answers every path with this reply, so
// following it never ends by itself.
constexpr const char* kRedirectLoop =
    "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: "
    "0\r\nConnection: close\r\n\r\n";

std::string closedUrl() {
  return "http://127.0.0.1:" + std::to_string(closedPort());
}

// Searching backwards from position 0 can match only at index 0, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// One backend process serves all tests of a suite, so its outbox carries over from test to test.
// Tests that count mails must use an address of their own.
class SupabaseHttpClientTest : public LoopTest {
 protected:
  // GoogleTest calls this once per suite, also for the parameterized suites derived from this
  // fixture. Each suite thus starts its own process, and the teardown resets the pointer before
  // the next one.
  static void SetUpTestSuite() { backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  const test::BackendProcess& backend() const { return *backend_; }

  // Leaves method and timeout at their defaults, so any bound seen in a test comes from the client
  // unless the test sets one.
  HttpRequest healthGet(const std::string& base) const {
    HttpRequest request;
    request.url = base + "/auth/v1/health";
    return request;
  }

  // Asks for a sign-in code: a write whose effect the backend's outbox shows.
  HttpRequest codeRequest(const std::string& base, const std::string& email) const {
    HttpRequest request;
    request.method = "POST";
    request.url = base + "/auth/v1/otp";
    request.headers = {{"apikey", backend().publishableKey()}, {"Content-Type", "application/json"}};
    request.body = toJsonText(Json{{"email", email}, {"create_user", true}});
    return request;
  }

  // Asks the backend through a separate inner client, so the count does not depend on the routes
  // under test. The outbox answers with JSON whose number of entries is the number of mails.
  std::size_t mailsTo(const std::string& email) {
    auto inner = createSupabaseInnerClient();
    const GlibString escaped(g_uri_escape_string(email.c_str(), nullptr, false));
    HttpRequest request;
    request.url = backend().url() + "/_test/outbox?to=" + escaped.get();
    const HttpResponse response = run(inner->send(std::move(request)));
    EXPECT_EQ(response.status, 200) << response.body;
    return parseJson(response.body).size();
  }

  static test::BackendProcess* backend_;
};

test::BackendProcess* SupabaseHttpClientTest::backend_ = nullptr;

// How the direct route behaves: a closed port, a server that reads but never replies, the same
// silent server addressed over https, or a server that answers 500.
enum class Direct { refuses, stalls, stallsHandshake, answers500 };

// The defaults describe the usual outcome: the proxy answers 200 and only the direct route ends up
// marked. A row states just what differs from that.
struct RouteCase {
  const char* name;
  Direct direct;
  bool post = false;
  bool directMarkedBefore = false;
  bool proxyRefuses = false;
  // When empty, the client's own bound applies, which the rows put at 12 s for an answer.
  std::optional<Duration> callerTimeout;
  // Virtual time to pass once a stalled direct route has the connection.
  Duration stallFor{0};
  // 0: the request fails.
  int status = 200;
  bool answeredByProxy = true;
  bool directBadAfter = true;
  bool proxyBadAfter = false;
  // A fragment that must occur in exactly one captured log line.
  const char* logged = "";
  // Mails the write caused, when it is a write.
  std::size_t mailsAfter = 0;
};

// A GET may move on after any unreachable error, but a POST only when the failure shows it never
// arrived. So a refused POST is replayed and causes 1 mail, while one that times out after being
// sent fails and causes 0. In the 500 row the direct route is already marked, so the proxy is
// tried first and refuses; the direct route then answers, and even a 500 proves it reachable and
// clears its mark.
const RouteCase kRouteCases[] = {
    {.name = "get_falls_back_to_proxy_when_direct_refuses",
     .direct = Direct::refuses,
     .logged = "Supabase direct unreachable, trying next: Socket error: "},
    {.name = "get_to_a_stalled_direct_goes_to_proxy_after_12_s",
     .direct = Direct::stalls,
     .stallFor = 12s,
     .logged = "Supabase direct unreachable, trying next: HTTP timeout: no answer within 12000 ms"},
    {.name = "get_keeps_the_callers_shorter_bound",
     .direct = Direct::stalls,
     .callerTimeout = 3s,
     .stallFor = 3s,
     .logged = "Supabase direct unreachable, trying next: HTTP timeout: no answer within 3000 ms"},
    {.name = "post_timing_out_after_send_is_not_replayed",
     .direct = Direct::stalls,
     .post = true,
     .callerTimeout = 5s,
     .stallFor = 5s,
     .status = 0,
     .logged = "Supabase direct POST failed after send, not replaying: HTTP timeout: no answer within 5000 ms"},
    {.name = "post_refused_at_connect_is_replayed_on_proxy",
     .direct = Direct::refuses,
     .post = true,
     .logged = "Supabase direct unreachable, trying next: ",
     .mailsAfter = 1},
    {.name = "post_stalled_in_the_handshake_is_replayed_after_the_8_s_connect_bound",
     .direct = Direct::stallsHandshake,
     .post = true,
     .stallFor = 8s,
     .logged = "Supabase direct unreachable, trying next: Socket error: HTTP connection timed out after 8000 ms",
     .mailsAfter = 1},
    {.name = "answer_500_is_returned_and_clears_the_mark",
     .direct = Direct::answers500,
     .directMarkedBefore = true,
     .proxyRefuses = true,
     .status = 500,
     .answeredByProxy = false,
     .directBadAfter = false,
     .proxyBadAfter = true,
     .logged = "Supabase proxy unreachable, trying next: "},
    {.name = "both_routes_refusing_fail_with_the_first_error",
     .direct = Direct::refuses,
     .proxyRefuses = true,
     .status = 0,
     .proxyBadAfter = true,
     .logged = "Supabase direct unreachable, trying next: "},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* out) {
  *out << c.name;
}

class SupabaseRouteFallbackTest : public SupabaseHttpClientTest, public ::testing::WithParamInterface<RouteCase> {};

// Sets up the direct route as the case asks, sends one request through the fallback client, and
// then checks who answered, how both routes are marked, what was logged and whether a write took
// effect.
TEST_P(SupabaseRouteFallbackTest, sends_on_the_route_that_answers) {
  const RouteCase& c = GetParam();
  std::optional<TinyServer> server;
  // This closed port stays in use for the refusing case; the other cases replace it with their
  // server's URL.
  std::string directBase = closedUrl();
  if (c.direct == Direct::stalls || c.direct == Direct::stallsHandshake) server.emplace();
  if (c.direct == Direct::answers500) server.emplace(kAnswer500);
  if (server) directBase = server->url();
  // The silent server never answers the TLS hello either.
  if (c.direct == Direct::stallsHandshake) directBase.replace(0, 4, "https");
  const std::string proxyBase = c.proxyRefuses ? closedUrl() + "/sb" : backend().proxyUrl();
  auto routes = std::make_shared<SupabaseRouteState>(directBase, proxyBase);
  // Has to happen before the send, because the mark is what makes the client start with the proxy.
  if (c.directMarkedBefore) routes->markUnreachable(SupabaseRoute::direct);
  SupabaseFallbackClient client(routes, createSupabaseInnerClient());
  LogCapture log;
  // Case names are unique, so each write has its own address in the shared outbox.
  const std::string email = std::string(c.name) + "@example.com";

  HttpRequest request = c.post ? codeRequest(directBase, email) : healthGet(directBase);
  request.timeout = c.callerTimeout;
  // Starts the request without waiting for it, so the test can move virtual time while it is in
  // flight.
  auto sent = client.send(request).start();
  if (c.direct == Direct::stalls || c.direct == Direct::stallsHandshake) {
    // A plain request is on the wire; a TLS one only has its connection.
    ASSERT_TRUE(runUntil(
        [&] { return server->connections() == 1 && (c.direct != Direct::stalls || server->requests() == 1); }));
    // Pins the bound from both sides. With stallFor at 12 s the request must still be pending at
    // 11,999 ms, and the last millisecond must end it.
    advance(c.stallFor - 1ms);
    EXPECT_FALSE(sent.isCompleted()) << "gave up before its bound";
    advance(1ms);
  }
  if (c.status == 0) {
    EXPECT_TRUE(failureOf(sent));
  } else {
    const HttpResponse response = await(sent);
    EXPECT_EQ(response.status, c.status);
    // The response URL reveals the route: it starts with the base of whichever route answered.
    const std::string expectedBase = c.answeredByProxy ? backend().proxyUrl() : directBase;
    EXPECT_TRUE(startsWith(response.url, expectedBase)) << response.url;
  }
  if (server) {
    // A second connection would mean the direct route was tried again.
    EXPECT_EQ(server->connections(), 1);
  }
  EXPECT_EQ(routes->isBad(SupabaseRoute::direct), c.directBadAfter);
  EXPECT_EQ(routes->isBad(SupabaseRoute::proxy), c.proxyBadAfter);
  // Exactly one match also rules out a repeated attempt. When both routes refuse, the proxy's line
  // has a different text and is not counted.
  EXPECT_EQ(log.linesContaining(c.logged).size(), 1U) << testing::PrintToString(log.lines());
  if (c.post) {
    // The mail count shows the real effect of the write: 0 proves there was no replay, and 1
    // proves the replay arrived just once.
    EXPECT_EQ(mailsTo(email), c.mailsAfter);
  }
}

// The generator uses the case name as the test name, which is why these names hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SupabaseRouteFallbackTest, ::testing::ValuesIn(kRouteCases),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(SupabaseHttpClientTest, refused_connect_is_logged_as_a_connect_failure) {
  auto routes = std::make_shared<SupabaseRouteState>(closedUrl(), closedUrl() + "/sb");
  SupabaseFallbackClient client(routes, createSupabaseInnerClient());
  LogCapture log;
  const std::exception_ptr error = failureOf(client.send(healthGet(routes->directBase())).start());
  // Both routes failed; the caller sees the direct route's error.
  EXPECT_TRUE(SupabaseRouteState::isConnectFailure(error)) << describeError(error);
  // One line per failed route, in the order tried, so the direct route must come first.
  const auto lines = log.linesContaining("unreachable, trying next");
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_NE(lines[0].find("direct"), std::string::npos);
  EXPECT_NE(lines[1].find("proxy"), std::string::npos);
}

TEST_F(SupabaseHttpClientTest, other_hosts_go_to_the_inner_client_unchanged) {
  auto routes = std::make_shared<SupabaseRouteState>(closedUrl(), closedUrl() + "/sb");
  // The mark is a tripwire: if the client took the 200 below for an answer from the direct route,
  // it would clear the mark.
  routes->markUnreachable(SupabaseRoute::direct);
  SupabaseFallbackClient client(routes, createSupabaseInnerClient());
  LogCapture log;
  // Same server, named by another host than the backend's.
  std::string url = backend().url();
  url.replace(url.find("127.0.0.1"), 9, "localhost");
  const HttpRequest request = healthGet(url);

  const HttpResponse response = run(client.send(request));

  EXPECT_EQ(response.status, 200);
  // An unchanged URL shows that the request was not rewritten to the proxy.
  EXPECT_EQ(response.url, request.url);
  EXPECT_TRUE(routes->isBad(SupabaseRoute::direct)) << "a success elsewhere says nothing about the backend's host";
  EXPECT_FALSE(routes->isBad(SupabaseRoute::proxy));
  EXPECT_TRUE(log.linesContaining("Supabase").empty());
}

TEST_F(SupabaseHttpClientTest, closing_aborts_a_request_in_flight_without_marking_the_route) {
  TinyServer stalled;
  auto routes = std::make_shared<SupabaseRouteState>(stalled.url(), backend().proxyUrl());
  SupabaseFallbackClient client(routes, createSupabaseInnerClient());
  auto sent = client.send(healthGet(stalled.url())).start();
  // Waits until the server has read the request, so that close() hits one that is truly in flight.
  ASSERT_TRUE(runUntil([&] { return stalled.requests() == 1; }));

  client.close();
  const std::exception_ptr error = failureOf(sent);

  // An abort is the caller's own doing, so it must count neither as a reason to try the proxy nor
  // as a strike against the direct route.
  EXPECT_FALSE(SupabaseRouteState::isUnreachable(error)) << describeError(error);
  EXPECT_FALSE(routes->isBad(SupabaseRoute::direct));
  // A closed client stays closed: a new send fails with StateError although the backend itself is
  // up.
  EXPECT_THROW(run(client.send(healthGet(backend().url()))), StateError);
}

TEST_F(SupabaseHttpClientTest, redirects_stop_after_five_and_writes_never_follow_them) {
  TinyServer redirecting(kRedirectLoop);
  auto inner = createSupabaseInnerClient();
  const std::exception_ptr error = failureOf(inner->send(healthGet(redirecting.url())).start());
  ASSERT_TRUE(error);
  EXPECT_NE(describeError(error).find("Redirect limit exceeded"), std::string::npos) << describeError(error);
  // The first request plus five followed redirects make 6; the sixth 302 raises the error instead
  // of a seventh request.
  EXPECT_EQ(redirecting.requests(), 6);

  TinyServer redirectingWrites(kRedirectLoop);
  auto routes = std::make_shared<SupabaseRouteState>(redirectingWrites.url(), backend().proxyUrl());
  SupabaseFallbackClient client(routes, createSupabaseInnerClient());
  HttpRequest write = codeRequest(redirectingWrites.url(), "redirected@example.com");
  // Set explicitly to show that a write ignores it: the 302 itself is the result, and the server
  // sees one request.
  write.followRedirects = true;
  const HttpResponse response = run(client.send(write));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(redirectingWrites.requests(), 1);
}

TEST_F(SupabaseHttpClientTest, plain_http_only_reaches_loopback_hosts) {
  struct Case {
    std::string url;
    bool refusedBeforeSending;
  };
  const std::vector<Case> cases = {
      {"http://backend.example.com/auth/v1/health", true},
      {"http://10.0.0.1/auth/v1/health", true},
      {"ftp://127.0.0.1/file", true},
      {"not a url", true},
      {closedUrl() + "/auth/v1/health", false},
      {"http://127.8.9.10:" + std::to_string(closedPort()) + "/auth/v1/health", false},
  };
  auto inner = createSupabaseInnerClient();
  for (const Case& c : cases) {
    HttpRequest request;
    request.url = c.url;
    const std::exception_ptr error = failureOf(inner->send(request).start());
    ASSERT_TRUE(error) << c.url;
    // The error type tells the two stages apart: ArgumentError comes from the check,
    // HttpTransportError from the network.
    EXPECT_EQ(errorAs<ArgumentError>(error) != nullptr, c.refusedBeforeSending) << c.url;
    if (c.refusedBeforeSending) continue;
    const auto* transport = errorAs<HttpTransportError>(error);
    ASSERT_NE(transport, nullptr) << c.url << ": " << describeError(error);
    EXPECT_EQ(transport->failure(), HttpFailure::socket) << c.url << ": " << transport->what();
  }
}

enum class ProbeTarget { refuses, stalls, answers500 };

struct ProbeCase {
  const char* name;
  ProbeTarget target;
  bool directBadAfter;
  bool logsUnreachable;
};

void PrintTo(const ProbeCase& c, std::ostream* out) {
  *out << c.name;
}

class SupabaseProbeTest : public SupabaseHttpClientTest, public ::testing::WithParamInterface<ProbeCase> {};

// Starts a probe on a route whose old mark has run out, then checks the new mark, the log line
// and, after a success, that the old failure is forgotten.
TEST_P(SupabaseProbeTest, marks_the_direct_route_by_whether_it_answers) {
  const ProbeCase& c = GetParam();
  std::optional<TinyServer> server;
  if (c.target == ProbeTarget::stalls) server.emplace();
  if (c.target == ProbeTarget::answers500) server.emplace(kAnswer500);
  const std::string directBase = server ? server->url() : closedUrl();
  auto routes = std::make_shared<SupabaseRouteState>(directBase, backend().proxyUrl());
  // An old failure whose window is over: only a success removes it.
  routes->markUnreachable(SupabaseRoute::direct);
  // Past the window of a single failure, so the direct route is preferred again and the probe
  // really runs instead of ending at once.
  advance(61s);
  SupabaseFallbackClient client(routes, createSupabaseInnerClient());
  LogCapture log;

  auto probe = client.probeDirectReachability();
  // A second call while the probe runs returns the same task, so the server sees no extra request.
  EXPECT_EQ(client.probeDirectReachability(), probe) << "one probe per process";
  if (c.target == ProbeTarget::stalls) {
    ASSERT_TRUE(runUntil([&] { return server->requests() == 1; }));
    // Same two-sided check as for the routes: pending one millisecond before the limit, finished
    // at it.
    advance(SupabaseFallbackClient::kProbeTimeout - 1ms);
    EXPECT_FALSE(probe.isCompleted());
    advance(1ms);
  }
  // Failure is reported through the route mark and the log, so code awaiting the probe needs no
  // error handling.
  EXPECT_NO_THROW(await(probe)) << "the probe never fails";

  EXPECT_EQ(routes->isBad(SupabaseRoute::direct), c.directBadAfter);
  EXPECT_EQ(log.linesContaining("Supabase direct probe unreachable: ").size(), c.logsUnreachable ? 1U : 0U);
  if (!c.directBadAfter) {
    // The success removed the old mark, so a new failure is a first strike.
    routes->markUnreachable(SupabaseRoute::direct);
    // A first strike is over after 60 s, so the route must be usable again at this point.
    advance(60s);
    EXPECT_FALSE(routes->isBad(SupabaseRoute::direct));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupabaseProbeTest,
    ::testing::Values(ProbeCase{"refused_connect_marks_direct_bad", ProbeTarget::refuses, true, true},
                      ProbeCase{"no_answer_within_6_s_marks_direct_bad", ProbeTarget::stalls, true, true},
                      ProbeCase{"any_status_marks_direct_reachable", ProbeTarget::answers500, false, false}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST_F(SupabaseHttpClientTest, probe_does_nothing_while_the_proxy_is_preferred) {
  TinyServer stalled;
  auto routes = std::make_shared<SupabaseRouteState>(stalled.url(), backend().proxyUrl());
  // A fresh mark makes the proxy the preferred route, the state in which the probe has nothing to
  // do.
  routes->markUnreachable(SupabaseRoute::direct);
  SupabaseFallbackClient client(routes, createSupabaseInnerClient());

  auto probe = client.probeDirectReachability();
  // Gives a wrongly started probe the chance to send, so that the zero below means something.
  runUntilIdle();

  EXPECT_TRUE(probe.isCompleted());
  EXPECT_EQ(stalled.requests(), 0);
}

TEST_F(SupabaseHttpClientTest, a_write_waits_for_the_running_probe_and_avoids_the_route_it_marks_bad) {
  TinyServer stalled;
  auto routes = std::make_shared<SupabaseRouteState>(stalled.url(), backend().proxyUrl());
  SupabaseFallbackClient client(routes, createSupabaseInnerClient());
  const std::string email = "after-probe@example.com";

  // The probe must start before the write; the test is about a write that finds one already
  // running.
  auto probe = client.probeDirectReachability();
  auto write = client.send(codeRequest(stalled.url(), email)).start();
  // This one request is the probe's. The write is held back, so it has not reached the server yet.
  ASSERT_TRUE(runUntil([&] { return stalled.requests() == 1; }));
  EXPECT_FALSE(write.isCompleted());
  // Ends the probe and marks the direct route bad, which sends the waiting write to the proxy
  // although its URL names the direct base.
  advance(SupabaseFallbackClient::kProbeTimeout);
  const HttpResponse response = await(write);

  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(startsWith(response.url, backend().proxyUrl())) << response.url;
  EXPECT_EQ(stalled.requests(), 1) << "only the probe reached the direct route";
  EXPECT_EQ(mailsTo(email), 1U);
}

// Unreachable means another route may be tried; connectFailure is the narrower claim that the
// request never arrived, which a write needs before it is replayed. No row has the second without
// the first.
struct ErrorCase {
  const char* name;
  std::exception_ptr error;
  bool unreachable;
  bool connectFailure;
};

// A socket failure as the WebSocket and host connection transports report it.
class OtherSocketError : public AppError {
 public:
  using AppError::AppError;
  // The class is not an HttpTransportError, so this kind is what identifies it as a socket
  // failure.
  std::string_view kind() const noexcept override { return "socket"; }
};

std::exception_ptr transport(HttpFailure failure, const char* message) {
  return std::make_exception_ptr(HttpTransportError(failure, message));
}

// How a WebSocket channel error wraps the failure of its connection.
std::exception_ptr wrapped(std::exception_ptr inner) {
  // The inner error has to be in flight when throw_with_nested runs, because that call captures
  // the current exception as the nested one. The outer catch then turns the pair into a pointer.
  try {
    try {
      std::rethrow_exception(std::move(inner));
    } catch (...) {
      std::throw_with_nested(StateError("WebSocket channel failed"));
    }
  } catch (...) {
    return std::current_exception();
  }
}

TEST(SupabaseRouteErrorsTest, tell_unreachable_routes_and_requests_that_never_arrived) {
  // The kind of error decides first and the text second: a StateError saying "connection refused"
  // matches nothing. Among socket errors, "HTTP connection timed out after 8000 ms" is a connect
  // failure, while a bare "Connection timed out" may come after the send and is not. A wrapped
  // channel error is looked through for unreachable, but never counts as a connect failure, even
  // around a refused socket. A null pointer is neither.
  const std::vector<ErrorCase> cases = {
      {"transport timeout", transport(HttpFailure::timeout, "no answer within 12000 ms"), true, false},
      {"loop timeout", std::make_exception_ptr(TimeoutError("request did not complete")), true, false},
      {"refused", transport(HttpFailure::socket, "Could not connect to 127.0.0.1: Connection refused"), true, true},
      {"host lookup", transport(HttpFailure::socket, "Failed host lookup: 'backend.example'"), true, true},
      {"connect timeout", transport(HttpFailure::socket, "HTTP connection timed out after 8000 ms"), true, true},
      {"broken after send", transport(HttpFailure::socket, "Connection terminated unexpectedly"), true, false},
      {"os timeout after send", transport(HttpFailure::socket, "Connection timed out"), true, false},
      {"tls handshake", transport(HttpFailure::tlsHandshake, "Peer failed to perform TLS handshake"), true, true},
      {"certificate", transport(HttpFailure::certificate, "Unacceptable TLS certificate"), true, true},
      {"aborted", transport(HttpFailure::aborted, "Failed to fetch: Operation was cancelled"), false, false},
      {"client fetch", transport(HttpFailure::client, "TypeError: Failed to fetch"), true, false},
      {"client load", transport(HttpFailure::client, "Load failed"), true, false},
      {"client network", transport(HttpFailure::client, "NetworkError when attempting to fetch resource."), true,
       false},
      {"client other", transport(HttpFailure::client, "Redirect limit exceeded (5 redirects)"), false, false},
      {"other error kind", std::make_exception_ptr(StateError("connection refused")), false, false},
      {"other transport's socket", std::make_exception_ptr(OtherSocketError("Connection refused")), true, true},
      {"other transport's broken socket", std::make_exception_ptr(OtherSocketError("Broken pipe")), true, false},
      {"not an app error", std::make_exception_ptr(std::runtime_error("connection refused")), false, false},
      {"channel over socket", wrapped(transport(HttpFailure::socket, "Connection refused")), true, false},
      {"channel over other", wrapped(std::make_exception_ptr(StateError("bad frame"))), false, false},
      {"channel over a refused socket", wrapped(std::make_exception_ptr(OtherSocketError("Connection refused"))), true,
       false},
      {"none", nullptr, false, false},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(SupabaseRouteState::isUnreachable(c.error), c.unreachable) << c.name;
    EXPECT_EQ(SupabaseRouteState::isConnectFailure(c.error), c.connectFailure) << c.name;
  }
}

// Whatever language GLib words its messages in, a refused connection and a
// failed lookup count as never having reached the server.
TEST(SupabaseTransportErrorsTest, refusals_and_lookups_are_connect_failures_in_any_language) {
  // All three rows get the same German text below, so only the GLib domain and code can separate a
  // refused connection or failed lookup from a broken pipe.
  const struct {
    GQuark domain;
    int code;
    bool connectFailure;
  } cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
      {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, false},
  };
  for (const auto& c : cases) {
    const GErrorPtr error(g_error_new_literal(c.domain, c.code, "Verbindung verweigert"));
    // Passes a borrowed pointer; the GErrorPtr above keeps ownership and frees the error at the
    // end of each round.
    const auto failure = std::make_exception_ptr(transportErrorOf(error.get(), "backend.example"));
    EXPECT_TRUE(SupabaseRouteState::isUnreachable(failure)) << c.code;
    EXPECT_EQ(SupabaseRouteState::isConnectFailure(failure), c.connectFailure) << c.code;
  }
}

}  // namespace
}  // namespace vessa
