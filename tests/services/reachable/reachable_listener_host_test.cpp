#include "services/reachable/reachable_listener_host.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/base/errors.h"
#include "domain/reachable/app_auth_handshake.h"
#include "services/reachable/app_auth_connect.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::SshdFixture;

const DeviceKeyPair kHostKey = ed25519KeyPairFromSeed(std::string(32, '\x11'), 1);
const DeviceKeyPair kOtherDeviceKey = ed25519KeyPairFromSeed(std::string(32, '\x22'), 2);
const std::string kHostId = "host-1";
const std::string kClientId = "client-1";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sshd fixture's authorised key as a device key: whatever reaches sshd
// through the listener logs in with it.
DeviceKeyPair deviceKeyOf(const SshdFixture& sshd) {
  auto publicLine = readFile(sshd.privateKeyPath().string() + ".pub");
  while (!publicLine.empty() && (publicLine.back() == '\n' || publicLine.back() == '\r')) publicLine.pop_back();
  return DeviceKeyPair{sshd.privateKey(), publicLine};
}

// A private-range port nothing listens on now, above the system's ephemeral
// range so that no outgoing connection of another test takes it meanwhile.
int freePrivatePort() {
  for (int port = 61000; port <= kReachableListenerLastPort; ++port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (free) return port;
  }
  throw std::runtime_error("no free private-range port");
}

