#include "state/connection/hosted_relay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/reachable/app_auth_handshake.h"
#include "services/connection/connection_errors.h"
#include "services/reachable/app_auth_connect.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/backend_client/relay_http_client_provider.h"
#include "state/reachable/relay_agent.h"
#include "state/reachable/reachable_listener_provider.h"
#include "../devices/account_devices_fixture.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"

namespace vessa {
namespace {

using test::SshdFixture;

// A key no device of the account lists.
const DeviceKeyPair kStrangerKey = ed25519KeyPairFromSeed(std::string(32, '\x5a'), 7);


// Two computers of one account at the local backend: a host whose listener
// pipes to the sshd fixture, and a client whose device key that sshd lets in.
class HostedRelayTest : public test::AccountComputersTest {
 protected:
  void SetUp() override {
    AccountComputersTest::SetUp();
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<SshdFixture>();
  }

  test::AccountComputer& startRelayComputer(const std::string& label) {
    return startComputer(
        label, DeviceSemantics{label, std::nullopt},
        {relayBaseUrlProvider.overrideWithValue(std::make_shared<const std::string>(backend_.url())),
         localSshPortProvider.overrideWithValue(std::make_shared<const int>(sshd_->port())),
         reachableGuaListerProvider.overrideWithValue(std::make_shared<const ReachableGuaLister>(
             []() -> Task<std::vector<ReachableGua>> { co_return std::vector<ReachableGua>{}; }))});
  }

  // Both signed in and listed to each other; the host's listener lets the
  // client in and the sshd fixture takes the client's device key.
  void signInBoth() {
    signIn(*host_);
    signIn(*client_);
    pull(*client_);
    pull(*host_);
    hostId_ = installationId(*host_);
    clientId_ = installationId(*client_);
    hostKey_ = await(host_->container->read(deviceKeyProvider.future()));
    clientKey_ = await(client_->container->read(deviceKeyProvider.future()));
    std::ofstream(sshd_->directory() / "authorized_keys", std::ios::app) << clientKey_.publicKey << "\n";
  }

  std::shared_ptr<RelayAgent> keepAgent(test::AccountComputer& computer) {
    computer.watches.push_back(computer.container->listen(relayAgentProvider, [](const auto&, const auto&) {}));
    return computer.container->read(relayAgentProvider);
  }

  bool runReal(const std::function<bool()>& done) { return test::runUntilRealTime(loop(), clock(), done); }
  template <class T>
  Future<T> startReal(Task<T> task) {
    auto started = std::move(task).start();
    if (!runReal([&] { return started.isCompleted(); })) ADD_FAILURE() << "the operation never ended";
    return started;
  }
  template <class T>
  T awaitReal(Task<T> task) {
    auto done = startReal(std::move(task));
    if (!done.isCompleted()) throw StateError("the operation never ended");
    return done.value();
  }

  HostedRelayEndpoint clientEndpoint() {
    return HostedRelayEndpoint{backend_.url(), client_->real->currentSession()->accessToken, clientId_};
  }
  AppAuthClientRequest requestFor(const DeviceKeyPair& key) {
    AppAuthClientRequest request;
    request.clientInstallationId = clientId_;
    request.clientKey = key;
    request.targetInstallationId = hostId_;
    request.targetKeyLine = hostKey_.publicKey;
    request.ingress = AppAuthIngress::relay;
    return request;
  }
  // The handshake over a relay connection to the host; its error, if any.
  std::exception_ptr handshakeOver(const DeviceKeyPair& key, std::optional<int>& socket) {
    auto connecting = [](HostedRelayEndpoint endpoint, std::string target,
                         AppAuthClientRequest request) -> Task<int> {
      auto opening = openHostedRelayConnection(std::move(endpoint), std::move(target), {});
      const int fd = co_await std::move(opening);
      auto handshake = authenticateAppAuthSocket(fd, std::move(request), {});
      co_return co_await std::move(handshake);
    };
    auto done = startReal(connecting(clientEndpoint(), hostId_, requestFor(key)));
    if (auto error = done.error()) return error;
    socket = done.value();
    return nullptr;
  }
  // Why the relay ended a connection to `target` that carried nothing.
  std::exception_ptr relayRefusalOf(const std::string& target) {
    auto linking = [](HostedRelayEndpoint endpoint, std::string target) -> Task<void> {
      auto opening = openHostedRelayLink(std::move(endpoint), std::move(target), {});
      HostedRelayLink link = co_await std::move(opening);
      auto ended = link.ended;
      try {
        co_await ended;
      } catch (...) {
        ::close(link.sshEnd);
        throw;
      }
      ::close(link.sshEnd);
    };
    return startReal(linking(clientEndpoint(), target)).error();
  }
  void setRelayPolicy(const std::string& policy) {
    HttpRequest request;
    request.method = "PUT";
    request.url = backend_.url() + "/_test/relay_policy";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = toJsonText(Json{{"policy", policy}});
    ASSERT_EQ(run(createSupabaseInnerClient()->send(std::move(request))).status, 200);
  }

