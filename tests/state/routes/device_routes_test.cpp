/*
 * Checks the recorder that turns presence verification results into entries of the connection log.
 * presenceVerifyDiagnostics wraps a ConnectionDiagnostics in a callable; each call adds one event,
 * which the test reads back through snapshot. An event carries the host, the stage and the
 * verdict, and has a candidate route only when the call supplied an epoch or an endpoint.
 */
#include "state/routes/device_routes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/connection/connection_diagnostics.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// The log must name every verdict as the connection log knows it, and name
// routes by class and epoch, never by address.
class PresenceVerifyDiagnostics : public test::LoopTest {};

TEST_F(PresenceVerifyDiagnostics, logs_each_verdict_at_the_presence_verify_stage) {
  auto log = std::make_shared<ConnectionDiagnostics>();
  const PresenceVerifyRecorder record = presenceVerifyDiagnostics(log);
  const ReachableEndpoint endpoint{.host = "2001:db9::1", .port = 50000, .transport = "app_auth_tcp_v1",
                                   .routeClass = "public_direct", .source = ReachableEndpointSource::presenceGua};
  struct Case {
    PresenceVerifyResult given;
    ConnectionDiagnosticResult logged;
  };
  using Logged = ConnectionDiagnosticResult;
  const std::vector<Case> cases = {
      {PresenceVerifyResult::verified, Logged::verified},
      {PresenceVerifyResult::missingKey, Logged::missingKey},
      {PresenceVerifyResult::expired, Logged::expired},
      {PresenceVerifyResult::badSignature, Logged::badSignature},
      {PresenceVerifyResult::parse, Logged::parse},
      {PresenceVerifyResult::presenceLiveTracked, Logged::presenceLiveTracked},
      {PresenceVerifyResult::presenceLiveAbsent, Logged::presenceLiveAbsent},
      {PresenceVerifyResult::presenceStaleTracked, Logged::presenceStaleTracked},
      {PresenceVerifyResult::presenceStaleAbsent, Logged::presenceStaleAbsent},
  };
  // Recorded in table order and without a route, so event i can be compared with row i and must
  // have no candidates.
  for (const auto& c : cases) record({"mac-1", c.given, std::nullopt, std::nullopt});
  record({"mac-1", PresenceVerifyResult::expired, "ep-7", std::nullopt});
  record({"mac-1", PresenceVerifyResult::verified, std::nullopt, endpoint});

  const auto events = log->snapshot();
  // The two calls after the table add one event each, found at cases.size() and cases.size() + 1.
  // The assert stops the test before those indexes could run past the end.
  ASSERT_EQ(events.size(), cases.size() + 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(events[i].result, cases[i].logged) << i;
    EXPECT_EQ(events[i].hostKey, "mac-1");
    EXPECT_EQ(events[i].stage, ConnectionDiagnosticStage::presenceVerify);
    EXPECT_TRUE(events[i].candidates.empty());
  }
  ASSERT_EQ(events[cases.size()].candidates.size(), 1U);
  // An epoch comes with no class or transport of its own, so iroh stands in both places before
  // ep-7.
  EXPECT_EQ(events[cases.size()].candidates[0].text(), "iroh/iroh/ep-7");
  ASSERT_EQ(events[cases.size() + 1].candidates.size(), 1U);
  // Class, transport, source and port make up the text. Comparing all of it also proves that the
  // host, 2001:db9::1, is left out.
  EXPECT_EQ(events[cases.size() + 1].candidates[0].text(), "public_direct/app_auth_tcp_v1/presence_gua:50000");
}

}  // namespace
}  // namespace vessa