// Sets the listener port variable for one test and puts the old value back.
class PortSetting {
 public:
  explicit PortSetting(const char* value) {
    if (const char* old = std::getenv(kName)) previous_ = old;
    if (value != nullptr) {
      setenv(kName, value, 1);
    } else {
      unsetenv(kName);
    }
  }
  ~PortSetting() {
    if (previous_) {
      setenv(kName, previous_->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "VESSALINK_REACHABLE_LISTENER_PORT";
  std::optional<std::string> previous_;
};

// A plain TCP client of the listener that writes frames by hand, from a
// chosen loopback source address.
class RawClient {
 public:
  RawClient(int port, const std::string& source = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) throw std::runtime_error("bind");
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) throw std::runtime_error("connect");
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(const std::string& bytes) const {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Takes what arrived so far; true once the listener ended the stream.
  bool drain() {
    char buffer[4096];
    while (true) {
      const auto count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (count > 0) {
        received_.append(buffer, static_cast<std::size_t>(count));
        continue;
      }
      if (count == 0) return true;
      return errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }
  // The next frame that arrived whole, taken off what was received.
  std::optional<std::string> frame() {
    AppAuthFrameDecoder decoder;
    decoder.feed(received_);
    auto text = decoder.next();
    if (text) received_.erase(0, 4 + text->size());
    return text;
  }
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
};

class ReachableListenerTest : public test::LoopTest {
 protected:
  bool runReal(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }
  template <class T>
  T awaitReal(Task<T> task) {
    auto result = std::move(task).start();
    if (!runReal([&] { return result.isCompleted(); })) throw StateError("the operation never ended");
    return result.value();
  }
  template <class Error, class T>
  std::optional<Error> refusalOf(Task<T> task) {
    try {
      (void)awaitReal(std::move(task));
    } catch (const Error& error) {
      return error;
    }
    return std::nullopt;
  }

  std::unique_ptr<ReachableListenerHost> startListener(int sshPort, Duration handshakeLimit = seconds(10)) {
    auto listener = std::make_unique<ReachableListenerHost>(
        kHostId, kHostKey, [sshPort] { return sshPort; }, handshakeLimit);
    listener->start();
    return listener;
  }

  AppAuthClientRequest requestFor(const ReachableListenerHost& listener, const DeviceKeyPair& clientKey) const {
    AppAuthClientRequest request;
    request.clientInstallationId = kClientId;
    request.clientKey = clientKey;
    request.targetInstallationId = kHostId;
    request.targetKeyLine = kHostKey.publicKey;
    request.listenerEpoch = *listener.epoch();
    return request;
  }

  Task<int> dial(const ReachableListenerHost& listener, AppAuthClientRequest request,
                 std::string address = "127.0.0.1") {
    return connectAppAuthTcpEndpoint(std::move(address), *listener.port(), std::move(request), {});
  }

  // The next frame the listener sends `client`; none when it ends the
  // stream first or nothing comes within `limit`.
  std::optional<std::string> nextFrame(RawClient& client, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<std::string> frame;
    runReal(
        [&] {
          const bool ended = client.drain();
          frame = client.frame();
          return frame || ended;
        },
        limit);
    return frame;
  }

  // Whether the listener ends the stream of `client` within `limit`.
  bool closesWithin(RawClient& client, std::chrono::milliseconds limit) {
    return runReal([&] { return client.drain(); }, limit);
  }

  test::TempDir dir_;
};

TEST_F(ReachableListenerTest, an_authorised_device_logs_in_to_ssh_through_the_listener_on_both_stacks) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  SshdFixture sshd;
  const auto clientKey = deviceKeyOf(sshd);
  auto listener = startListener(sshd.port());
  listener->setAuthorizedInstallations({{kClientId, clientKey.publicKey}});
  EXPECT_TRUE(listener->isAuthorizedInstallation(kClientId));
  SshSessionConnector connector(HostKeyFiles{dir_ / "known_hosts", dir_ / "trusted_hosts"});

  for (const std::string address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    const int socket = awaitReal(dial(*listener, requestFor(*listener, clientKey), address));
    auto handle = awaitReal(connector.connectOverSocket(socket, sshd.hostConfig(), clientKey.privatePem));
    EXPECT_EQ(awaitReal(handle->run("echo through the listener")), "through the listener\n");
    handle->close();
    ASSERT_TRUE(runReal([&] { return handle->done().isCompleted(); }));
  }
  EXPECT_NE(sshd.log().find("Accepted publickey"), std::string::npos);
}

TEST_F(ReachableListenerTest, a_device_without_its_listed_key_is_refused_and_sshd_sees_nothing) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  SshdFixture sshd;
  const auto clientKey = deviceKeyOf(sshd);
  auto listener = startListener(sshd.port());
  struct RefusalCase {
    std::string name;
    std::string clientId;
    AuthorizedInstallations authorized;
    AppAuthRefusal reason;
  };
  const std::vector<RefusalCase> cases = {
      {"installation outside the account", "client-9", {{kClientId, clientKey.publicKey}},
       AppAuthRefusal::unauthorized},
      {"listed installation, other key listed", kClientId, {{kClientId, kOtherDeviceKey.publicKey}},
       AppAuthRefusal::badProof},
  };
  const auto seenBefore = sshd.connectionsSeen();
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    listener->setAuthorizedInstallations(each.authorized);
    auto request = requestFor(*listener, clientKey);
    request.clientInstallationId = each.clientId;
    const auto refused = refusalOf<ReachableAdmissionError>(dial(*listener, request));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason(), each.reason);
  }
  EXPECT_FALSE(listener->isAuthorizedInstallation("client-9"));
  EXPECT_EQ(sshd.connectionsSeen(), seenBefore);
}

