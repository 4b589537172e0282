#include <gtest/gtest.h>

#include <string>

#include "state/routes/device_route_presence.h"
#include "state/routes/device_routes.h"
#include "../devices/account_actions_fixture.h"

namespace vessa {
namespace {

using test::AccountActionsTest;

TEST_F(AccountActionsTest, computers_of_one_account_list_each_others_addresses_until_one_signs_out) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  pairUp(a, b);
  const std::string idB = installationId(b);
  const auto routes = a.container->read(deviceRoutesProvider);
  ASSERT_TRUE(routes->tracks(idB));
  EXPECT_FALSE(routes->lanIps.at(idB).empty()) << "the loopback computer has at least one address to offer";

  run(b.real->signOut(SignOutScope::local));
  ASSERT_TRUE(runUntil([&] { return !a.container->read(deviceRoutesProvider)->tracks(idB); }))
      << "B left the channel";
  EXPECT_FALSE(b.container->read(deviceRoutesProvider)->isLive);
  EXPECT_TRUE(a.container->read(deviceRoutesProvider)->isLive);
}

}  // namespace
}  // namespace vessa
