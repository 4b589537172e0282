#include "domain/connection/account_relay_candidate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace vessa {
namespace {

// The candidates travel as a provider's value, handed on only when it
// changes: a relay that moved its ingress or its delay must compare unequal,
// or the dialer keeps trying the old one.
TEST(AccountRelayCandidate, a_candidate_that_differs_anywhere_is_another_candidate) {
  const AccountRelayCandidate base{
      .relayInstallationId = "relay-1",
      .targetInstallationId = "target-1",
      .ingress = {.host = "10.0.0.2", .port = 2222, .transport = "ssh", .routeClass = "user_relay"},
      .startDelay = std::chrono::milliseconds(250),
  };
  EXPECT_EQ(base, AccountRelayCandidate(base));

  struct Case {
    const char* name;
    std::function<void(AccountRelayCandidate&)> change;
  };
  const std::vector<Case> cases = {
      {"another relay", [](auto& c) { c.relayInstallationId = "relay-2"; }},
      {"another target", [](auto& c) { c.targetInstallationId = "target-2"; }},
      {"another ingress host", [](auto& c) { c.ingress.host = "10.0.0.3"; }},
      {"another ingress port", [](auto& c) { c.ingress.port = 2223; }},
      {"another ingress transport", [](auto& c) { c.ingress.transport = "app_auth_tcp_v1"; }},
      {"another listener epoch", [](auto& c) { c.ingress.listenerEpoch = "e2"; }},
      {"another delay", [](auto& c) { c.startDelay = std::chrono::milliseconds(500); }},
  };
  for (const auto& c : cases) {
    AccountRelayCandidate changed = base;
    c.change(changed);
    EXPECT_NE(changed, base) << c.name;
  }
}

}  // namespace
}  // namespace vessa