TEST_F(ReachableListenerTest, an_auth_recorded_on_one_connection_fails_on_another) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  SshdFixture sshd;
  const auto clientKey = deviceKeyOf(sshd);
  auto listener = startListener(sshd.port());
  listener->setAuthorizedInstallations({{kClientId, clientKey.publicKey}});
  const AppAuthClientView view{kClientId, kHostId, *listener->epoch(), kHostKey.publicKey, AppAuthIngress::tcp,
                               randomBase64Url(kAppAuthNonceBytes), {}, {}};

  RawClient first(*listener->port());
  first.send(encodeAppAuthHello(appAuthHelloFor(view)));
  const auto challengeText = nextFrame(first);
  ASSERT_TRUE(challengeText);
  const auto challenge = std::get<AppAuthChallenge>(parseAppAuthHostReply(*challengeText));
  ASSERT_EQ(checkAppAuthChallenge(challenge, view), std::nullopt);
  const auto recorded = encodeAppAuthResponse(appAuthResponseFor(challenge, view, clientKey));
  first.send(recorded);
  const auto verdict = nextFrame(first);
  ASSERT_TRUE(verdict);
  EXPECT_TRUE(parseAppAuthVerdict(*verdict).accepted());

  // The same hello and the recorded auth: the host's fresh nonce differs.
  RawClient second(*listener->port());
  second.send(encodeAppAuthHello(appAuthHelloFor(view)));
  const auto secondChallenge = nextFrame(second);
  ASSERT_TRUE(secondChallenge);
  EXPECT_NE(std::get<AppAuthChallenge>(parseAppAuthHostReply(*secondChallenge)).hostNonce, challenge.hostNonce);
  second.send(recorded);
  const auto replayVerdict = nextFrame(second);
  ASSERT_TRUE(replayVerdict);
  EXPECT_EQ(parseAppAuthVerdict(*replayVerdict), AppAuthVerdict{AppAuthRefusal::badProof});
  EXPECT_TRUE(closesWithin(second, std::chrono::seconds(5)));
}

TEST_F(ReachableListenerTest, an_epoch_of_the_previous_start_is_refused_as_stale) {
  const auto clientKey = ed25519KeyPairFromSeed(std::string(32, '\x33'), 3);
  auto listener = startListener(1);
  listener->setAuthorizedInstallations({{kClientId, clientKey.publicKey}});
  const auto previous = requestFor(*listener, clientKey);
  listener->stop();
  EXPECT_FALSE(listener->isRunning());
  EXPECT_EQ(listener->epoch(), std::nullopt);
  listener->start();
  EXPECT_NE(listener->epoch(), previous.listenerEpoch);
  const auto refused = refusalOf<ReachableAdmissionError>(dial(*listener, previous));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason(), AppAuthRefusal::staleEpoch);
}

TEST_F(ReachableListenerTest, a_client_that_breaks_the_frame_rules_is_closed_without_an_answer) {
  auto hello = parseJson(encodeAppAuthHello(AppAuthHello{kClientId, kHostId, "", randomBase64Url(kAppAuthNonceBytes),
                                                         {}, {}})
                             .substr(4));
  hello["extra"] = true;
  struct RuleCase {
    std::string name;
    std::string sent;
    Duration handshakeLimit;
  };
  const std::vector<RuleCase> cases = {
      {"frame longer than 16384 bytes", std::string("\0\0\x40\x01", 4) + std::string(100, 'x'), seconds(10)},
      {"frame of length 0", std::string("\0\0\0\0", 4), seconds(10)},
      {"hello with an extra key", encodeAppAuthFrame(hello), seconds(10)},
      {"no hello within the handshake limit", "", milliseconds(300)},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    auto listener = startListener(1, each.handshakeLimit);
    listener->setAuthorizedInstallations({{kClientId, kOtherDeviceKey.publicKey}});
    RawClient client(*listener->port());
    if (!each.sent.empty()) client.send(each.sent);
    // Well inside the 10 s limit of the cases that send something.
    EXPECT_TRUE(closesWithin(client, std::chrono::seconds(5)));
    EXPECT_EQ(client.received(), "");
  }
}

TEST_F(ReachableListenerTest, connections_past_the_unauthenticated_limits_are_closed_at_once) {
  auto listener = startListener(1);
  listener->setAuthorizedInstallations({{kClientId, kOtherDeviceKey.publicKey}});
  const int port = *listener->port();
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 4; ++i) waiting.push_back(std::make_unique<RawClient>(port, "127.0.0.1"));
  RawClient fifthFromOneAddress(port, "127.0.0.1");
  EXPECT_TRUE(closesWithin(fifthFromOneAddress, std::chrono::seconds(5)));
  for (const std::string source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    for (int i = 0; i < 4; ++i) waiting.push_back(std::make_unique<RawClient>(port, source));
  }
  RawClient seventeenth(port, "127.0.0.5");
  EXPECT_TRUE(closesWithin(seventeenth, std::chrono::seconds(5)));
  EXPECT_FALSE(closesWithin(*waiting.back(), std::chrono::milliseconds(200)));
  for (auto& each : waiting) EXPECT_FALSE(each->drain());

  // One of them leaving makes room: the next is heard and answered, once
  // the listener has read that one's end.
  waiting.erase(waiting.begin());
  bool heard = false;
  for (int attempt = 0; attempt < 20 && !heard; ++attempt) {
    runReal([] { return false; }, std::chrono::milliseconds(50));
    RawClient next(port, "127.0.0.5");
    next.send(encodeAppAuthHello(AppAuthHello{"client-9", kHostId, "", randomBase64Url(kAppAuthNonceBytes), {}, {}}));
    const auto answer = nextFrame(next, std::chrono::seconds(5));
    heard = answer && parseAppAuthVerdict(*answer) == AppAuthVerdict{AppAuthRefusal::unauthorized};
  }
  EXPECT_TRUE(heard);
}

