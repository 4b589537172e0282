// The host's QUIC endpoint beside a signed-in user's listener, on the
// transport library the program ships: announced to the account's other
// devices while it runs, withdrawn while the app is detached, and started
// anew (another node, another epoch) when it comes back.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/connection/connection_diagnostics.h"
#include "state/app_core/app_visibility.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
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
  // What `host` recorded of WebRTC offers from `sender` (the log keeps the
  // first 8 characters of a host key), oldest first.
  static std::vector<std::string> webRtcStepsOf(Host& host, const std::string& sender) {
    std::vector<std::string> steps;
    for (const auto& event : host.computer->container->read(connectionDiagnosticsLogProvider)->snapshot()) {
      if (event.hostKey == sender.substr(0, 8) && event.errorType && event.errorType->rfind("webrtc:", 0) == 0) {
        steps.push_back(*event.errorType);
      }
    }
    return steps;
  }
  // An offer from `from` to `to` for `epoch`, sent through `from`'s own bus.
  void offer(Host& from, const std::string& to, const std::string& epoch, const std::string& session) {
    WebRtcP3Signal signal;
    signal.kind = WebRtcP3SignalKind::offer;
    signal.sessionId = session;
    signal.fromInstallationId = installationId(*from.computer);
    signal.toInstallationId = to;
    signal.endpointEpoch = epoch;
    signal.sdp = "v=0";
    const auto bus = from.computer->container->read(webRtcP3SignalBusProvider);
    ASSERT_TRUE(waitFor([&] { return bus->hasSender(); }));
    run(bus->send(std::move(signal)));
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

TEST_F(IrohHostEndpointTest, hears_webrtc_offers_only_for_the_epoch_it_publishes) {
  if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built";
  auto& a = startHost("a", {});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  const std::string idA = installationId(*a.computer);
  const std::string idB = installationId(*b.computer);
  ASSERT_TRUE(waitFor([&] { return publicationOf(a).has_value(); })) << "iroh_state " << irohStateOf(a);
  const auto first = publicationOf(a)->endpointEpoch;

  // Through the account's channel to the acceptor of the running epoch,
  // which has no sound server here and so answers nothing.
  offer(b, idA, first, "session-first");
  ASSERT_TRUE(waitFor([&] { return webRtcStepsOf(a, idB).size() >= 2; }));
  EXPECT_EQ(webRtcStepsOf(a, idB), (std::vector<std::string>{"webrtc:offer", "webrtc:unavailable=linuxAudioBackend"}));

  // Withdrawn, nothing answers; started anew, the old epoch is refused.
  a.computer->container->read(irohP3ActiveProvider)->setValue(false);
  ASSERT_TRUE(waitFor([&] { return !publicationOf(a); }));
  offer(b, idA, first, "session-withdrawn");
  // The channel carries a broadcast across in milliseconds here.
  EXPECT_FALSE(test::runUntilRealTime(loop(), clock(), [&] { return webRtcStepsOf(a, idB).size() > 2; },
                                      std::chrono::seconds(2)))
      << "a withdrawn endpoint's acceptor still heard an offer";
  a.computer->container->read(irohP3ActiveProvider)->setValue(true);
  ASSERT_TRUE(waitFor([&] { return publicationOf(a).has_value(); }));
  const auto second = publicationOf(a)->endpointEpoch;
  offer(b, idA, first, "session-stale");
  ASSERT_TRUE(waitFor([&] { return webRtcStepsOf(a, idB).size() >= 3; }));
  EXPECT_EQ(webRtcStepsOf(a, idB).back(),
            "webrtc:offerDropped=epoch:" + first.substr(0, 8) + "!=" + second.substr(0, 8));
  offer(b, idA, second, "session-second");
  ASSERT_TRUE(waitFor([&] { return webRtcStepsOf(a, idB).size() >= 5; }));
  EXPECT_EQ(webRtcStepsOf(a, idB)[4], "webrtc:unavailable=linuxAudioBackend");
}

}  // namespace
}  // namespace vessa
