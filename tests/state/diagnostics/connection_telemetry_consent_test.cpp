/*
 * Checks that the beta flag is true only for a user whose app metadata is an object with
 * beta_tester set to the boolean true, and that the provider follows changes of the signed-in
 * user.
 */
#include "state/diagnostics/connection_telemetry_consent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

std::optional<AuthUser> userWith(Json metadata) {
  AuthUser user;
  user.id = "user-1";
  user.appMetadata = std::move(metadata);
  return user;
}

TEST(ConnectionTelemetryBeta, only_a_true_beta_tester_member_of_the_app_metadata_counts) {
  struct Case {
    const char* name;
    std::optional<AuthUser> user;
    bool beta;
  };
  const std::vector<Case> cases = {
      {"signed out", std::nullopt, false},
      {"no such member", userWith(Json{{"provider", "email"}}), false},
      {"true", userWith(Json{{"beta_tester", true}}), true},
      {"false", userWith(Json{{"beta_tester", false}}), false},
      {"the text true", userWith(Json{{"beta_tester", "true"}}), false},
      {"the number 1", userWith(Json{{"beta_tester", 1}}), false},
      {"metadata that is no object", userWith(Json::array({Json{{"beta_tester", true}}})), false},
  };
  // The value is not converted: the text "true" and the number 1 stay false. The array case holds
  // a matching object one level down, which does not count either.
  for (const auto& c : cases) EXPECT_EQ(isConnectionTelemetryBetaTester(c.user), c.beta) << c.name;
}

class ConnectionTelemetryBetaProviderTest : public test::LoopTest {};

TEST_F(ConnectionTelemetryBetaProviderTest, follows_the_signed_in_user) {
  StreamController<std::optional<AuthUser>> users;
  ProviderContainer container({authUserProvider.overrideWith([&](Ref) { return users.stream(); })});
  // The stream has emitted nothing yet; the provider must answer false at once instead of waiting.
  EXPECT_FALSE(*container.read(connectionTelemetryBetaProvider)) << "before the user is known";
  users.add(userWith(Json{{"beta_tester", true}}));
  // Stream events are delivered by the loop, so it has to run before the next read can see the new
  // user.
  runUntilIdle();
  EXPECT_TRUE(*container.read(connectionTelemetryBetaProvider));
  users.add(std::nullopt);
  runUntilIdle();
  EXPECT_FALSE(*container.read(connectionTelemetryBetaProvider)) << "signed out";
}

}  // namespace
}  // namespace vessa