TEST_F(ReachableListenerTest, the_port_setting_counts_only_inside_the_private_range) {
  struct PortCase {
    const char* setting;
    std::optional<int> port;
  };
  // A fixed port of the range is only had while it is free.
  const int free = freePrivatePort();
  const std::string inRange = std::to_string(free);
  for (const auto& each : std::vector<PortCase>{{inRange.c_str(), free}, {"8080", std::nullopt}, {"65536", std::nullopt},
                                                {"5e4", std::nullopt}, {nullptr, std::nullopt}}) {
    SCOPED_TRACE(each.setting ? each.setting : "unset");
    PortSetting setting(each.setting);
    auto listener = startListener(1);
    ASSERT_TRUE(listener->port());
    if (each.port) {
      EXPECT_EQ(*listener->port(), *each.port);
    } else {
      EXPECT_GE(*listener->port(), kReachableListenerFirstPort);
      EXPECT_LE(*listener->port(), kReachableListenerLastPort);
    }
    // Every start has its own epoch, even on the same port.
    const auto epoch = *listener->epoch();
    listener->stop();
    listener->start();
    EXPECT_NE(*listener->epoch(), epoch);
    if (each.port) {
      EXPECT_EQ(*listener->port(), *each.port);
    }
  }
}

}  // namespace
}  // namespace vessa

namespace vessa {
namespace {

const std::string kTargetId = "target-1";

// A TCP port on 127.0.0.1 that refuses: bound, never listening.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class RelayHopTest : public ReachableListenerTest {
 protected:
  AppAuthClientRequest hopRequest(const ReachableListenerHost& listener, const DeviceKeyPair& clientKey,
                                  std::string target = kTargetId) const {
    auto request = requestFor(listener, clientKey);
    request.relayTargetInstallationId = std::move(target);
    return request;
  }
  // What the router was asked, in order.
  std::vector<std::pair<std::string, std::string>> asked_;
  RelayHopRouter routerTo(RelayHopRoute route) {
    return [this, route](const std::string& client, const std::string& target) {
      asked_.emplace_back(client, target);
      return route;
    };
  }
};

// The relaying computer's own sshd is not the target: the target's sshd at
// the address the router gives is, and the client logs in there end to end.
TEST_F(RelayHopTest, an_admitted_client_reaches_the_target_s_ssh_server_at_the_router_s_addresses) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  SshdFixture relaySshd;
  SshdFixture targetSshd;
  const auto clientKey = deviceKeyOf(targetSshd);
  auto listener = startListener(relaySshd.port());
  listener->setAuthorizedInstallations({{kClientId, clientKey.publicKey}});
  // Both stacks at once: the one that answers first wins.
  listener->setRelayHopRouter(routerTo(RelayHopRoute{{"127.0.0.1", "::1"}, targetSshd.port(), std::nullopt}));
  SshSessionConnector connector(HostKeyFiles{dir_ / "known_hosts", dir_ / "trusted_hosts"});
  const auto relaySeen = relaySshd.connectionsSeen();

