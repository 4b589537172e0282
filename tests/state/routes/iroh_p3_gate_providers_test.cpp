/*
 * Feeds users into an overridden authUserProvider and checks the flag that irohP3EnabledProvider
 * derives from the iroh_p3 metadata. A subscription held by the fixture keeps the derived provider
 * following the stream, so each step adds a user, runs the loop until idle and reads the flag
 * again.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/async/stream.h"
#include "core/providers/provider_container.h"
#include "state/auth/auth_providers.h"
#include "state/routes/peer_routes.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class IrohP3GateProvidersTest : public test::LoopTest {
 protected:
  IrohP3GateProvidersTest() {
    container_.emplace(std::vector<ProviderOverride>{
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); })});
    // Held, so the provider stays mounted and follows the user.
    listening_ = container_->listen(irohP3EnabledProvider,
                                    [](const std::optional<std::shared_ptr<const bool>>&, const std::shared_ptr<const bool>&) {});
  }
  bool enabled() { return *container_->read(irohP3EnabledProvider); }
  AuthUser user(Json metadata) { return AuthUser{"user-1", std::nullopt, std::move(metadata)}; }

  // Declared before container_, so it is destroyed after it: the override inside the container
  // reaches this stream through `this`.
  StreamController<std::optional<AuthUser>> users_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription listening_;
};

TEST_F(IrohP3GateProvidersTest, the_route_follows_the_signed_in_accounts_attribute_and_is_off_without_one) {
  EXPECT_FALSE(enabled()) << "while the user is loading";
  users_.add(user(Json{{"iroh_p3", true}}));
  runUntilIdle();
  EXPECT_TRUE(enabled());
  // A JSON string here, not a boolean, and it has to turn the route off all the same.
  users_.add(user(Json{{"iroh_p3", "false"}}));
  runUntilIdle();
  EXPECT_FALSE(enabled()) << "the account turned the route off";
  users_.add(user(Json::object()));
  runUntilIdle();
  EXPECT_TRUE(enabled()) << "no attribute allows it";
  users_.add(std::nullopt);
  runUntilIdle();
  EXPECT_FALSE(enabled()) << "signed out";
}

}  // namespace
}  // namespace vessa
