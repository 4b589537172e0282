#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/devices/device_keys.h"
#include "services/connection/host_connection.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/account_machine_test_connector.h"
#include "state/connection/account_relay_hops.h"
#include "state/connection/connection_fixture.h"
#include "state/device_keys/device_key_providers.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
#include "state/hosts/account_relay_candidates_provider.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"
#include "support/tcp_relay.h"

namespace vessa {
namespace {

constexpr char kMachine[] = "machine-1";
constexpr char kRelay[] = "relay-1";

// A paired machine whose LAN address answers nothing at first, so its
// connection starts on a relaying device of the account (a listener on
// 127.0.0.1 that hops on to the sshd fixture); the machine's presence then
// gains the address the sshd answers on.
class RouteUpgradeTest : public test::ConnectionFixture {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    std::filesystem::create_directories(directory_ / "host-home" / ".vessalink");
    sshd_.emplace(test::SshdOptions{.sessionHome = directory_ / "host-home"});
    std::ofstream(directory_ / "host-home" / ".vessalink" / "host-identity") << kMachine << "\n";
    ConnectionFixture::SetUp();
    const auto key = await(container_->read(deviceKeyProvider.future()));
    test::authorizeOnFixture(*sshd_, key.publicKey);
    relay_ = std::make_unique<ReachableListenerHost>(kRelay, relayKey_, [] { return 1; });
    relay_->start();
    const auto own = await(database()->installationId());
    relay_->setAuthorizedInstallations({{own, key.publicKey}});
    relay_->setRelayHopRouter([port = sshd_->port()](const std::string&, const std::string& target) {
      return target == kMachine ? RelayHopRoute{{"127.0.0.1"}, port, std::nullopt}
                                : RelayHopRoute{{}, 22, "RELAY_TARGET_UNAUTHORIZED"};
    });
    users_.add(AuthUser{"user-1"});
    listMachineAt("127.0.0.2");
    // The user opened the machine, as the frame does for the host it shows.
    activation_ = container_->listen(relayUsageActivationProvider, [](const auto&, const auto&) {});
    runUntilIdle();
    container_->read(relayUsageActivationProvider.notifier())->activate(kMachine);
  }

  void TearDown() override {
    if (!sshd_) return;
    if (container_) manager()->disposeAll();
    ConnectionFixture::TearDown();
    relay_.reset();
  }

  std::vector<ProviderOverride> extraOverrides() override {
    return {accountRelayCandidatesProvider.overrideWith([this](Ref, const std::string& target) {
      std::vector<AccountRelayCandidate> candidates;
      if (target == kMachine && relay_) {
        const int port = front_ ? front_->port() : *relay_->port();
        ReachableEndpoint ingress{"127.0.0.1", port, "app_auth_tcp_v1", "user_relay",
                                  ReachableEndpointSource::presenceGua, relay_->epoch()};
        candidates.push_back(AccountRelayCandidate{kRelay, kMachine, ingress, Duration::zero()});
      }
      return std::make_shared<const std::vector<AccountRelayCandidate>>(std::move(candidates));
    })};
  }

  // sshd listens on 127.0.0.1 alone: any other loopback address refuses.
  void listMachineAt(const std::string& address) {
    machines_.add({AccountHost{.name = "Studio", .sshUsername = sshd_->user(), .lanIps = {address},
                               .sshPort = sshd_->port(), .id = kMachine, .canHost = true, .presenceOnline = true},
                   AccountHost{.name = "Beta", .id = kRelay, .publicKey = relayKey_.publicKey, .canHost = true}});
  }

  bool within(const std::function<bool()>& done, int seconds = 30) {
    return test::runUntilRealTime(loop(), clock(), done, std::chrono::seconds(seconds));
  }
  static bool on(const std::shared_ptr<HostConnection>& connection, ConnectionChannel channel) {
    return connection->currentState().phase == ConnPhase::connected && connection->channel().value() == channel;
  }

  std::optional<test::SshdFixture> sshd_;
  DeviceKeyPair relayKey_ = generateEd25519KeyPair();
  std::unique_ptr<ReachableListenerHost> relay_;
  // In front of the relay's listener when a test cuts the way to it.
  std::unique_ptr<test::TcpRelay> front_;
  ProviderSubscription activation_;
};

TEST_F(RouteUpgradeTest, a_relayed_connection_moves_to_the_lan_once_its_presence_has_an_address_that_answers) {
  auto keepName = container_->listen(accountRelayHopNameProvider(kMachine), [](const auto&, const auto&) {});
  auto studio = connection(kMachine);
  ASSERT_TRUE(within([&] { return on(studio, ConnectionChannel::userRelay); }))
      << container_->read(connectionDiagnosticsLogProvider)->exportText();
  EXPECT_EQ(*container_->read(accountRelayHopNameProvider(kMachine)), std::optional<std::string>("Beta"));
  const auto relayed = studio->currentHandle();
  EXPECT_EQ(run(relayed->run("echo relayed")), "relayed\n");

  // A stream in use keeps the route: the presence change finds it busy.
  auto* session = dynamic_cast<SshSessionHandle*>(relayed.get());
  ASSERT_NE(session, nullptr);
  auto release = session->retainActiveStream();
  listMachineAt("127.0.0.1");
  EXPECT_FALSE(within([&] { return on(studio, ConnectionChannel::lan); }, 3));
  EXPECT_EQ(studio->currentHandle(), relayed);

  // Released, the next presence change moves it well before the 60 s round.
  release();
  listMachineAt("127.0.0.3");
  listMachineAt("127.0.0.1");
  ASSERT_TRUE(within([&] { return on(studio, ConnectionChannel::lan); }, 30));
  EXPECT_NE(studio->currentHandle(), relayed);
  EXPECT_EQ(run(studio->currentHandle()->run("echo moved")), "moved\n");
  EXPECT_TRUE(container_->read(accountRelayHopLabelsProvider)->empty()) << "no hop is in use after the move";
}

TEST_F(RouteUpgradeTest, a_relayed_connection_whose_way_to_the_relay_is_cut_or_goes_silent_reconnects) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "cut");
    front_ = std::make_unique<test::TcpRelay>(*relay_->port());
    auto studio = connection(kMachine);
    ASSERT_TRUE(within([&] { return on(studio, ConnectionChannel::userRelay); }));
    const auto relayed = studio->currentHandle();
    // Work in flight on the link, as an open chat keeps.
    auto pending = relayed->run("sleep 1; echo late");
    if (silent) {
      front_->stall();
      // As a view does whose command timed out: the link is given up.
      within([] { return false; }, 2);
      relayed->close();
    } else {
      EXPECT_GE(front_->sever(), 1U);
    }
    EXPECT_TRUE(within([&] { return studio->currentState().phase != ConnPhase::connected; }, 60))
        << "the connection still counts its dead link as connected";
    manager()->disposeAll();
    front_.reset();
  }
}

}  // namespace
}  // namespace vessa