  const int socket = awaitReal(dial(*listener, hopRequest(*listener, clientKey)));
  EXPECT_EQ(listener->relayHops(), 1U);
  auto handle = awaitReal(connector.connectOverSocket(socket, targetSshd.hostConfig(), clientKey.privatePem));
  EXPECT_EQ(awaitReal(handle->run("echo through the hop")), "through the hop\n");
  handle->close();
  ASSERT_TRUE(runReal([&] { return handle->done().isCompleted(); }));
  ASSERT_TRUE(runReal([&] { return listener->relayHops() == 0; })) << "an ended hop no longer counts";
  EXPECT_EQ(asked_, (std::vector<std::pair<std::string, std::string>>{{kClientId, kTargetId}}));
  EXPECT_NE(targetSshd.log().find("Accepted publickey"), std::string::npos);
  EXPECT_EQ(relaySshd.connectionsSeen(), relaySeen) << "the relay's own SSH server is not the target";
}

TEST_F(RelayHopTest, a_hop_the_relay_will_not_or_cannot_make_is_refused_with_its_code) {
  const auto clientKey = ed25519KeyPairFromSeed(std::string(32, '\x44'), 4);
  ClosedPort closed;
  struct Case {
    std::string name;
    std::optional<RelayHopRoute> route;  // none: no router
    std::string target;
    std::string code;
    bool routerAsked;
  };
  const std::vector<Case> cases = {
      {"no relay capability", std::nullopt, kTargetId, "RELAY_TARGET_UNAUTHORIZED", false},
      {"the relay itself", RelayHopRoute{{"127.0.0.1"}, 22, std::nullopt}, kHostId, "RELAY_LOOP_FORBIDDEN", false},
      {"the client itself", RelayHopRoute{{"127.0.0.1"}, 22, std::nullopt}, kClientId, "RELAY_LOOP_FORBIDDEN", false},
      {"not a computer of the account", RelayHopRoute{{}, 22, "RELAY_TARGET_UNAUTHORIZED"}, kTargetId,
       "RELAY_TARGET_UNAUTHORIZED", true},
      {"no address known", RelayHopRoute{{}, 22, std::nullopt}, kTargetId, "RELAY_NO_DIRECT_ROUTE", true},
      {"its SSH port closed", RelayHopRoute{{"127.0.0.1"}, closed.port(), std::nullopt}, kTargetId,
       "RELAY_DOWNSTREAM_REFUSED", true},
  };
  auto listener = startListener(1);
  listener->setAuthorizedInstallations({{kClientId, clientKey.publicKey}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked_.clear();
    listener->setRelayHopRouter(c.route ? routerTo(*c.route) : RelayHopRouter{});
    const auto refused = refusalOf<ReachableRelayRejected>(dial(*listener, hopRequest(*listener, clientKey, c.target)));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), c.code);
    EXPECT_EQ(asked_.size(), c.routerAsked ? 1U : 0U);
    EXPECT_TRUE(runReal([&] { return listener->relayHops() == 0; }));
  }
}

// A target whose accept queue is full: its kernel drops the hop's SYN, as
// a silent port does, and the dial gives up at its limit.
TEST_F(RelayHopTest, a_target_that_never_answers_is_refused_as_a_downstream_timeout) {
  const auto clientKey = ed25519KeyPairFromSeed(std::string(32, '\x45'), 5);
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 0), 0);
  socklen_t size = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
  const int port = ntohs(address.sin_port);
  // Fill the queue with connections nobody accepts.
  std::vector<int> queued;
  for (int i = 0; i < 2; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    queued.push_back(fd);
  }
  auto listener = startListener(1);
  listener->setAuthorizedInstallations({{kClientId, clientKey.publicKey}});
  listener->setRelayHopRouter(routerTo(RelayHopRoute{{"127.0.0.1"}, port, std::nullopt}));
  auto request = hopRequest(*listener, clientKey);
  request.limit = seconds(15);
  const auto refused = refusalOf<ReachableRelayRejected>(dial(*listener, request));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code(), "RELAY_DOWNSTREAM_TIMEOUT");
  for (int fd : queued) ::close(fd);
  ::close(silent);
}

