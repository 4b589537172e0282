// The host's QUIC endpoint beside a signed-in user's listener, on the
// transport library the program ships: announced to the account's other
// devices while it runs, withdrawn while the app is detached, and started
// anew (another node, another epoch) when it comes back.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "state/app_core/app_visibility.h"
#include "state/diagnostics/host_connection_health.h"
#include "state/routes/device_routes.h"
#include "state/routes/peer_routes.h"
#include "support/real_iroh_library.h"
#include "support/real_time_run.h"
#include "../routes/route_presence_host_fixture.h"

namespace vessa {
namespace {

class IrohHostEndpointTest : public test::RoutePresenceHostTest {
 protected:
  bool waitFor(const std::function<bool()>& condition) {
    return test::runUntilRealTime(loop(), clock(), condition, std::chrono::seconds(30));
  }
  static std::optional<ActiveIrohEndpoint> activeOf(Host& host) {
    return *host.computer->container->read(activeIrohEndpointProvider);
  }
  static std::optional<IrohPresencePublication> publicationOf(Host& host) {
    return *host.computer->container->read(irohPresencePublicationProvider);
  }
  static std::string irohStateOf(Host& host) {
    return host.computer->container->read(hostConnectionRuntimeHealthProvider)->value("iroh_state", std::string());
  }
  // The QUIC descriptors `viewer` holds for `installationId`, newest last.
  static std::vector<IrohPresenceDescriptor> irohAnnouncedBy(test::AccountComputer& viewer, const std::string& installationId) {
    const auto routes = viewer.container->read(deviceRoutesProvider);
    const auto found = routes->irohDescriptors.find(installationId);
    return found == routes->irohDescriptors.end() ? std::vector<IrohPresenceDescriptor>{} : found->second;
  }
};

TEST_F(IrohHostEndpointTest, runs_while_the_route_is_on_and_is_announced_only_while_it_runs) {
  if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built";
  auto& a = startHost("a", {});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  const std::string idA = installationId(*a.computer);

  ASSERT_TRUE(waitFor([&] { return activeOf(a) && publicationOf(a); })) << "iroh_state " << irohStateOf(a);
  const auto first = *publicationOf(a);
  EXPECT_EQ(activeOf(a)->endpointId, first.nodeId) << "this device's own dials go out through the endpoint it announces";
  ASSERT_TRUE(waitFor([&] {
    const auto seen = irohAnnouncedBy(*b.computer, idA);
    return !seen.empty() && seen.back().nodeId == first.nodeId;
  })) << "the other device sees the running endpoint";
  EXPECT_EQ(irohAnnouncedBy(*b.computer, idA).back().endpointEpoch, first.endpointEpoch);
  EXPECT_TRUE(waitFor([&] { return irohStateOf(a) == "published"; })) << irohStateOf(a);

  // Detached: withdrawn at once and stopped.
  a.computer->container->read(irohP3ActiveProvider)->setValue(false);
  ASSERT_TRUE(waitFor([&] { return !publicationOf(a) && !activeOf(a); }));
  EXPECT_EQ(irohStateOf(a), "inactive");

  // Back: a fresh endpoint, which an old descriptor does not lead to.
  a.computer->container->read(irohP3ActiveProvider)->setValue(true);
  ASSERT_TRUE(waitFor([&] { return activeOf(a) && publicationOf(a); })) << "iroh_state " << irohStateOf(a);
  const auto second = *publicationOf(a);
  EXPECT_NE(second.nodeId, first.nodeId);
  EXPECT_NE(second.endpointEpoch, first.endpointEpoch);
  EXPECT_TRUE(waitFor([&] {
    const auto seen = irohAnnouncedBy(*b.computer, idA);
    return !seen.empty() && seen.back().nodeId == second.nodeId;
  })) << "the other device follows the new endpoint";

  // Signing out takes the endpoint and its health with the user.
  run(a.computer->real->signOut(SignOutScope::local));
  ASSERT_TRUE(waitFor([&] { return !activeOf(a) && !publicationOf(a); }));
  EXPECT_EQ(irohStateOf(a), "");
}

}  // namespace
}  // namespace vessa