  std::unique_ptr<SshdFixture> sshd_;
  test::AccountComputer* host_ = nullptr;
  test::AccountComputer* client_ = nullptr;
  std::string hostId_;
  std::string clientId_;
  DeviceKeyPair hostKey_;
  DeviceKeyPair clientKey_;
};

TEST_F(HostedRelayTest, a_device_of_the_account_logs_in_through_the_relay_and_a_stranger_key_reaches_no_sshd) {
  host_ = &startRelayComputer("host");
  client_ = &startRelayComputer("client");
  auto signedOutAgent = keepAgent(*host_);
  runUntilIdle();
  EXPECT_FALSE(signedOutAgent->isConnected()) << "no session, no control socket";

  signInBoth();
  auto agent = keepAgent(*host_);
  ASSERT_TRUE(runReal([&] { return agent->isConnected(); })) << "the signed-in host holds the control socket";
  const auto listener = host_->container->read(reachableListenerProvider)->host();
  ASSERT_NE(listener, nullptr);
  ASSERT_TRUE(runUntil([&] { return listener->isAuthorizedInstallation(clientId_); }));

  std::optional<int> socket;
  const auto failure = handshakeOver(clientKey_, socket);
  ASSERT_EQ(failure, nullptr) << describeError(failure);
  ASSERT_TRUE(socket);
  SshSessionConnector connector(HostKeyFiles{client_->dir / "known_hosts", client_->dir / "trusted_hosts"});
  auto handle = awaitReal(connector.connectOverSocket(*socket, sshd_->hostConfig(), clientKey_.privatePem));
  EXPECT_EQ(awaitReal(handle->run("echo through the relay")), "through the relay\n");
  // Far more than one relay frame, so the bytes go out in many.
  EXPECT_EQ(awaitReal(handle->run("head -c 1000000 /dev/zero | tr '\\0' a")), std::string(1000000, 'a'));
  handle->close();
  ASSERT_TRUE(runReal([&] { return handle->done().isCompleted(); }));
  EXPECT_NE(sshd_->log().find("Accepted publickey"), std::string::npos);
  EXPECT_EQ(agent->sessionsHandedOver(), 1U);

  const auto seenBefore = sshd_->connectionsSeen();
  std::optional<int> strangerSocket;
  const auto refused = handshakeOver(kStrangerKey, strangerSocket);
  const auto* admission = errorAs<ReachableAdmissionError>(refused);
  ASSERT_NE(admission, nullptr) << describeError(refused);
  EXPECT_EQ(admission->reason(), AppAuthRefusal::badProof);
  EXPECT_FALSE(strangerSocket);
  EXPECT_EQ(agent->sessionsHandedOver(), 2U) << "the listener, not the agent, refused it";
  EXPECT_EQ(sshd_->connectionsSeen(), seenBefore) << "sshd saw nothing of the refused client";

  run(host_->real->signOut(SignOutScope::local));
  ASSERT_TRUE(runReal([&] { return !agent->isConnected(); })) << "signing out stops the agent";
  EXPECT_FALSE(host_->container->read(relayAgentProvider)->isConnected());
}

TEST_F(HostedRelayTest, the_relays_refusals_reach_the_client_as_their_errors) {
  host_ = &startRelayComputer("host");
  client_ = &startRelayComputer("client");
  // The host is a device of the account, but no agent of it holds a control socket.
  signInBoth();

  struct Case {
    std::string name;
    std::string policy;
    std::optional<int> policyCode;
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases = {
      {"no agent for the target", "ok", std::nullopt, std::nullopt},
      {"relay suspended", "suspended", kRelayCloseSuspended, "service_suspended"},
      {"relay policy unreadable", "unavailable", kRelayClosePolicyUnavailable, "policy_unavailable"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    setRelayPolicy(each.policy);
    const auto error = relayRefusalOf(hostId_);
    ASSERT_NE(error, nullptr);
    if (!each.policyCode) {
      const auto* state = errorAs<StateError>(error);
      ASSERT_NE(state, nullptr) << describeError(error);
      EXPECT_EQ(state->message(), "The host's relay agent is offline");
      continue;
    }
    const auto* policy = errorAs<PolicyDisconnectError>(error);
    ASSERT_NE(policy, nullptr) << describeError(error);
    EXPECT_EQ(policy->closeCode(), *each.policyCode);
    EXPECT_EQ(policy->origin(), std::optional<std::string>("relay"));
    EXPECT_EQ(policy->denyReason(), each.reason);
  }

  setRelayPolicy("ok");
  auto refusedUpgrade = clientEndpoint();
  refusedUpgrade.accessToken = "not-a-token";
  const auto upgradeError = startReal(openHostedRelayConnection(refusedUpgrade, hostId_, {})).error();
  const auto* unauthorised = errorAs<PolicyDisconnectError>(upgradeError);
  ASSERT_NE(unauthorised, nullptr) << describeError(upgradeError);
  EXPECT_EQ(unauthorised->closeCode(), 0);
  EXPECT_EQ(unauthorised->httpStatus(), std::optional<int>(401));
}

TEST_F(HostedRelayTest, the_agent_holds_off_while_the_relay_is_suspended_and_serves_again_once_it_is_back) {
  host_ = &startRelayComputer("host");
  client_ = &startRelayComputer("client");
  signInBoth();
  auto agent = keepAgent(*host_);
  ASSERT_TRUE(runReal([&] { return agent->isConnected(); }));

  // Suspension only meets new sockets; the restart drops the one held (and
  // forgets the policy, so it is set after).
  backend_.restart();
  setRelayPolicy("suspended");
  ASSERT_TRUE(runReal([&] { return !agent->isConnected(); }));
  const auto attempts = agent->controlAttempts();
  ASSERT_TRUE(runReal([&] { return agent->controlAttempts() >= attempts + 2; })) << "the agent keeps trying";
  EXPECT_FALSE(agent->isConnected()) << "every attempt meets the suspension";

  setRelayPolicy("ok");
  ASSERT_TRUE(runReal([&] { return agent->isConnected(); })) << "the agent retries until the relay takes it";
  std::optional<int> socket;
  const auto failure = handshakeOver(clientKey_, socket);
  ASSERT_EQ(failure, nullptr) << describeError(failure);
  ASSERT_TRUE(socket);
  ::close(*socket);
}

TEST(HostedRelayAddressTest, relay_sockets_sit_below_the_relay_url_with_their_query_encoded) {
  struct Case {
    std::string base;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:4000", "ws://127.0.0.1:4000/relay/v1/connect?target=a%2Fb%20c"},
      {"https://relay.example.com/", "wss://relay.example.com/relay/v1/connect?target=a%2Fb%20c"},
      {"https://example.com/sb", "wss://example.com/sb/relay/v1/connect?target=a%2Fb%20c"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(hostedRelaySocketUrl(each.base, "/relay/v1/connect?target=" + relayQueryValue("a/b c")), each.expected)
        << each.base;
  }
  const auto headers = hostedRelayHeaders(HostedRelayEndpoint{"https://relay.example.com", "token-1", "install-1"});
  EXPECT_EQ(headers, (WebSocketHeaders{{"Authorization", "Bearer token-1"}, {"x-vessa-installation-id", "install-1"}}));
}

}  // namespace
}  // namespace vessa