TEST_F(RelayHopTest, a_client_past_its_hops_in_flight_is_refused_busy) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  SshdFixture targetSshd;
  const auto clientKey = deviceKeyOf(targetSshd);
  const auto otherKey = ed25519KeyPairFromSeed(std::string(32, '\x46'), 6);
  auto listener = startListener(1);
  listener->setAuthorizedInstallations({{kClientId, clientKey.publicKey}, {"client-2", otherKey.publicKey}});
  listener->setRelayHopRouter(routerTo(RelayHopRoute{{"127.0.0.1"}, targetSshd.port(), std::nullopt}));
  std::vector<int> held;
  for (std::size_t i = 0; i < kRelayHopsPerClient; ++i) held.push_back(awaitReal(dial(*listener, hopRequest(*listener, clientKey))));
  EXPECT_EQ(listener->relayHops(), kRelayHopsPerClient);
  const auto refused = refusalOf<ReachableRelayRejected>(dial(*listener, hopRequest(*listener, clientKey)));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code(), "RELAY_BUSY");
  // Another client still gets its hop.
  auto other = hopRequest(*listener, otherKey);
  other.clientInstallationId = "client-2";
  held.push_back(awaitReal(dial(*listener, other)));
  for (int fd : held) ::close(fd);
  EXPECT_TRUE(runReal([&] { return listener->relayHops() == 0; }));
}

}  // namespace
}  // namespace vessa

namespace vessa {
namespace {

// A connection the hosted relay carried: the client proves itself for the
// ingress it came by, and one that claims another is refused.
TEST_F(ReachableListenerTest, a_connection_handed_over_by_the_relay_is_admitted_under_its_own_ingress) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  SshdFixture sshd;
  const auto clientKey = deviceKeyOf(sshd);
  auto listener = startListener(sshd.port());
  listener->setAuthorizedInstallations({{kClientId, clientKey.publicKey}});
  SshSessionConnector connector(HostKeyFiles{dir_ / "known_hosts", dir_ / "trusted_hosts"});
  struct Case {
    AppAuthIngress claimed;
    bool admitted;
  };
  for (const auto& c : {Case{AppAuthIngress::relay, true}, Case{AppAuthIngress::tcp, false}}) {
    SCOPED_TRACE(std::string(appAuthIngressName(c.claimed)));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    listener->acceptConnection(pair[0], AppAuthIngress::relay, "relay");
    auto request = requestFor(*listener, clientKey);
    request.ingress = c.claimed;
    if (!c.admitted) {
      const auto refused = refusalOf<ReachableAdmissionError>(authenticateAppAuthSocket(pair[1], request, {}));
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->reason(), AppAuthRefusal::badProof);
      continue;
    }
    const int socket = awaitReal(authenticateAppAuthSocket(pair[1], request, {}));
    auto handle = awaitReal(connector.connectOverSocket(socket, sshd.hostConfig(), clientKey.privatePem));
    EXPECT_EQ(awaitReal(handle->run("echo relayed")), "relayed\n");
    handle->close();
    ASSERT_TRUE(runReal([&] { return handle->done().isCompleted(); }));
  }
  listener->stop();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_THROW(listener->acceptConnection(pair[0], AppAuthIngress::relay, "relay"), StateError);
  ::close(pair[1]);
}

}  // namespace
}  // namespace vessa

namespace vessa {
namespace {

// A TCP port on 127.0.0.1 that takes connections into its backlog and never
// serves them: enough for the listener to pipe an admitted client to.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The listener's limit of handshakes under way from one source.
constexpr std::size_t kHandshakesPerSource = 4;

// What the options of one handed-over connection were told.
struct IngressCalls {
  std::vector<std::string> hellos;
  int authenticated = 0;
  int ended = 0;
};

ListenerIngressOptions optionsTelling(IngressCalls& calls, std::string epoch, bool helloThrows = false) {
  ListenerIngressOptions options;
  options.epoch = std::move(epoch);
  options.onHello = [&calls, helloThrows](const AppAuthHello& hello) {
    calls.hellos.push_back(hello.datagramConnectionId.value_or(""));
    if (helloThrows) throw StateError("Video datagram connection ID already registered");
  };
  options.onAuthenticated = [&calls] { ++calls.authenticated; };
  options.onEnded = [&calls] { ++calls.ended; };
  return options;
}

TEST_F(ReachableListenerTest, a_handed_over_connection_binds_its_own_epoch_and_tells_each_stage_once) {
  const auto clientKey = ed25519KeyPairFromSeed(std::string(32, '\x47'), 7);
  SilentServer ssh;
  auto listener = startListener(ssh.port());
  listener->setAuthorizedInstallations({{kClientId, clientKey.publicKey}});
  const std::string endpointEpoch = randomBase64Url();
  enum class Outcome { admitted, refusedStale, closed };
  struct Case {
    std::string name;
    std::string dialledEpoch;
    bool helloThrows;
    Outcome outcome;
    std::vector<std::string> hellos;
    int authenticated;
  };
  const std::vector<Case> cases = {
      {"the endpoint's epoch", endpointEpoch, false, Outcome::admitted, {"viewer-3"}, 1},
      {"the TCP listener's own epoch", *listener->epoch(), false, Outcome::refusedStale, {}, 0},
      {"a hello its callback rejects", endpointEpoch, true, Outcome::closed, {"viewer-3"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IngressCalls calls;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    listener->acceptConnection(pair[0], AppAuthIngress::iroh, "iroh:node-1",
                               optionsTelling(calls, endpointEpoch, c.helloThrows));
    auto request = requestFor(*listener, clientKey);
    request.listenerEpoch = c.dialledEpoch;
    request.ingress = AppAuthIngress::iroh;
    request.datagramConnectionId = "viewer-3";
    auto handshake = authenticateAppAuthSocket(pair[1], request, {}).start();
    ASSERT_TRUE(runReal([&] { return handshake.isCompleted(); }));
    switch (c.outcome) {
      case Outcome::admitted:
        ASSERT_FALSE(handshake.hasError()) << describeError(handshake.error());
        EXPECT_EQ(calls.ended, 0) << "piped until one side ends";
        ::close(handshake.value());
        break;
      case Outcome::refusedStale: {
        ASSERT_TRUE(handshake.hasError());
        const auto error = handshake.error();
        const auto* refused = errorAs<ReachableAdmissionError>(error);
        ASSERT_NE(refused, nullptr) << describeError(error);
        EXPECT_EQ(refused->reason(), AppAuthRefusal::staleEpoch);
        break;
      }
      case Outcome::closed: {
        ASSERT_TRUE(handshake.hasError());
        const auto error = handshake.error();
        EXPECT_EQ(errorAs<ReachableAdmissionError>(error), nullptr) << "closed without a verdict: " << describeError(error);
        break;
      }
    }
    EXPECT_TRUE(runReal([&] { return calls.ended > 0; }));
    EXPECT_EQ(calls.ended, 1);
    EXPECT_EQ(calls.hellos, c.hellos);
    EXPECT_EQ(calls.authenticated, c.authenticated);
  }
}

TEST_F(ReachableListenerTest, a_handed_over_connection_is_told_its_end_when_refused_at_once_or_when_the_listener_stops) {
  auto listener = startListener(1);
  std::vector<IngressCalls> calls(kHandshakesPerSource + 1);
  std::vector<int> clientEnds;
  for (auto& each : calls) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    listener->acceptConnection(pair[0], AppAuthIngress::iroh, "iroh:node-1", optionsTelling(each, randomBase64Url()));
    clientEnds.push_back(pair[1]);
  }
  for (std::size_t i = 0; i < kHandshakesPerSource; ++i) {
    EXPECT_EQ(calls[i].ended, 0) << i << ": waiting for its hello";
  }
  EXPECT_EQ(calls.back().ended, 1) << "the fifth from one source is refused, and told so at once";

  listener->stop();
  for (const auto& each : calls) {
    EXPECT_EQ(each.ended, 1);
    EXPECT_TRUE(each.hellos.empty());
  }
  for (int fd : clientEnds) ::close(fd);
}

}  // namespace
}  // namespace vessa
